// Vendor operations 0x9D03 to 0x9D0C.
#include "module/ptp_client.h"

#include "streams/stream_calls.h"

namespace zv {

uint32_t CPTPClient::VendorOp9D03(SessionHandle session, uint32_t /*a*/, void* buffer,
                                  uint32_t /*bufferSize*/, uint32_t /*unused*/) {
    return PendingSessionSlot(session, {buffer != nullptr});
}

uint32_t CPTPClient::VendorOp9D04(SessionHandle session, uint32_t /*a*/, const void* data,
                                  uint32_t dataLength) {
    return PendingSessionSlot(session, {data != nullptr, dataLength != 0});
}

uint32_t CPTPClient::VendorOp9D05(SessionHandle session, uint32_t /*a*/, uint32_t requestLength,
                                  const void* requestData, uint32_t /*bufferSize*/, void* buffer) {
    return PendingSessionSlot(session,
                              {requestData != nullptr || requestLength == 0, buffer != nullptr});
}

uint32_t CPTPClient::VendorOp9D06(SessionHandle session, uint32_t /*a*/, uint32_t /*b*/,
                                  StreamTable* stream) {
    return PendingSessionSlot(session, {stream != nullptr});
}

uint32_t CPTPClient::VendorOp9D07(SessionHandle session, StreamTable* stream) {
    return PendingSessionSlot(session, {HasStreamEntries(stream, kStreamOpenWriteClose)});
}

uint32_t CPTPClient::VendorOp9D08(SessionHandle session, uint32_t* out, uint32_t /*lock*/) {
    return PendingSessionSlot(session, {out != nullptr});
}

uint32_t CPTPClient::VendorOp9D09(SessionHandle session, const char* text, StreamTable* stream) {
    return PendingSessionSlot(session, {text != nullptr, stream != nullptr});
}

uint32_t CPTPClient::VendorOp9D0A(SessionHandle session, const char* text, uint32_t /*a*/,
                                  uint32_t /*b*/, StreamTable* stream) {
    return PendingSessionSlot(session, {text != nullptr, stream != nullptr});
}

uint32_t CPTPClient::VendorOp9D0C(SessionHandle session, const char* text, StreamTable* stream) {
    return PendingSessionSlot(session, {text != nullptr, stream != nullptr});
}

uint32_t CPTPClient::VendorOp9D0B(SessionHandle session, const char* text) {
    return PendingSessionSlot(session, {text != nullptr});
}

}  // namespace zv
