// The socket channel to the camera server's main endpoint.
//
// It has a command line and no event line. Opened remotely it connects to the configured server
// address and port; opened locally (remote 0) it starts the server REZORUZO when the control
// block of VXSDK_COM_MAIN says that none runs and connects to the port that the server
// publishes, but only in a block that a network client created. The client keeps the object and
// reopens it for every enumeration and session open.
#pragma once

#include <cstdint>
#include <string>

#include "streams/result.h"
#include "transport/socket_session_channel.h"

namespace zv {

class CSocketControlChannel : public CSocketSessionChannel {
  public:
    CSocketControlChannel() = default;

    // remote 0: the name given is ignored and VXSDK_COM_MAIN is used; remote nonzero: a null
    // name gives 96.
    Result Open(const LinePair* ids, const char* name, platform::SharedMemoryHandle* controlBlock,
                Remote remote) override;
    // The socket launch of CSocketChannel.
    Result EnsureServer(LinePair* ids, const char* name, platform::SharedMemoryHandle* controlBlock,
                        uint32_t timeout) override;
    // No event line: 0.
    Result HandshakeEventLine(Remote remote) override;
    std::string GetServerName() override;
    // Nonzero only when the block's CreatorKind is 0 (a network client created it), so that a
    // server started by a local mailslot client is not used over the network. A failed read: 0.
    uint32_t IsNetworkControlBlock(platform::SharedMemoryHandle block) override;
    // No event line: 0.
    Result ConnectEventLine(const platform::Ipv4Endpoint& address) override;
    Result DisconnectEventLine() override;
};

}  // namespace zv
