#include "transport/socket_control_channel.h"

#include "transport/control_block.h"
#include "transport/install.h"
#include "transport/mailslot_control_channel.h"
#include "zivodizu/codes.h"

namespace zv {

uint32_t CSocketControlChannel::Open(const LinePair* ids, const char* name,
                                     platform::SharedMemoryHandle* controlBlock, Remote remote) {
    if (remote == Remote::kNo) {
        name = kControlChannelName;
    }
    return CChannel::Open(ids, name, controlBlock, remote);
}

uint32_t CSocketControlChannel::EnsureServer(LinePair* ids, const char* name,
                                             platform::SharedMemoryHandle* controlBlock,
                                             uint32_t timeout) {
    return CSocketChannel::EnsureServer(ids, name, controlBlock, timeout);
}

uint32_t CSocketControlChannel::HandshakeEventLine(Remote) {
    return VX_OK;
}

std::string CSocketControlChannel::GetServerName() {
    return kControlServerName;
}

uint32_t CSocketControlChannel::IsNetworkControlBlock(platform::SharedMemoryHandle block) {
    uint32_t creator = 0;
    if (ReadFileMap(block, controlBlockName_, kSlotCreatorKind, &creator) != VX_OK) {
        return 0;
    }
    return creator == kChannelKindSocket ? 1 : 0;
}

uint32_t CSocketControlChannel::ConnectEventLine(const platform::Ipv4Endpoint&) {
    return VX_OK;
}

uint32_t CSocketControlChannel::DisconnectEventLine() {
    return VX_OK;
}

}  // namespace zv
