// Object transfer: whole and chunked reads of an object or its thumbnail, and the upload of a new
// object's information and data.
#include "operations/transfer.h"

#include "operations/operations.h"
#include "operations/shapes.h"
#include "streams/result.h"
#include "streams/stream_calls.h"

namespace zv {
namespace {

// Operation codes: the 0x10xx values are standard PTP, while 0x901B is a vendor operation that
// reads an object in chunks.
constexpr uint16_t kGetObject = 0x1009;
constexpr uint16_t kGetThumb = 0x100A;
constexpr uint16_t kSendObjectInfo = 0x100C;
constexpr uint16_t kSendObject = 0x100D;
constexpr uint16_t kReadObjectChunk = 0x901B;

// GetObject's mode that reads the whole object in one data phase.
constexpr uint32_t kGetObjectWhole = 1;

}  // namespace

// Sends an object's information record and hands back the three ids from the response. The
// operation code is a parameter, so an operation with the same shape can share these checks and
// this unpacking.
Result RunSendObjectInfo(SessionTable& table, SessionHandle session, uint16_t code,
                         uint32_t storageId, uint32_t parentObject, const ObjectInfoRecord* info,
                         uint32_t* storageIdOut, uint32_t* parentObjectOut,
                         uint32_t* objectHandleOut) {
    if (info == nullptr || storageIdOut == nullptr || parentObjectOut == nullptr ||
        objectHandleOut == nullptr) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    OperationResponse response{};
    // The record goes over as plain memory, sizeof *info bytes long, so changing the layout of
    // ObjectInfoRecord changes the data that is passed.
    const auto result =
        RunDataOut(table, session, MakeOperationRequest(code, DATA_OUT, {storageId, parentObject}),
                   info, sizeof *info, &response);
    // After a failure all three outputs keep their old contents; they are never partly written.
    if (result == VX_OK) {
        *storageIdOut = response.Parameter1;
        *parentObjectOut = response.Parameter2;
        *objectHandleOut = response.Parameter3;
    }
    return result;
}

// Mode 1 reads the object in one data phase. Any other mode, 0 or 2 for instance, becomes a
// chunked read from offset 0. The size matters only to the chunked path.
Result ops::GetObject(const OperationContext& context, SessionHandle session, uint32_t objectHandle,
                      uint32_t size, StreamTable* stream, uint32_t mode) {
    if (Low16(mode) != kGetObjectWhole) {
        return VendorOp901BChunked(context, session, objectHandle, 0, size, stream);
    }
    // The minimum is one byte more than the response structure, so at least one byte of object
    // data must arrive. GetThumb asks for the structure alone and therefore accepts empty data.
    return RunDataInToStream(
        context.sessions, session, MakeOperationRequest(kGetObject, DATA_IN, {objectHandle, 1}),
        DataInOptions().MinimumReceived(sizeof(OperationResponse) + 1), stream);
}

Result ops::GetThumb(const OperationContext& context, SessionHandle session, uint32_t objectHandle,
                     StreamTable* stream) {
    // An empty thumbnail is delivered as a write of 0 bytes.
    return RunDataInToStream(context.sessions, session,
                             MakeOperationRequest(kGetThumb, DATA_IN, {objectHandle}),
                             DataInOptions().MinimumReceived(sizeof(OperationResponse)), stream);
}

// Only fixes the operation code; the checks on the four pointers are made in RunSendObjectInfo.
Result ops::SendObjectInfo(const OperationContext& context, SessionHandle session,
                           uint32_t storageId, uint32_t parentObject, const ObjectInfoRecord* info,
                           uint32_t* storageIdOut, uint32_t* parentObjectOut,
                           uint32_t* objectHandleOut) {
    return RunSendObjectInfo(context.sessions, session, kSendObjectInfo, storageId, parentObject,
                             info, storageIdOut, parentObjectOut, objectHandleOut);
}

Result ops::SendObject(const OperationContext& context, SessionHandle session, uint32_t size,
                       StreamTable* stream, uint32_t mode) {
    // The stream is passed on by reference below, so a null pointer has to be caught before it is
    // dereferenced. The mask asks for reading because the upload takes its data from the caller's
    // stream.
    if (session == nullptr || !HasStreamEntries(stream, kStreamOpenReadClose)) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    return RunChunkedWrite(context.sessions, session, kSendObject, size, *stream, mode);
}

// Also serves GetObject for the modes other than 1, so the checks here cover that path too and a
// change to them affects both operations.
Result ops::VendorOp901BChunked(const OperationContext& context, SessionHandle session,
                                uint32_t objectHandle, uint32_t offset, uint32_t size,
                                StreamTable* stream) {
    if (session == nullptr || !HasStreamEntries(stream, kStreamOpenWriteClose)) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    // The offset and size are forwarded as given; splitting the range into chunks is left to
    // RunChunkedRead.
    return RunChunkedRead(context.sessions, session, kReadObjectChunk, objectHandle, offset, size,
                          *stream);
}

}  // namespace zv
