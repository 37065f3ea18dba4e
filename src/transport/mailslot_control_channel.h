// The mailslot channel to the server's main endpoint, VXSDK_COM_MAIN.
//
// It starts the server REZORUZO when the control block says that none runs, asks it for a
// command line and has no event line. The client opens it for every enumeration and session
// open and closes it again; the object is kept and reopened.
#pragma once

#include <cstdint>
#include <string>

#include "streams/result.h"
#include "transport/mailslot_session_channel.h"

namespace zv {

inline constexpr const char* kControlChannelName = "VXSDK_COM_MAIN";

class CMailslotControlChannel : public CMailslotSessionChannel {
  public:
    CMailslotControlChannel() = default;

    // remote 0: the name given is ignored and VXSDK_COM_MAIN is used; remote nonzero: a null
    // name gives 96.
    Result Open(const LinePair* ids, const char* name, platform::SharedMemoryHandle* controlBlock,
                Remote remote) override;
    // The launch and attach of CMailslotChannel.
    Result EnsureServer(LinePair* ids, const char* name, platform::SharedMemoryHandle* controlBlock,
                        uint32_t timeout) override;
    // No event line: 0.
    Result HandshakeEventLine(Remote remote) override;
    std::string GetServerName() override;
    // No event line: 0, the id left 0.
    Result RequestEventLineId(const std::string& name, uint32_t* id,
                              platform::SharedMemory* controlBlock, uint32_t timeout) override;
    Result ConnectEventLine(uint32_t id) override;
    Result DisconnectEventLine() override;
};

}  // namespace zv
