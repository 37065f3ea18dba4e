// Vendor operations 0x9001 to 0x9027.
#include "module/ptp_client.h"

#include "streams/stream_calls.h"

namespace zv {

uint32_t CPTPClient::VendorOp9001(SessionHandle session, uint32_t /*a*/, uint32_t /*b*/,
                                  uint32_t* out1, uint32_t* out2) {
    return PendingSessionSlot(session, {out1 != nullptr, out2 != nullptr});
}

uint32_t CPTPClient::VendorOp9002(SessionHandle session, uint32_t /*a*/, uint32_t /*b*/) {
    return PendingSessionSlot(session, {});
}

uint32_t CPTPClient::VendorOp9003(SessionHandle session) {
    return PendingSessionSlot(session, {});
}

uint32_t CPTPClient::VendorOp9006(SessionHandle session, const char* text, uint32_t* out) {
    return PendingSessionSlot(session, {text != nullptr, out != nullptr});
}

uint32_t CPTPClient::VendorOp9008(SessionHandle session) {
    return PendingSessionSlot(session, {});
}

uint32_t CPTPClient::VendorOp9009(SessionHandle session) {
    return PendingSessionSlot(session, {});
}

uint32_t CPTPClient::VendorOp900A(SessionHandle session) {
    return PendingSessionSlot(session, {});
}

uint32_t CPTPClient::VendorOp900B(SessionHandle session) {
    return PendingSessionSlot(session, {});
}

uint32_t CPTPClient::VendorOp900C(SessionHandle session) {
    return PendingSessionSlot(session, {});
}

uint32_t CPTPClient::VendorOp900D(SessionHandle session, uint32_t /*a*/) {
    return PendingSessionSlot(session, {});
}

uint32_t CPTPClient::VendorOp900E(SessionHandle session, void* record) {
    return PendingSessionSlot(session, {record != nullptr});
}

uint32_t CPTPClient::VendorOp900F(SessionHandle session, StreamTable* stream) {
    return PendingSessionSlot(session, {HasStreamEntries(stream, kStreamOpenWriteClose)});
}

uint32_t CPTPClient::VendorOp9010(SessionHandle session, uint32_t /*a*/, StreamTable* stream) {
    return PendingSessionSlot(session, {HasStreamEntries(stream, kStreamOpenWriteClose)});
}

uint32_t CPTPClient::VendorOp9011(SessionHandle session, uint32_t /*a*/, StreamTable* stream) {
    return PendingSessionSlot(session, {HasStreamEntries(stream, kStreamOpenReadClose)});
}

uint32_t CPTPClient::VendorOp9012(SessionHandle session, uint32_t* out) {
    return PendingSessionSlot(session, {out != nullptr});
}

uint32_t CPTPClient::VendorOp9013(SessionHandle session, StreamTable* stream) {
    return PendingSessionSlot(session, {HasStreamEntries(stream, kStreamOpenWriteClose)});
}

uint32_t CPTPClient::VendorOp9014(SessionHandle session) {
    return PendingSessionSlot(session, {});
}

uint32_t CPTPClient::VendorOp9015(SessionHandle session) {
    return PendingSessionSlot(session, {});
}

uint32_t CPTPClient::VendorOp9018(SessionHandle session) {
    return PendingSessionSlot(session, {});
}

uint32_t CPTPClient::VendorOp9019(SessionHandle session, uint32_t /*a*/, uint32_t /*dataLength*/,
                                  uint32_t /*c*/, const void* data) {
    return PendingSessionSlot(session, {data != nullptr});
}

uint32_t CPTPClient::VendorOp901A(SessionHandle session) {
    return PendingSessionSlot(session, {});
}

uint32_t CPTPClient::VendorOp901B(SessionHandle session, uint32_t /*a*/, uint32_t /*b*/,
                                  uint32_t /*bufferSize*/, uint32_t /*d*/, uint32_t* out,
                                  void* buffer) {
    return PendingSessionSlot(session, {out != nullptr, buffer != nullptr});
}

uint32_t CPTPClient::VendorOp901C(SessionHandle session, uint32_t /*a*/, uint32_t /*b*/,
                                  uint32_t /*c*/) {
    return PendingSessionSlot(session, {});
}

uint32_t CPTPClient::VendorOp901D(SessionHandle session, StreamTable* stream) {
    return PendingSessionSlot(session, {HasStreamEntries(stream, kStreamOpenWriteClose)});
}

uint32_t CPTPClient::VendorOp901E(SessionHandle session, uint32_t /*a*/, uint32_t* out) {
    return PendingSessionSlot(session, {out != nullptr});
}

uint32_t CPTPClient::VendorOp901F(SessionHandle session, uint32_t /*a*/) {
    return PendingSessionSlot(session, {});
}

uint32_t CPTPClient::VendorOp9020(SessionHandle session, StreamTable* stream) {
    return PendingSessionSlot(session, {HasStreamEntries(stream, kStreamOpenWriteClose)});
}

uint32_t CPTPClient::VendorOp9021(SessionHandle session, uint32_t /*a*/, uint32_t /*b*/,
                                  uint32_t /*c*/, uint32_t /*d*/, StreamTable* stream) {
    return PendingSessionSlot(session, {HasStreamEntries(stream, kStreamOpenWriteClose)});
}

uint32_t CPTPClient::VendorOp9022(SessionHandle session) {
    return PendingSessionSlot(session, {});
}

uint32_t CPTPClient::VendorOp9023(SessionHandle session) {
    return PendingSessionSlot(session, {});
}

uint32_t CPTPClient::VendorOp9024(SessionHandle session, uint32_t /*a*/, uint32_t /*b*/,
                                  const ObjectInfoRecord* info, uint32_t* out1, uint32_t* out2,
                                  uint32_t* out3) {
    return PendingSessionSlot(session,
                              {info != nullptr, out1 != nullptr, out2 != nullptr, out3 != nullptr});
}

uint32_t CPTPClient::VendorOp9025(SessionHandle session, uint32_t /*size*/, StreamTable* stream,
                                  uint32_t /*mode*/) {
    return PendingSessionSlot(session, {HasStreamEntries(stream, kStreamOpenReadClose)});
}

uint32_t CPTPClient::VendorOp9026(SessionHandle session) {
    return PendingSessionSlot(session, {});
}

uint32_t CPTPClient::VendorOp9027(SessionHandle session, uint32_t /*a*/, uint32_t b, uint32_t /*c*/,
                                  StreamTable* stream) {
    return PendingSessionSlot(session, {b != 0, HasStreamEntries(stream, kStreamOpenWriteClose)});
}

}  // namespace zv
