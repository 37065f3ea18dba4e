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
#include <string>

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
    // Only this host's peers of this server's own user: their address is the loopback network or
    // the listening address, and the socket at their end is the user's.
    kThisUser,
};

// Where this host's own clients find it: the first IPv4 address that looking up its host name
// gives (the address the library connects to when it started the server itself), port 0. 0 or
// the socket error.
[[nodiscard]] platform::Error ThisHostEndpoint(platform::Ipv4Endpoint& out);
// "A.B.C.D:P".
[[nodiscard]] std::string EndpointText(const platform::Ipv4Endpoint& endpoint);

// How long a listener rests after accepting failed for want of resources (descriptors, memory):
// trying again at once would fail the same way, and a listener that does spins. The rest doubles
// from 20 ms up to 1 s while the failures go on and ends with the next connection accepted; the
// first failure of a run is logged.
class AcceptRest {
  public:
    // Rests after the error of accepting on port, returning early once stop is set.
    void After(platform::Error error, uint16_t port, const std::atomic<bool>& stop);
    void Accepted() { restMs_ = 0; }

  private:
    uint32_t restMs_ = 0;
};

class TcpFrontEnd final : private LineFactory {
  public:
    TcpFrontEnd(ServerCore& core, const ServerConfig& config, const platform::Ipv4Endpoint& on,
                TcpPeers peers);
    ~TcpFrontEnd();
    TcpFrontEnd(const TcpFrontEnd&) = delete;
    TcpFrontEnd& operator=(const TcpFrontEnd&) = delete;

    // Starts listening for control lines: 0 or the socket error.
    [[nodiscard]] platform::Error Listen();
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
    // A socket listening on a port of the front end's address that is not retired: 0 or the
    // error.
    [[nodiscard]] platform::Error ListenOnFreshPort(platform::Socket& listener, uint16_t& port);
    // Serves a control line that connected in the meantime; false once the listener was woken.
    // When accepting fails for want of resources it rests first, until stop is set at the most.
    [[nodiscard]] bool AcceptControlLine(const std::atomic<bool>& stop);

    ServerCore& core_;
    ServerConfig config_;
    platform::Ipv4Endpoint endpoint_;
    TcpPeers peers_;
    LineSlots slots_;  // every connection of the front end, control lines and sessions' lines
    platform::Socket listener_;
    AcceptRest rest_;      // the control listener's
    LineThread acceptor_;  // StartServing's
    RunningLines<TcpLine> lines_;
    RunningLines<TcpSessionPort> ports_;
    std::mutex retiredMutex_;          // the main thread and the control lines' threads
    std::set<uint16_t> retiredPorts_;  // handed out as ports that no session will have
};

}  // namespace zv::server
