/*
 * Reduces the session channel to its command line: the event-line overrides return success without
 * touching a socket, so the inherited ConnectLines succeeds as soon as the command line is
 * connected.
 */
#include "transport/socket_control_channel.h"

#include "streams/result.h"
#include "transport/control_block.h"
#include "transport/install.h"
#include "transport/mailslot_control_channel.h"

namespace zv {

Result CSocketControlChannel::Open(const LinePair* ids, const char* name,
                                   platform::SharedMemoryHandle* controlBlock, Remote remote) {
    if (remote == Remote::kNo) {
        name = kControlChannelName;
    }
    return CChannel::Open(ids, name, controlBlock, remote);
}

Result CSocketControlChannel::EnsureServer(LinePair* ids, const char* name,
                                           platform::SharedMemoryHandle* controlBlock,
                                           uint32_t timeout) {
    // Names CSocketChannel because the direct base's override only copies ids_ and launches
    // nothing.
    return CSocketChannel::EnsureServer(ids, name, controlBlock, timeout);
}

Result CSocketControlChannel::HandshakeEventLine(Remote) {
    return VX_OK;
}

std::string CSocketControlChannel::GetServerName() {
    return kControlServerName;
}

uint32_t CSocketControlChannel::IsNetworkControlBlock(platform::SharedMemoryHandle block) {
    uint32_t creator = 0;
    // A failed read must return before the comparison: creator starts at 0, the value of
    // kChannelKindSocket, so an unread block would otherwise pass as a network one.
    if (ReadFileMap(block, controlBlockName_, kSlotCreatorKind, &creator) != VX_OK) {
        return 0;
    }
    return creator == kChannelKindSocket ? 1 : 0;
}

Result CSocketControlChannel::ConnectEventLine(const platform::Ipv4Endpoint&) {
    return VX_OK;
}

Result CSocketControlChannel::DisconnectEventLine() {
    return VX_OK;
}

}  // namespace zv
