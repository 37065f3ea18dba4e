// A camera server of the test's own for the network mode, on a loopback port: it accepts the
// control line and a session's two lines, answers the handshakes, OpenSession on both lines, the
// event line's registration and the two transfer limits as the real server does, and then
// answers the session's first operation with the reply the test scripted (and, if asked, closes
// every connection after it). A scripted event goes out on the event line right after its
// registration. CloseSession is answered properly, with the end marker on the event line.
// Alternatively it answers enumerations with scripted bytes.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace zv::test {

struct FakeScript {
    std::vector<uint8_t> reply;  // bytes sent for the first operation
    bool closeAfterReply = true;
    std::vector<uint8_t> event;  // bytes sent on the event line after its registration
    // When set, the server serves control lines only: enumeration gets these bytes, OpenSession
    // the result 0x201D (no such camera).
    std::vector<uint8_t> enumeration;
    // When set, the server serves control lines only and never answers an enumeration: its line
    // stays open and silent until the server is destroyed.
    bool silentEnumeration = false;
};

class FakeServer {
  public:
    explicit FakeServer(FakeScript script);
    ~FakeServer();
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    // 0 when the listener could not be set up.
    [[nodiscard]] uint16_t Port() const { return port_; }
    // The server went through the handshakes, the open and the transfer limits.
    [[nodiscard]] bool SessionOpened() const { return opened_; }
    // The scripted reply went out (a silent enumeration: the request arrived).
    [[nodiscard]] bool Replied() const { return replied_; }

  private:
    void Run();
    bool Serve();
    void ServeEnumerations();
    int Accept();

    FakeScript script_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};  // the destructor's wake-up of a blocked wait
    uint16_t port_ = 0;
    std::atomic<bool> opened_{false};
    std::atomic<bool> replied_{false};
    std::thread thread_;
};

// Messages of the wire, little-endian, as a server sends them.
[[nodiscard]] std::vector<uint8_t> ResponseBytes(uint32_t result, const std::vector<uint8_t>& data);

}  // namespace zv::test
