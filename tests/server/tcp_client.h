// A TCP client of the camera server for its tests: one connection, moving whole messages (each
// starts with its own u32 length) through the platform layer's sockets, every wait bounded.
#pragma once

#include <cstdint>

#include "platform/socket.h"
#include "raw_client.h"

namespace zv::server_test {

class TcpClient {
  public:
    // How long a connect, a send or a receive waits at the most.
    static constexpr uint32_t kWaitMs = 5000;

    // Connects to the endpoint: 0 or the connect's error.
    platform::Error Connect(const platform::Ipv4Endpoint& to);
    // Connects to the port on the loopback address.
    platform::Error Connect(uint16_t port) { return Connect({{127, 0, 0, 1}, port}); }

    [[nodiscard]] uint16_t LocalPort() const;

    [[nodiscard]] bool Send(const Bytes& message);
    // One whole message; false when none came in time or the connection ended first.
    [[nodiscard]] bool Receive(Bytes& message, uint32_t timeoutMs = kWaitMs);
    [[nodiscard]] bool Exchange(const Bytes& message, Bytes& answer) {
        return Send(message) && Receive(answer);
    }
    // True when the server ends the connection within timeoutMs without sending anything more.
    [[nodiscard]] bool Ended(uint32_t timeoutMs = kWaitMs);

    void Close() { socket_.Reset(); }

  private:
    // Waits for one of the events of mask until budget ms after start.
    [[nodiscard]] bool Await(uint32_t mask, uint32_t start, uint32_t budget = kWaitMs);

    platform::Socket socket_;
};

// A port of the loopback address that nothing listens on at the moment (0 when none was found).
[[nodiscard]] uint16_t FreePort();
// True once nothing listens on the loopback port (within twice TcpClient::kWaitMs). Every probe
// is a connection that keeps the server busy for a moment, so they come further and further
// apart.
[[nodiscard]] bool PortClosed(uint16_t port);

}  // namespace zv::server_test
