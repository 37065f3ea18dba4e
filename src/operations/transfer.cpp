// Object transfer: whole and chunked reads of an object or its thumbnail, and the upload of a new
// object's information and data.
#include "operations/transfer.h"

#include "operations/operations.h"
#include "operations/shapes.h"
#include "streams/stream_calls.h"
#include "zivodizu/codes.h"

namespace zv {
namespace {

constexpr uint16_t kGetObject = 0x1009;
constexpr uint16_t kGetThumb = 0x100A;
constexpr uint16_t kSendObjectInfo = 0x100C;
constexpr uint16_t kSendObject = 0x100D;
constexpr uint16_t kReadObjectChunk = 0x901B;

// GetObject's mode that reads the whole object in one data phase.
constexpr uint32_t kGetObjectWhole = 1;

}  // namespace

uint32_t RunSendObjectInfo(SessionTable& table, SessionHandle session, uint16_t code,
                           uint32_t storageId, uint32_t parentObject, const ObjectInfoRecord* info,
                           uint32_t* storageIdOut, uint32_t* parentObjectOut,
                           uint32_t* objectHandleOut) {
    if (info == nullptr || storageIdOut == nullptr || parentObjectOut == nullptr ||
        objectHandleOut == nullptr) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    OperationResponse response{};
    const uint32_t result =
        RunDataOut(table, session, MakeOperationRequest(code, DATA_OUT, {storageId, parentObject}),
                   info, sizeof *info, response);
    if (result == VX_OK) {
        *storageIdOut = response.Parameter1;
        *parentObjectOut = response.Parameter2;
        *objectHandleOut = response.Parameter3;
    }
    return result;
}

uint32_t ops::GetObject(const OperationContext& context, SessionHandle session,
                        uint32_t objectHandle, uint32_t size, StreamTable* stream, uint32_t mode) {
    if (Low16(mode) != kGetObjectWhole) {
        return VendorOp901BChunked(context, session, objectHandle, 0, size, stream);
    }
    if (!HasStreamEntries(stream, kStreamOpenWriteClose)) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    return RunDataIn(context.sessions, session,
                     MakeOperationRequest(kGetObject, DATA_IN, {objectHandle, 1}),
                     DataInOptions().MinimumReceived(sizeof(OperationResponse) + 1),
                     [stream](const OperationResponse&, const uint8_t* data, uint32_t length) {
                         return DeliverToStream(*stream, data, length);
                     });
}

uint32_t ops::GetThumb(const OperationContext& context, SessionHandle session,
                       uint32_t objectHandle, StreamTable* stream) {
    if (!HasStreamEntries(stream, kStreamOpenWriteClose)) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    // An empty thumbnail is delivered as a write of 0 bytes.
    return RunDataIn(context.sessions, session,
                     MakeOperationRequest(kGetThumb, DATA_IN, {objectHandle}),
                     DataInOptions().MinimumReceived(sizeof(OperationResponse)),
                     [stream](const OperationResponse&, const uint8_t* data, uint32_t length) {
                         return DeliverToStream(*stream, data, length);
                     });
}

uint32_t ops::SendObjectInfo(const OperationContext& context, SessionHandle session,
                             uint32_t storageId, uint32_t parentObject,
                             const ObjectInfoRecord* info, uint32_t* storageIdOut,
                             uint32_t* parentObjectOut, uint32_t* objectHandleOut) {
    return RunSendObjectInfo(context.sessions, session, kSendObjectInfo, storageId, parentObject,
                             info, storageIdOut, parentObjectOut, objectHandleOut);
}

uint32_t ops::SendObject(const OperationContext& context, SessionHandle session, uint32_t size,
                         StreamTable* stream, uint32_t mode) {
    if (session == nullptr || !HasStreamEntries(stream, kStreamOpenReadClose)) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    return RunChunkedWrite(context.sessions, session, kSendObject, size, *stream, mode);
}

uint32_t ops::VendorOp901BChunked(const OperationContext& context, SessionHandle session,
                                  uint32_t objectHandle, uint32_t offset, uint32_t size,
                                  StreamTable* stream) {
    if (session == nullptr || !HasStreamEntries(stream, kStreamOpenWriteClose)) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    return RunChunkedRead(context.sessions, session, kReadObjectChunk, objectHandle, offset, size,
                          *stream);
}

}  // namespace zv
