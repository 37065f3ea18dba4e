/*
 * Plays the server side of the network protocol in a thread of its own, so that a test can drive a
 * real client against it. The constructor opens a loopback listener and starts the thread, which
 * follows either the session script or the enumeration loop, depending on the script. Waits for
 * input also watch a wake-up pipe, and one byte written there by the destructor ends them. The
 * test thread follows progress through two atomic flags, set before the answer they stand for is
 * sent.
 */
#include "fake_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace zv::test {
namespace {

// How long the server waits for its client at any step before it gives up.
constexpr int kStepWaitMs = 20000;
// The largest message it accepts from the client.
constexpr uint32_t kLargestRequest = 1 << 20;

// Both directions use this size: a client handshake of another length is refused, and the answer
// is padded with zeros to it.
constexpr uint32_t kHandshakeSize = 273;
constexpr uint16_t kOpenSession = 0x1002;
constexpr uint16_t kCloseSession = 0x1003;
constexpr uint16_t kEnumerateSources = 0x9D10;
constexpr uint32_t kNoSuchCamera = 0x201D;
constexpr uint32_t kTransferLimit = 65536;

// Stores the lowest byte first, whatever the host's byte order. The caller must have made the
// vector at least offset + 4 bytes long, as nothing is resized here.
void PutU32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// The inverse of PutU32: it starts from the highest byte, so 11 01 00 00 gives 0x111, which is
// 273.
uint32_t GetU32(const std::vector<uint8_t>& bytes, size_t offset) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | bytes[offset + i];
    }
    return value;
}

// The operation code of a request message (offset 9).
uint16_t CodeOf(const std::vector<uint8_t>& request) {
    // ReadMessage accepts messages from 5 bytes up, so the size is checked here. A short one
    // yields 0, which matches none of the operation codes; bytes 02 10 yield 0x1002.
    return request.size() >= 11 ? static_cast<uint16_t>(request[9] | (request[10] << 8)) : 0;
}

// Owns the accepted descriptor but only borrows the wake-up pipe's. The descriptor may be -1 after
// a failed Accept, so users test Fd() before they talk to the peer. Copying is disabled because
// two owners would close the same descriptor twice.
class Connection {
  public:
    Connection(int fd, int wake) : fd_(fd), wake_(wake) {}
    ~Connection() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    [[nodiscard]] int Fd() const { return fd_; }

    // Reads exactly size bytes; false on the peer's close, a failure, a wake-up or time-out.
    bool ReadExactly(uint8_t* out, size_t size) {
        size_t done = 0;
        while (done < size) {
            pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
            // The wake-up wins even when data is waiting. The time limit applies to each piece
            // received, not to the whole message.
            if (poll(fds, 2, kStepWaitMs) <= 0 || (fds[1].revents & POLLIN) != 0) {
                return false;
            }
            const ssize_t got = recv(fd_, out + done, size - done, 0);
            if (got <= 0) {
                return false;
            }
            done += static_cast<size_t>(got);
        }
        return true;
    }

    // One whole message, by its length field.
    bool ReadMessage(std::vector<uint8_t>& message) {
        message.assign(4, 0);
        if (!ReadExactly(message.data(), 4)) {
            return false;
        }
        // The length counts its own four bytes. The lower bound keeps length - 4 from wrapping
        // around and guarantees that message[4] exists after a successful read.
        const uint32_t length = GetU32(message, 0);
        if (length < 5 || length > kLargestRequest) {
            return false;
        }
        message.resize(length);
        return ReadExactly(message.data() + 4, length - 4);
    }

    bool Write(const std::vector<uint8_t>& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE
            // could end the whole test process. A send may take only part of the bytes, hence the
            // loop.
            const ssize_t sent = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (sent <= 0) {
                return false;
            }
            done += static_cast<size_t>(sent);
        }
        return true;
    }

    // Answers the client's handshake with an accepting one.
    bool Handshake() {
        std::vector<uint8_t> message;
        if (!ReadMessage(message) || message.size() != kHandshakeSize || message[4] != 3) {
            return false;
        }
        std::vector<uint8_t> answer(kHandshakeSize, 0);
        PutU32(answer, 0, kHandshakeSize);
        answer[4] = 3;
        PutU32(answer, 5, 0x01000001);
        return Write(answer);
    }

  private:
    int fd_;
    int wake_;
};

}  // namespace

// The header takes 41 bytes: total length at offset 0, result at 7, response code at 11, data from
// 41. With 13 bytes of data the length field reads 54. Fields not set here stay zero.
std::vector<uint8_t> ResponseBytes(uint32_t result, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> message(41 + data.size(), 0);
    PutU32(message, 0, static_cast<uint32_t>(message.size()));
    PutU32(message, 7, result);
    message[11] = 0x01;  // ResponseCode 0x2001
    message[12] = 0x20;
    std::copy(data.begin(), data.end(), message.begin() + 41);
    return message;
}

// Any failed step returns early with port_ still 0 and no thread running; the destructor then
// closes whatever was opened. The thread starts last, when the members it reads are set.
FakeServer::FakeServer(FakeScript script) : script_(std::move(script)) {
    if (pipe(wake_) != 0) {
        return;
    }
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The address asks for port 0, so the system picks a free one; getsockname then writes the
    // chosen port back into the same structure.
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener_, 4) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Run(); });
}

