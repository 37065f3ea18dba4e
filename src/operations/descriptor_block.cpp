// The session's descriptor block.
#include "module/ptp_client.h"

namespace zv {

uint32_t CPTPClient::ReadDescriptorBlock(SessionHandle session, void* /*buffer*/,
                                         uint32_t* length) {
    return PendingSessionSlot(session, {length != nullptr});
}

uint32_t CPTPClient::GetDescriptorEntry(SessionHandle session, uint32_t /*index*/,
                                        uint16_t* present, uint32_t* value) {
    return PendingSessionSlot(session, {present != nullptr, value != nullptr});
}

}  // namespace zv
