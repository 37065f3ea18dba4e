// Vendor operations 0x9A01 to 0x9A19.
#include "module/ptp_client.h"

namespace zv {

uint32_t CPTPClient::VendorOp9A01(SessionHandle session) {
    return PendingSessionSlot(session, {});
}

uint32_t CPTPClient::VendorOp9A02(SessionHandle session) {
    return PendingSessionSlot(session, {});
}

uint32_t CPTPClient::VendorOp9A03(SessionHandle session, uint32_t /*a*/, uint32_t* out) {
    return PendingSessionSlot(session, {out != nullptr});
}

uint32_t CPTPClient::VendorOp9A04(SessionHandle session, uint32_t /*a*/, uint32_t /*bufferSize*/,
                                  void* buffer) {
    return PendingSessionSlot(session, {buffer != nullptr});
}

uint32_t CPTPClient::VendorOp9A05(SessionHandle session, uint32_t /*a*/, uint32_t /*b*/,
                                  uint32_t /*c*/) {
    return PendingSessionSlot(session, {});
}

uint32_t CPTPClient::VendorOp9A06(SessionHandle session, uint32_t /*a*/) {
    return PendingSessionSlot(session, {});
}

uint32_t CPTPClient::VendorOp9A07(SessionHandle session, const void* record) {
    return PendingSessionSlot(session, {record != nullptr});
}

uint32_t CPTPClient::VendorOp9A08(SessionHandle session, uint32_t /*a*/, void* record) {
    return PendingSessionSlot(session, {record != nullptr});
}

uint32_t CPTPClient::VendorOp9A09(SessionHandle session, uint32_t /*dataLength*/,
                                  const void* data) {
    return PendingSessionSlot(session, {data != nullptr});
}

uint32_t CPTPClient::VendorOp9A0A(SessionHandle session, uint32_t /*bufferSize*/, void* buffer) {
    return PendingSessionSlot(session, {buffer != nullptr});
}

uint32_t CPTPClient::VendorOp9A0B(SessionHandle session, uint32_t /*dataLength*/,
                                  const void* data) {
    return PendingSessionSlot(session, {data != nullptr});
}

uint32_t CPTPClient::VendorOp9A0C(SessionHandle session, uint32_t /*bufferSize*/, void* buffer) {
    return PendingSessionSlot(session, {buffer != nullptr});
}

uint32_t CPTPClient::VendorOp9A0D(SessionHandle session, uint32_t /*a*/) {
    return PendingSessionSlot(session, {});
}

uint32_t CPTPClient::VendorOp9A0E(SessionHandle session, uint32_t* out) {
    return PendingSessionSlot(session, {out != nullptr});
}

uint32_t CPTPClient::VendorOp9A0F(SessionHandle session, uint32_t /*dataLength*/,
                                  const void* data) {
    return PendingSessionSlot(session, {data != nullptr});
}

uint32_t CPTPClient::VendorOp9A10(SessionHandle session, uint32_t /*bufferSize*/, void* buffer) {
    return PendingSessionSlot(session, {buffer != nullptr});
}

uint32_t CPTPClient::VendorOp9A11(SessionHandle session, uint32_t /*dataLength*/,
                                  const void* data) {
    return PendingSessionSlot(session, {data != nullptr});
}

uint32_t CPTPClient::VendorOp9A12(SessionHandle session, uint32_t /*bufferSize*/, void* buffer) {
    return PendingSessionSlot(session, {buffer != nullptr});
}

uint32_t CPTPClient::VendorOp9A13(SessionHandle session, uint32_t /*dataLength*/,
                                  const void* data) {
    return PendingSessionSlot(session, {data != nullptr});
}

uint32_t CPTPClient::VendorOp9A14(SessionHandle session, uint32_t /*bufferSize*/, void* buffer) {
    return PendingSessionSlot(session, {buffer != nullptr});
}

uint32_t CPTPClient::VendorOp9A15(SessionHandle session, uint32_t* out) {
    return PendingSessionSlot(session, {out != nullptr});
}

uint32_t CPTPClient::VendorOp9A16(SessionHandle session, uint32_t /*bufferSize*/, void* buffer) {
    return PendingSessionSlot(session, {buffer != nullptr});
}

uint32_t CPTPClient::VendorOp9A17(SessionHandle session, uint32_t /*dataLength*/,
                                  const void* data) {
    return PendingSessionSlot(session, {data != nullptr});
}

uint32_t CPTPClient::VendorOp9A18(SessionHandle session, uint32_t /*a*/, uint32_t /*b*/,
                                  uint32_t /*c*/, uint32_t /*dataLength*/, const void* data) {
    return PendingSessionSlot(session, {data != nullptr});
}

uint32_t CPTPClient::VendorOp9A19(SessionHandle session, uint32_t /*bufferSize*/, void* buffer) {
    return PendingSessionSlot(session, {buffer != nullptr});
}

}  // namespace zv
