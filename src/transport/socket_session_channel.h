// The socket channel of one open session.
//
// Both lines are TCP connections to the one server port that the open-session response names:
// the command line first, then the event line; both handshake. Opened locally (remote 0) it
// reports the ports that Open was given and launches nothing.
#pragma once

#include <cstdint>

#include "platform/socket.h"
#include "streams/result.h"
#include "transport/socket_channel.h"

namespace zv {

class CSocketSessionChannel : public CSocketChannel {
  public:
    CSocketSessionChannel() = default;

    // remote nonzero: a null name gives 96 and the name is the server's numeric IPv4 address;
    // remote 0: a null name counts as empty.
    Result Open(const LinePair* ids, const char* name, platform::SharedMemoryHandle* controlBlock,
                Remote remote) override;
    // Reports the ports that Open was given: no launch, no control block.
    Result EnsureServer(LinePair* ids, const char* name, platform::SharedMemoryHandle* controlBlock,
                        uint32_t timeout) override;
    // Connects the command line, then ConnectEventLine, to port ids->command of the server:
    // remote nonzero, the address that the channel's name gives ("a.b.c.d"; host names are not
    // looked up); remote 0, the first address of this computer's host name. 0 or 2.
    Result ConnectLines(const LinePair* ids, Remote remote) override;
    // Closes the command line, then the event line: the first failure, else 0.
    Result DisconnectLines() override;

    // Connects the event line to address: 0 or 2 (the line is closed again).
    virtual Result ConnectEventLine(const platform::Ipv4Endpoint& address);
    // Closes the event line.
    virtual Result DisconnectEventLine();

  protected:
    // Connects the command line to address: 0 or 2 (the line is closed again).
    [[nodiscard]] Result ConnectCommandLine(const platform::Ipv4Endpoint& address);
    // Creates the line's socket and connects it: 0, or 2 with the line closed again.
    [[nodiscard]] Result ConnectLine(LineSocket*& line, const platform::Ipv4Endpoint& address);
};

}  // namespace zv