FakeServer::~FakeServer() {
    // The byte is never read out of the pipe, so it ends the current wait and every later one that
    // watches the pipe.
    if (wake_[1] >= 0) {
        const uint8_t byte = 1;
        static_cast<void>(write(wake_[1], &byte, 1));
    }
    // The thread must be joined before the descriptors are closed, since it still polls them. It
    // is not joinable when the set-up failed.
    if (thread_.joinable()) {
        thread_.join();
    }
    for (int fd : {listener_, wake_[0], wake_[1]}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

void FakeServer::Run() {
    if (script_.enumeration.empty() && !script_.silentEnumeration) {
        static_cast<void>(Serve());
    } else {
        ServeEnumerations();
    }
}

// Gives -1 on a time-out, a wake-up or a failed accept. The caller owns the descriptor and wraps
// it in a Connection.
int FakeServer::Accept() {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(fds, 2, kStepWaitMs) <= 0 || (fds[1].revents & POLLIN) != 0) {
        return -1;
    }
    return accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
}

void FakeServer::ServeEnumerations() {
    while (true) {
        // One client is served at a time, with one request per connection: the line closes at the
        // end of each round.
        Connection control(Accept(), wake_[0]);
        std::vector<uint8_t> message;
        if (control.Fd() < 0) {
            return;
        }
        if (control.Handshake() && control.ReadMessage(message)) {
            if (CodeOf(message) == kEnumerateSources && script_.silentEnumeration) {
                replied_ = true;
                pollfd wake = {wake_[0], POLLIN, 0};
                // Waits without a time limit while control keeps the line open; returning closes
                // it.
                static_cast<void>(poll(&wake, 1, -1));
                return;
            }
            if (CodeOf(message) == kEnumerateSources) {
                replied_ = true;
                static_cast<void>(control.Write(script_.enumeration));
            } else {
                static_cast<void>(control.Write(ResponseBytes(kNoSuchCamera, {})));
            }
        }
    }
}

// Follows a fixed order of steps and gives up with false at the first departure from it. The
// control line stays open until the function returns.
bool FakeServer::Serve() {
    // The control line: handshake and OpenSession, whose answer names this same port for both
    // of the session's lines.
    Connection control(Accept(), wake_[0]);
    std::vector<uint8_t> message;
    if (control.Fd() < 0 || !control.Handshake() || !control.ReadMessage(message) ||
        CodeOf(message) != kOpenSession) {
        return false;
    }
    // The port goes in twice, at offsets 5 and 9 of the data, which are offsets 46 and 50 of the
    // message.
    std::vector<uint8_t> lines(13, 0);
    PutU32(lines, 5, port_);
    PutU32(lines, 9, port_);
    if (!control.Write(ResponseBytes(0, lines))) {
        return false;
    }
    // The session: both lines connect before either handshakes.
    Connection command(Accept(), wake_[0]);
    // The order of connecting decides the roles: the first line accepted is the command line, the
    // second the event line.
    Connection event(Accept(), wake_[0]);
    if (command.Fd() < 0 || event.Fd() < 0 || !command.Handshake() || !event.Handshake() ||
        !command.ReadMessage(message) || CodeOf(message) != kOpenSession ||
        !command.Write(ResponseBytes(0, {})) || !event.ReadMessage(message) ||
        CodeOf(message) != kOpenSession || !event.Write(ResponseBytes(0, {}))) {
        return false;
    }
    std::vector<uint8_t> limit(4, 0);
    PutU32(limit, 0, kTransferLimit);
    // Two requests are answered alike, without a look at their operation codes.
    for (int i = 0; i < 2; ++i) {
        if (!command.ReadMessage(message)) {
            return false;
        }
        // Set before the last answer, which lets the client's open return.
        opened_ = opened_ || i == 1;
        if (!command.Write(ResponseBytes(0, limit))) {
            return false;
        }
    }
    if (!script_.event.empty() && !event.Write(script_.event)) {
        return false;
    }
    // From here on: the first operation gets the scripted reply; CloseSession is answered on
    // the command line and, on the event line, with the end marker.
    bool first = true;
    while (true) {
        pollfd fds[3] = {{command.Fd(), POLLIN, 0}, {event.Fd(), POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (poll(fds, 3, kStepWaitMs) <= 0 || (fds[2].revents & POLLIN) != 0) {
            return false;
        }
        // POLLHUP is included so that a closed peer reaches ReadMessage, which then fails and ends
        // the loop instead of letting it spin.
        if ((fds[0].revents & (POLLIN | POLLHUP)) != 0) {
            if (!command.ReadMessage(message)) {
                return false;
            }
            if (CodeOf(message) == kCloseSession) {
                if (!command.Write(ResponseBytes(0, {}))) {
                    return false;
                }
            } else if (first) {
                first = false;
                replied_ = true;  // before the client can see the reply
                const bool sent = command.Write(script_.reply);
                if (!sent || script_.closeAfterReply) {
                    // Returning destroys the three Connection objects, and that is what closes the
                    // lines.
                    return sent;
                }
            } else if (!command.Write(ResponseBytes(0x2005, {}))) {
                return false;
            }
        }
        if ((fds[1].revents & (POLLIN | POLLHUP)) != 0) {
            if (!event.ReadMessage(message)) {
                return false;
            }
            // Other messages on the event line are read and dropped without an answer. The marker
            // is 9 bytes long: 09 00 00 00 00 03 10 00 00.
            if (message[4] == 0 && CodeOf(message) == kCloseSession) {
                std::vector<uint8_t> marker(9, 0);
                PutU32(marker, 0, 9);
                PutU32(marker, 5, kCloseSession);
                return event.Write(marker);
            }
        }
    }
}

}  // namespace zv::test
