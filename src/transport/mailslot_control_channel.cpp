/*
 * Cuts the two-line session channel down to a command line alone: the event line steps succeed
 * without touching an endpoint, so the inherited ConnectLines and DisconnectLines work unchanged.
 */
#include "transport/mailslot_control_channel.h"

#include "streams/result.h"
#include "transport/install.h"

namespace zv {

Result CMailslotControlChannel::Open(const LinePair* ids, const char* name,
                                     platform::SharedMemoryHandle* controlBlock, Remote remote) {
    if (remote == Remote::kNo) {
        name = kControlChannelName;
    }
    return CChannel::Open(ids, name, controlBlock, remote);
}

// Goes past the direct base class, whose EnsureServer merely hands back stored ids, to the one
// that launches and attaches.
Result CMailslotControlChannel::EnsureServer(LinePair* ids, const char* name,
                                             platform::SharedMemoryHandle* controlBlock,
                                             uint32_t timeout) {
    return CMailslotChannel::EnsureServer(ids, name, controlBlock, timeout);
}

Result CMailslotControlChannel::HandshakeEventLine(Remote) {
    return VX_OK;
}

std::string CMailslotControlChannel::GetServerName() {
    return kControlServerName;
}

Result CMailslotControlChannel::RequestEventLineId(const std::string&, uint32_t* id,
                                                   platform::SharedMemory*, uint32_t) {
    // Zero stands for no event line; a null id is accepted.
    if (id != nullptr) {
        *id = 0;
    }
    return VX_OK;
}

Result CMailslotControlChannel::ConnectEventLine(uint32_t) {
    return VX_OK;
}

Result CMailslotControlChannel::DisconnectEventLine() {
    return VX_OK;
}

}  // namespace zv
