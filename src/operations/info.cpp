// Device, storage and object information: data-in operations that deliver a dataset to the caller's
// stream or a fixed record into the caller's memory.
#include "operations/operations.h"
#include "operations/shapes.h"

#include "session/first_failure.h"
#include "streams/result.h"
#include "streams/stream_calls.h"

namespace zv {
namespace {

// The operation codes this code sends are the standard PTP ones, and they go out unchanged in the
// request that MakeOperationRequest builds.
constexpr uint16_t kGetDeviceInfo = 0x1001;
constexpr uint16_t kGetStorageIDs = 0x1004;
constexpr uint16_t kGetStorageInfo = 0x1005;
constexpr uint16_t kGetObjectHandles = 0x1007;
constexpr uint16_t kGetObjectInfo = 0x1008;

// A PTP array (u32 count, then the elements) has at least its count.
constexpr uint32_t kArrayMinimumReceived = sizeof(OperationResponse) + 4;
// The received length counts the response record as well as the data, so this asks for at least
// one byte of dataset. A reply that holds a response and nothing else falls below it.
constexpr uint32_t kObjectInfoMinimumReceived = sizeof(OperationResponse) + 1;

}  // namespace

Result ops::GetDeviceInfo(const OperationContext& context, SessionHandle session,
                          StreamTable* stream) {
    // Whole, so that a dataset of any size arrives, whatever the session's maxIncomingDataSize.
    return RunWholeDataInToStream(context.sessions, session,
                                  MakeOperationRequest(kGetDeviceInfo, DATA_IN, {}), stream);
}

// The reply is a PTP array, so the minimum covers its count. A device without storage still meets
// it, because an empty array carries a count of 0 in four bytes.
Result ops::GetStorageIDs(const OperationContext& context, SessionHandle session,
                          StreamTable* stream) {
    return RunDataInToStream(context.sessions, session,
                             MakeOperationRequest(kGetStorageIDs, DATA_IN, {}),
                             DataInOptions().MinimumReceived(kArrayMinimumReceived), stream);
}

// The record is filled from the handler given to RunDataIn, not here, so info has to stay valid
// until the call returns.
Result ops::GetStorageInfo(const OperationContext& context, SessionHandle session,
                           uint32_t storageId, StorageInfoRecord* info) {
    // Checked before the request is built, so a null record costs no exchange with the device.
    if (info == nullptr) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    // Only the record size is set here. Unlike GetObjectInfo, no minimum length is asked for.
    return RunDataIn(context.sessions, session,
                     MakeOperationRequest(kGetStorageInfo, DATA_IN, {storageId}),
                     DataInOptions().Record(sizeof(StorageInfoRecord)),
                     [info](const OperationResponse&, const uint8_t* data, uint32_t length) {
                         // Both the record's size and the received length are passed, since the
                         // device's dataset need not be as long as the record.
                         CopyDataIntoRecord(info, sizeof *info, data, length);
                         return VX_OK;
                     });
}

Result ops::GetObjectHandles(const OperationContext& context, SessionHandle session,
                             uint32_t storageId, uint32_t formatCode, uint32_t parentObject,
                             StreamTable* stream) {
    // The format code goes through Low16, while the storage id and the parent handle enter the
    // request as given.
    return RunDataInToStream(context.sessions, session,
                             MakeOperationRequest(kGetObjectHandles, DATA_IN,
                                                  {storageId, Low16(formatCode), parentObject}),
                             DataInOptions().MinimumReceived(kArrayMinimumReceived), stream);
}

Result ops::GetObjectInfo(const OperationContext& context, SessionHandle session,
                          uint32_t objectHandle, ObjectInfoRecord* info) {
    if (info == nullptr) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    // The minimum and the record size are separate settings: the first concerns how little may
    // arrive, the second how much room the caller's record has.
    return RunDataIn(context.sessions, session,
                     MakeOperationRequest(kGetObjectInfo, DATA_IN, {objectHandle}),
                     DataInOptions()
                         .MinimumReceived(kObjectInfoMinimumReceived)
                         .Record(sizeof(ObjectInfoRecord)),
                     [info](const OperationResponse&, const uint8_t* data, uint32_t length) {
                         // The response parameters are ignored, as the result of this operation
                         // lies wholly in the data.
                         CopyDataIntoRecord(info, sizeof *info, data, length);
                         return VX_OK;
                     });
}

}  // namespace zv
