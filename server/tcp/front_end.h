// The network front end: a listening port for control lines, a port of its own for each session
// (both of the session's lines connect to it), and one thread per connection that carries its
// messages to the core. It runs standalone, or beside the local front end of a server that a client
// started, which publishes its port.
//
// A session's lines are told apart by order and by identity: the first connection whose handshake
// arrives is the command line; the event line is the next one whose handshake carries the same
// identity (the client's address and the port of its command connection) and that comes from the
// same address. Any other connection to the session's port is refused in its handshake.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>

#include "core/line.h"
#include "core/line_threads.h"
#include "core/server_core.h"
#include "platform/socket.h"
#include "server_config.h"

namespace zv::server {

class TcpLine;
class TcpSessionPort;

// Whose connections are served.
enum class TcpPeers {
    kAny,
    kThisHost,  // only peers whose address is the loopback network or the listening address
};

// Where this host's own clients find it: the first IPv4 address that looking up its host name
// gives (the address the library connects to when it started the server itself), port 0. 0 or
// the socket error.
[[nodiscard]] uint32_t ThisHostEndpoint(platform::Ipv4Endpoint& out);

class TcpFrontEnd final : private LineFactory {
  public:
    TcpFrontEnd(ServerCore& core, const ServerConfig& config, const platform::Ipv4Endpoint& on,
                TcpPeers peers);
    ~TcpFrontEnd();
    TcpFrontEnd(const TcpFrontEnd&) = delete;
    TcpFrontEnd& operator=(const TcpFrontEnd&) = delete;

    // Starts listening for control lines: 0 or the socket error.
    [[nodiscard]] uint32_t Listen();
    // Where control lines connect, once Listen succeeded (the port chosen when 0 was asked for).
    [[nodiscard]] const platform::Ipv4Endpoint& Endpoint() const { return endpoint_; }

    // Accepts control lines on a thread of its own until Close, which also closes every
    // connection and port. False when no thread could be started.
    [[nodiscard]] bool StartServing();
    // Drops the finished lines and ports; true when any remains (a client is being served).
    [[nodiscard]] bool Busy();
    void Close();

  private:
    [[nodiscard]] bool OpenSessionLines(const SessionMaker& makeSession, LinePair& ids) override;
    [[nodiscard]] LinePair UnusedLineIds() override;
    // A socket listening on a port of the front end's address that is not retired.
    [[nodiscard]] bool ListenOnFreshPort(platform::Socket& listener, uint16_t& port);
    // Serves a control line that connected in the meantime; false once the listener was woken.
    [[nodiscard]] bool AcceptControlLine();

    ServerCore& core_;
    ServerConfig config_;
    platform::Ipv4Endpoint endpoint_;
    TcpPeers peers_;
    platform::Socket listener_;
    LineThread acceptor_;
    RunningLines<TcpLine> lines_;
    RunningLines<TcpSessionPort> ports_;
    std::mutex retiredMutex_;          // the main thread and the control lines' threads
    std::set<uint16_t> retiredPorts_;  // handed out as ports that no session will have
};

}  // namespace zv::server
