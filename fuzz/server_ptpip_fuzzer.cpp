// The server's PTP/IP face: every record is parsed as an initiator's packet (what a parser hands
// out must lie within the record), then the records are sent on real loopback connections to an
// in-process PtpipFrontEnd, first on a command connection, then on an event connection. Each
// client sends its bytes and closes its sending side; the server must then answer in whole
// packets of the kinds a responder sends and end the connection. Every input gets a front end of
// its own, closed before the input ends, so that nothing it started runs on.
//
// Input: option byte (bit 0: the command connection begins with a well-formed Init_Command_Request;
// bit 1: the event connection begins with an Init_Event_Request of the number that the command
// connection was given), u8 the number of command connection records, then the records: the
// command connection's, and the event connection's (the rest).
#include <cstdint>
#include <cstdlib>
#include <variant>
#include <vector>

#include "platform/socket.h"
#include "ptpip/front_end.h"
#include "ptpip/packet.h"
#include "support/fuzz_input.h"
#include "support/loopback_server.h"

namespace {

using namespace zv;
using namespace zv::server;

// No storage folder, so that no input touches the machine's files; properties to read and set.
constexpr const char kConfig[] =
    "idle-exit-ms = 0\n"
    "ack-timeout-ms = 2000\n"
    "[camera]\n"
    "model = VX-100\n"
    "port = usb\\cam1\n"
    "property = 0x5007 u16 280\n"
    "property-range = 0x5007 140 2200 10\n"
    "property-settable = 0x5007 yes\n"
    "property = 0x5004 str Fine\n"
    "property-enum = 0x5004 Fine Normal\n"
    "property-settable = 0x5004 yes\n";

// Aborts when an accepted packet hands out bytes outside it.
void CheckParse(const std::vector<uint8_t>& record) {
    ptpip::InitiatorPacket packet;
    if (ptpip::ParseInitiatorPacket(record, packet) != ptpip::PacketError::kNone) {
        return;
    }
    if (const auto* piece = std::get_if<ptpip::DataPiece>(&packet)) {
        const uint8_t* begin = record.data();
        if (piece->payload.data() < begin + ptpip::kDataHeaderSize ||
            piece->payload.data() + piece->payload.size() != begin + record.size()) {
            std::abort();
        }
        static_cast<void>(fuzz::Touch(piece->payload.data(), piece->payload.size()));
    } else if (const auto* init = std::get_if<ptpip::InitCommandRequest>(&packet)) {
        // GUID, the name and its NUL, the version: nothing else.
        if (ptpip::kHeaderSize + ptpip::kGuidSize + 2 * (init->friendlyName.size() + 1) + 4 !=
            record.size()) {
            std::abort();
        }
    }
}

class Client : public fuzz::LoopbackClient {
  public:
    // One whole packet, as the server must send it; false once the connection has ended.
    [[nodiscard]] bool Receive(std::vector<uint8_t>& packet) {
        packet.clear();
        size_t expected = ptpip::kHeaderSize;
        while (packet.size() < expected) {
            const size_t have = packet.size();
            packet.resize(expected);
            uint32_t count = 0;
            const auto result =
                platform::ReceiveSocket(socket_.Get(), packet.data() + have,
                                        static_cast<uint32_t>(expected - have), &count);
            packet.resize(have + (result == zv::platform::kOk ? count : 0));
            if (result == zv::platform::kOk && count == 0) {
                if (have != 0) {
                    std::abort();  // the connection ended inside a packet
                }
                return false;
            }
            if (result != zv::platform::kOk && result != platform::kWsaWouldBlock) {
                return false;  // reset: the server ended it
            }
            if (result != zv::platform::kOk &&
                !fuzz::WaitForSocket(socket_.Get(), platform::kSocketRead | platform::kSocketClose,
                                     fuzz::kServerWaitMs)) {
                std::abort();  // the server holds on to a connection that has nothing to come
            }
            if (expected == ptpip::kHeaderSize && packet.size() == ptpip::kHeaderSize) {
                expected = fuzz::U32At(packet.data());
                if (expected < ptpip::kHeaderSize) {
                    std::abort();
                }
            }
        }
        switch (static_cast<ptpip::PacketType>(fuzz::U32At(packet.data() + 4))) {
            case ptpip::PacketType::kInitCommandAck:
            case ptpip::PacketType::kInitEventAck:
            case ptpip::PacketType::kInitFail:
            case ptpip::PacketType::kOperationResponse:
            case ptpip::PacketType::kEvent:
            case ptpip::PacketType::kStartData:
            case ptpip::PacketType::kData:
            case ptpip::PacketType::kEndData:
            case ptpip::PacketType::kProbeResponse:
                return true;
            default:
                std::abort();  // not what a responder sends
        }
    }
};

std::vector<uint8_t> InitCommand() {
    std::vector<uint8_t> packet = {34, 0, 0, 0, 1, 0, 0, 0};
    packet.insert(packet.end(), ptpip::kGuidSize, 0x5A);
    packet.insert(packet.end(), {'f', 0, 'z', 0, 0, 0, 0, 0, 1, 0});
    return packet;
}

std::vector<uint8_t> InitEvent(uint32_t number) {
    return {12,
            0,
            0,
            0,
            3,
            0,
            0,
            0,
            static_cast<uint8_t>(number),
            static_cast<uint8_t>(number >> 8),
            static_cast<uint8_t>(number >> 16),
            static_cast<uint8_t>(number >> 24)};
}

// Sends the records; false once the server stopped taking them.
void SendRecords(Client& client, const std::vector<fuzz::Record>& records) {
    for (const fuzz::Record& record : records) {
        if (!client.Send(record.bytes)) {
            return;
        }
    }
}

// Closes the sending side and reads what the server sends until it ends the connection.
void Finish(Client& client) {
    client.ShutdownSending();
    std::vector<uint8_t> packet;
    while (client.Receive(packet)) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::LoopbackServer server(kConfig);
    if (!server.core) {
        return 0;
    }
    fuzz::FuzzInput input(data, size);
    const uint8_t options = input.Byte();
    const uint8_t commandCount = input.Byte();
    const std::vector<fuzz::Record> command = input.Take(commandCount);
    const std::vector<fuzz::Record> event = input.Rest();
    for (const auto* records : {&command, &event}) {
        for (const fuzz::Record& record : *records) {
            CheckParse(record.bytes);
        }
    }

    PtpipFrontEnd frontEnd(*server.core, server.config, platform::Ipv4Endpoint{{127, 0, 0, 1}, 0});
    if (frontEnd.Listen() != zv::platform::kOk || !frontEnd.StartServing()) {
        return 0;
    }
    const uint16_t port = frontEnd.Listeners().front().endpoint.port;
    Client commandConnection;
    Client eventConnection;
    if (!commandConnection.Connect(port) || !eventConnection.Connect(port)) {
        return 0;
    }
    uint32_t number = 0;
    std::vector<uint8_t> ack;
    if ((options & 1u) != 0 && commandConnection.Send(InitCommand()) &&
        commandConnection.Receive(ack) && ack.size() >= 12) {
        number = fuzz::U32At(ack.data() + 8);
    }
    if ((options & 2u) != 0 && number != 0 && eventConnection.Send(InitEvent(number))) {
        static_cast<void>(eventConnection.Receive(ack));
    }
    // Both connections carry their records at once; the end of the command connection ends the
    // event connection that it was paired with.
    SendRecords(eventConnection, event);
    SendRecords(commandConnection, command);
    Finish(commandConnection);
    Finish(eventConnection);
    frontEnd.Close();
    return 0;
}
