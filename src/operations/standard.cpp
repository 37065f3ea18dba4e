// Standard PTP operations and the pass-through operation.
#include "module/ptp_client.h"

#include "streams/stream_calls.h"

namespace zv {

// The conditions are worked out here, in the written order, and passed on as plain booleans. Each
// one stands alone: a null request does not stop requestSize from being compared, which is
// harmless because sizeof never touches the object.
uint32_t CPTPClient::ExecuteOperation(SessionHandle session, const OperationRequest* request,
                                      uint32_t requestSize, OperationResponse* response,
                                      uint32_t responseSize, uint32_t* receivedLength) {
    // These are the same argument conditions that ops::ExecuteOperation tests. A size equal to its
    // structure passes; one byte less makes that entry false.
    return PendingSessionSlot(
        session, {request != nullptr, requestSize >= sizeof(OperationRequest), response != nullptr,
                  responseSize >= sizeof(OperationResponse), receivedLength != nullptr});
}

// Only the outcome of the null test is passed on, not the pointer itself.
uint32_t CPTPClient::VendorOp9D01(SessionHandle session, uint32_t* value) {
    return PendingSessionSlot(session, {value != nullptr});
}

// The empty list means that no argument besides the session has a condition. The value is left
// unnamed since every uint32_t is acceptable here.
uint32_t CPTPClient::VendorOp9D02(SessionHandle session, uint32_t /*value*/) {
    return PendingSessionSlot(session, {});
}

// The mask asks for open, write and close entries, the set needed when data flows towards the
// caller. A null stream makes HasStreamEntries false, so it needs no test of its own.
uint32_t CPTPClient::GetDeviceInfo(SessionHandle session, StreamTable* stream) {
    return PendingSessionSlot(session, {HasStreamEntries(stream, kStreamOpenWriteClose)});
}

uint32_t CPTPClient::GetStorageIDs(SessionHandle session, StreamTable* stream) {
    return PendingSessionSlot(session, {HasStreamEntries(stream, kStreamOpenWriteClose)});
}

// The storage id takes no part in the check, so even 0 is not rejected here; only the record
// pointer counts.
uint32_t CPTPClient::GetStorageInfo(SessionHandle session, uint32_t /*storageId*/,
                                    StorageInfoRecord* info) {
    return PendingSessionSlot(session, {info != nullptr});
}

// Storage, format and parent are filters with no invalid value at this level, which leaves the
// count pointer as the single condition.
uint32_t CPTPClient::GetNumObjects(SessionHandle session, uint32_t /*storageId*/,
                                   uint32_t /*formatCode*/, uint32_t /*parentObject*/,
                                   uint32_t* count) {
    return PendingSessionSlot(session, {count != nullptr});
}

// Has the same stream condition as GetStorageIDs, since the handles are a list of variable length
// and go to a stream rather than to a fixed record.
uint32_t CPTPClient::GetObjectHandles(SessionHandle session, uint32_t /*storageId*/,
                                      uint32_t /*formatCode*/, uint32_t /*parentObject*/,
                                      StreamTable* stream) {
    return PendingSessionSlot(session, {HasStreamEntries(stream, kStreamOpenWriteClose)});
}

uint32_t CPTPClient::GetObjectInfo(SessionHandle session, uint32_t /*objectHandle*/,
                                   ObjectInfoRecord* info) {
    return PendingSessionSlot(session, {info != nullptr});
}

// Neither size nor mode changes the condition: ops::GetObject writes to the stream both for a
// whole read and for a chunked one.
uint32_t CPTPClient::GetObject(SessionHandle session, uint32_t /*objectHandle*/, uint32_t /*size*/,
                               StreamTable* stream, uint32_t /*mode*/) {
    return PendingSessionSlot(session, {HasStreamEntries(stream, kStreamOpenWriteClose)});
}

uint32_t CPTPClient::GetThumb(SessionHandle session, uint32_t /*objectHandle*/,
                              StreamTable* stream) {
    return PendingSessionSlot(session, {HasStreamEntries(stream, kStreamOpenWriteClose)});
}

uint32_t CPTPClient::DeleteObject(SessionHandle session, uint32_t /*objectHandle*/,
                                  uint32_t /*formatCode*/) {
    return PendingSessionSlot(session, {});
}

// All four pointers must be set, including the three outputs; a caller cannot leave out an output
// that it has no use for. RunSendObjectInfo has the same rule.
uint32_t CPTPClient::SendObjectInfo(SessionHandle session, uint32_t /*storageId*/,
                                    uint32_t /*parentObject*/, const ObjectInfoRecord* info,
                                    uint32_t* storageIdOut, uint32_t* parentObjectOut,
                                    uint32_t* objectHandleOut) {
    return PendingSessionSlot(session, {info != nullptr, storageIdOut != nullptr,
                                        parentObjectOut != nullptr, objectHandleOut != nullptr});
}

// The direction is reversed here, so the mask asks for a read entry in place of the write entry. A
// stream that can only be written gives false.
uint32_t CPTPClient::SendObject(SessionHandle session, uint32_t /*size*/, StreamTable* stream,
                                uint32_t /*mode*/) {
    return PendingSessionSlot(session, {HasStreamEntries(stream, kStreamOpenReadClose)});
}

uint32_t CPTPClient::InitiateCapture(SessionHandle session, uint32_t /*storageId*/,
                                     uint32_t /*formatCode*/) {
    return PendingSessionSlot(session, {});
}

uint32_t CPTPClient::FormatStore(SessionHandle session, uint32_t /*storageId*/,
                                 uint32_t /*fileSystemFormat*/) {
    return PendingSessionSlot(session, {});
}

uint32_t CPTPClient::SetObjectProtection(SessionHandle session, uint32_t /*objectHandle*/,
                                         uint32_t /*protectionStatus*/) {
    return PendingSessionSlot(session, {});
}

uint32_t CPTPClient::GetDevicePropDesc(SessionHandle session, uint32_t /*propertyCode*/,
                                       StreamTable* stream, uint32_t /*modelDataRequired*/) {
    return PendingSessionSlot(session, {HasStreamEntries(stream, kStreamOpenWriteClose)});
}

// Both pointers are required, and only the pointers are tested: the number behind size is not read
// here.
uint32_t CPTPClient::GetDevicePropValue(SessionHandle session, uint32_t /*propertyCode*/,
                                        void* buffer, uint32_t* size,
                                        uint32_t /*modelDataRequired*/) {
    return PendingSessionSlot(session, {buffer != nullptr, size != nullptr});
}

// The value is untyped and comes without a length, so null is the only thing that can be tested
// about it.
uint32_t CPTPClient::SetDevicePropValue(SessionHandle session, uint32_t /*propertyCode*/,
                                        const void* value) {
    return PendingSessionSlot(session, {value != nullptr});
}

// Offset and size are not compared with each other or with 0, so no range is turned away by this
// check.
uint32_t CPTPClient::VendorOp901BChunked(SessionHandle session, uint32_t /*objectHandle*/,
                                         uint32_t /*offset*/, uint32_t /*size*/,
                                         StreamTable* stream) {
    return PendingSessionSlot(session, {HasStreamEntries(stream, kStreamOpenWriteClose)});
}

}  // namespace zv
