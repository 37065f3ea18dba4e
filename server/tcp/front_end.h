// The network front end: a listening port for control lines, a port of its own for each session
// (both of the session's lines connect to it), and one thread per connection that carries its
// messages to the core.
//
// A session's lines are told apart by order and by identity: the first connection whose handshake
// arrives is the command line; the event line is the next one whose handshake carries the same
// identity (the client's address and the port of its command connection) and that comes from the
// same address. Any other connection to the session's port is refused in its handshake.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "core/line.h"
#include "core/server_core.h"
#include "mailslot/front_end.h"
#include "platform/socket.h"
#include "server_config.h"

namespace zv::server {

class TcpLine;
class TcpSessionPort;

class TcpFrontEnd final : private LineFactory {
  public:
    TcpFrontEnd(ServerCore& core, const ServerConfig& config, const platform::Ipv4Endpoint& on);
    ~TcpFrontEnd();
    TcpFrontEnd(const TcpFrontEnd&) = delete;
    TcpFrontEnd& operator=(const TcpFrontEnd&) = delete;

    // Starts listening for control lines: 0 or the socket error.
    [[nodiscard]] uint32_t Listen();
    // Where control lines connect, once Listen succeeded (the port chosen when 0 was asked for).
    [[nodiscard]] const platform::Ipv4Endpoint& Endpoint() const { return endpoint_; }

    // Serves until one of the stop reasons; stopRequested is polled. Every connection and port is
    // closed again before it returns.
    [[nodiscard]] StopReason Run(const std::atomic<bool>& stopRequested);

  private:
    [[nodiscard]] bool OpenSessionLines(const SessionMaker& makeSession, LinePair& ids) override;
    [[nodiscard]] LinePair UnusedLineIds() override;
    // A socket listening on a port of the front end's address that is not retired.
    [[nodiscard]] bool ListenOnFreshPort(platform::Socket& listener, uint16_t& port);
    void AcceptControlLine();
    // Drops the finished lines and ports; true when any remains.
    [[nodiscard]] bool Reap();
    void CloseAll();

    ServerCore& core_;
    ServerConfig config_;
    platform::Ipv4Endpoint endpoint_;
    platform::Socket listener_;
    std::mutex mutex_;  // the lists below: the main thread and the control lines' threads
    std::vector<std::unique_ptr<TcpLine>> lines_;
    std::vector<std::unique_ptr<TcpSessionPort>> ports_;
    std::set<uint16_t> retiredPorts_;  // handed out as ports that no session will have
    bool closing_ = false;
};

}  // namespace zv::server
