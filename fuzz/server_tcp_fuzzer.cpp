// The server's network front end: the bytes that clients send on real loopback connections to an
// in-process TcpFrontEnd, first on a control line, then on the command and event lines of the
// first session that the control line opened. Each client sends its bytes and closes its sending
// side; the server must then answer in whole messages and end the connection. Every input gets a
// front end of its own, closed before the input ends, so that nothing it started runs on.
//
// Input: option byte (bit 0: the control line begins with a well-formed handshake; bit 1: so do
// the session's lines, carrying the command connection's identity), u8 the number of control line
// records, u8 the number of command line records, then the records: the control line's, the
// command line's, and the event line's (the rest).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/socket.h"
#include "support/fuzz_input.h"
#include "support/loopback_server.h"
#include "tcp/front_end.h"
#include "wire/handshake_message.h"
#include "wire/wire_types.h"

namespace {

using namespace zv;
using namespace zv::server;

// No storage folder, so that no input touches the machine's files; scripted events go out on the
// event line.
constexpr const char kConfig[] =
    "idle-exit-ms = 0\n"
    "ack-timeout-ms = 2000\n"
    "[camera]\n"
    "model = VX-100\n"
    "port = usb\\cam1\n"
    "event-reply-timeout-ms = 2000\n"
    "[event]\n"
    "code = 0x4006\n"
    "data = 2E D0 00 00\n";
// OpenSession's answer: 54 bytes; the session's port at 46 (and 50).
constexpr size_t kOpenAnswerSize = 54;
constexpr size_t kOpenAnswerPort = 46;

// One client connection.
class Client : public fuzz::LoopbackClient {
  public:
    [[nodiscard]] uint16_t LocalPort() const {
        platform::Ipv4Endpoint local;
        return platform::GetLocalEndpoint(socket_.Get(), &local) == zv::platform::kOk ? local.port
                                                                                      : 0;
    }

    // Closes the sending side and reads everything the server sends until it ends the
    // connection. Aborts when the server keeps it open.
    [[nodiscard]] std::vector<uint8_t> Finish() {
        ShutdownSending();
        std::vector<uint8_t> received;
        uint8_t chunk[4096];
        for (;;) {
            uint32_t count = 0;
            const auto result = platform::ReceiveSocket(socket_.Get(), chunk, sizeof chunk, &count);
            if (result == zv::platform::kOk && count == 0) {
                break;
            }
            if (result == zv::platform::kOk) {
                received.insert(received.end(), chunk, chunk + count);
                continue;
            }
            if (result != platform::kWsaWouldBlock) {
                break;  // reset: the server ended it
            }
            if (!fuzz::WaitForSocket(socket_.Get(), platform::kSocketRead | platform::kSocketClose,
                                     fuzz::kServerWaitMs)) {
                std::abort();  // the client has closed, and the server holds on
            }
        }
        socket_.Reset();
        return received;
    }
};

// The messages of what the server sent: aborts unless it is whole messages, back to back, each
// at least a length and a type.
std::vector<std::vector<uint8_t>> Messages(const std::vector<uint8_t>& bytes) {
    std::vector<std::vector<uint8_t>> messages;
    size_t offset = 0;
    while (offset < bytes.size()) {
        if (bytes.size() - offset < 5) {
            std::abort();
        }
        const uint32_t length = fuzz::U32At(bytes.data() + offset);
        if (length < 5 || length > bytes.size() - offset) {
            std::abort();
        }
        messages.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                              bytes.begin() + static_cast<std::ptrdiff_t>(offset + length));
        offset += length;
    }
    return messages;
}

// The session ports that OpenSession answers on the control line named.
std::vector<uint16_t> SessionPorts(const std::vector<std::vector<uint8_t>>& answers) {
    std::vector<uint16_t> ports;
    for (const auto& answer : answers) {
        if (answer.size() == kOpenAnswerSize && answer[4] == kTypeServerReply &&
            (answer[5] | (answer[6] << 8)) == 0x1002 && fuzz::U32At(answer.data() + 7) == 0) {
            ports.push_back(static_cast<uint16_t>(fuzz::U32At(answer.data() + kOpenAnswerPort)));
        }
    }
    return ports;
}

// The handshake a network client sends: its address and the port of its command connection.
std::vector<uint8_t> Handshake(uint16_t commandPort) {
    HandshakeMessage handshake;
    handshake.version = kProtocolVersion;
    handshake.name = "127.0.0.1";
    handshake.lineId = commandPort;
    return BuildHandshake(handshake);
}

// Sends the records, then reads the answers to the end.
std::vector<std::vector<uint8_t>> Converse(Client& client,
                                           const std::vector<zv::fuzz::Record>& records) {
    for (const auto& record : records) {
        if (!client.Send(record.bytes)) {
            break;
        }
    }
    return Messages(client.Finish());
}

// The session's two lines with the given records.
void AttachSession(uint16_t port, bool handshakes, const std::vector<zv::fuzz::Record>& command,
                   const std::vector<zv::fuzz::Record>& event) {
    Client commandLine;
    Client eventLine;
    if (!commandLine.Connect(port) || !eventLine.Connect(port)) {
        return;
    }
    const std::vector<uint8_t> hello = Handshake(commandLine.LocalPort());
    if (handshakes && (!commandLine.Send(hello) || !eventLine.Send(hello))) {
        return;
    }
    static_cast<void>(Converse(commandLine, command));
    static_cast<void>(Converse(eventLine, event));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::LoopbackServer server(kConfig);
    if (!server.core) {
        return 0;
    }
    TcpFrontEnd frontEnd(*server.core, server.config, platform::Ipv4Endpoint{{127, 0, 0, 1}, 0},
                         TcpPeers::kThisUser);
    if (frontEnd.Listen() != zv::platform::kOk || !frontEnd.StartServing()) {
        return 0;
    }
    fuzz::FuzzInput input(data, size);
    const uint8_t options = input.Byte();
    const uint8_t controlCount = input.Byte();
    const uint8_t commandCount = input.Byte();
    const std::vector<fuzz::Record> control = input.Take(controlCount);
    const std::vector<fuzz::Record> command = input.Take(commandCount);
    const std::vector<fuzz::Record> event = input.Rest();

    Client controlLine;
    if (!controlLine.Connect(frontEnd.Endpoint().port)) {
        return 0;
    }
    if ((options & 1u) != 0 && !controlLine.Send(Handshake(controlLine.LocalPort()))) {
        return 0;
    }
    const std::vector<uint16_t> ports = SessionPorts(Converse(controlLine, control));
    if (!ports.empty()) {
        AttachSession(ports.front(), (options & 2u) != 0, command, event);
    }
    return 0;
}
