// The PTP/IP face: the configured cameras served to any PTP/IP initiator, one listening port per
// camera (the first camera on the port asked for, the next one on the port after it; port 0 gives
// each a free port). Every connection has a thread of its own.
//
// A connection whose first packet is Init_Command_Request is a command connection: it is given a
// fresh connection number and serves operations. A connection whose first packet is
// Init_Event_Request names the number of a command connection to the same camera, from the same
// address, that has no event connection yet; it carries that connection's events and answers
// probes. Anything else first, or nothing within ten seconds, ends the connection. When either
// connection of a pair ends, so does the other, and the PTP session that they served ends with
// them.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/line_threads.h"
#include "core/server_core.h"
#include "platform/socket.h"
#include "server_config.h"

namespace zv::server {

class PtpipPort;
class PtpipLink;
class PtpipPair;

// Where one camera listens.
struct PtpipListener {
    std::string model;
    platform::Ipv4Endpoint endpoint;
};

class PtpipFrontEnd {
  public:
    PtpipFrontEnd(const ServerCore& core, const ServerConfig& config,
                  const platform::Ipv4Endpoint& on);
    ~PtpipFrontEnd();
    PtpipFrontEnd(const PtpipFrontEnd&) = delete;
    PtpipFrontEnd& operator=(const PtpipFrontEnd&) = delete;

    // Listens on a port for each camera that the configuration names (not those that a section
    // of the device backend detects): 0, or the socket error of the first that failed (then none
    // listens). A server without such cameras has nothing to listen for: 10022.
    [[nodiscard]] platform::Error Listen();
    // Where each camera listens, once Listen succeeded, in the order of the configuration.
    [[nodiscard]] const std::vector<PtpipListener>& Listeners() const { return listeners_; }

    // Accepts connections on threads of their own until Close. False when a thread could not be
    // started (none is left running then).
    [[nodiscard]] bool StartServing();
    // Drops the finished connections; true while any remains (a client is being served).
    [[nodiscard]] bool Busy();
    // Stops accepting, ends every connection and waits for their threads.
    void Close();

  private:
    friend class PtpipPort;
    friend class PtpipLink;

    // Serves a connection that a camera's port accepted.
    void Accept(size_t camera, std::unique_ptr<class TcpConnection> connection);
    // The command connection of that number waiting for its event connection from that address,
    // on that camera; null when there is none. It is taken: no other event connection gets it.
    [[nodiscard]] std::shared_ptr<PtpipPair> ClaimPair(size_t camera, uint32_t number,
                                                       const platform::Ipv4Endpoint& peer);
    [[nodiscard]] std::shared_ptr<PtpipPair> NewPair(size_t camera,
                                                     const platform::Ipv4Endpoint& peer);

    const ServerConfig& config_;
    const std::vector<Camera*> cameras_;
    platform::Ipv4Endpoint endpoint_;
    std::vector<PtpipListener> listeners_;
    std::vector<std::unique_ptr<PtpipPort>> ports_;
    RunningLines<PtpipLink> links_;
    std::mutex pairsMutex_;  // every connection's thread
    std::vector<std::weak_ptr<PtpipPair>> pairs_;
    uint32_t lastNumber_ = 0;
};

}  // namespace zv::server
