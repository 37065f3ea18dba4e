// The pass-through operation and the simple operations without a data phase.
#include "operations/operations.h"
#include "operations/shapes.h"

#include "session/transaction.h"
#include "streams/result.h"

namespace zv {
namespace {

// Codes for the first argument of MakeOperationRequest. The 0x10xx values are standard PTP
// operations; 0x9D01 and 0x9D02 lie in the range PTP leaves to vendors.
constexpr uint16_t kVendorOp9D01 = 0x9D01;
constexpr uint16_t kVendorOp9D02 = 0x9D02;
constexpr uint16_t kGetNumObjects = 0x1006;
constexpr uint16_t kDeleteObject = 0x100B;
constexpr uint16_t kInitiateCapture = 0x100E;
constexpr uint16_t kFormatStore = 0x100F;
constexpr uint16_t kSetObjectProtection = 0x1012;

// VendorOp9D02 waits this long for its answer instead of the channel's default.
constexpr uint32_t kVendorOp9D02TimeoutMs = 120000;

}  // namespace

// Runs a request that the caller has laid out itself. Both sizes count the fixed structure plus
// whatever follows it, so a requestSize of sizeof(OperationRequest) + 10 means 10 bytes of data
// directly behind the request.
Result ops::ExecuteOperation(const OperationContext& context, SessionHandle session,
                             const OperationRequest* request, uint32_t requestSize,
                             OperationResponse* response, uint32_t responseSize,
                             uint32_t* receivedLength) {
    // The size checks must come before the subtractions further down: these are unsigned, so a
    // size below its structure would wrap to a huge length instead of going negative. A size
    // exactly equal to the structure passes and leaves 0 bytes.
    if (session == nullptr || request == nullptr || response == nullptr ||
        receivedLength == nullptr || requestSize < sizeof(OperationRequest) ||
        responseSize < sizeof(OperationResponse)) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    // The exchange uses held.record(), so the session has to be acquired first and stays held
    // until the result has passed through Release.
    LockedSession held(context.sessions);
    const auto acquired = held.Acquire(session);
    if (acquired != VX_OK) {
        return acquired;
    }
    // request + 1 is the first byte after the structure, which is where the caller's data begins.
    // Only the room behind the response structure is passed on as capacity.
    return held.Release(ExchangeOperation(
        held.record(), *request, request + 1, requestSize - sizeof(OperationRequest), response,
        responseSize - sizeof(OperationResponse), receivedLength, Announce::kResponseCapacity));
}

// The null check comes first, so a call without an output pointer ends before a request is made.
Result ops::VendorOp9D01(const OperationContext& context, SessionHandle session, uint32_t* value) {
    if (value == nullptr) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    OperationResponse response{};
    const auto result = RunSimple(context.sessions, session,
                                  MakeOperationRequest(kVendorOp9D01, NO_DATA, {}), response);
    // On failure *value keeps what the caller had in it, unlike the count of GetNumObjects, which
    // is overwritten either way.
    if (result == VX_OK) {
        *value = response.Parameter1;
    }
    return result;
}

// Takes the session directly instead of going through RunSimple, because TransactWithoutData lets
// it pass its own timeout, 120000 ms or two minutes. The session stays held for that whole wait.
Result ops::VendorOp9D02(const OperationContext& context, SessionHandle session, uint32_t value) {
    LockedSession held(context.sessions);
    const auto acquired = held.Acquire(session);
    if (acquired != VX_OK) {
        return acquired;
    }
    return held.Release(held.TransactWithoutData(
        MakeOperationRequest(kVendorOp9D02, NO_DATA, {value}), kVendorOp9D02TimeoutMs));
}

// The three filters become the request's parameters in the order storage, format, parent. That
// order is part of the operation, so it must not follow a reordering of the C++ arguments.
Result ops::GetNumObjects(const OperationContext& context, SessionHandle session,
                          uint32_t storageId, uint32_t formatCode, uint32_t parentObject,
                          uint32_t* count) {
    if (count == nullptr) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    OperationResponse response{};
    const auto result = RunSimple(
        context.sessions, session,
        MakeOperationRequest(kGetNumObjects, NO_DATA, {storageId, Low16(formatCode), parentObject}),
        response);
    // Written whatever the result: 0 after a failure, since the response stays zeroed.
    *count = response.Parameter1;
    return result;
}

Result ops::DeleteObject(const OperationContext& context, SessionHandle session,
                         uint32_t objectHandle, uint32_t formatCode) {
    // RunSimple needs a place for the response, but none of its parameters go back to the caller;
    // the result code is the whole outcome.
    OperationResponse response{};
    return RunSimple(
        context.sessions, session,
        MakeOperationRequest(kDeleteObject, NO_DATA, {objectHandle, Low16(formatCode)}), response);
}

Result ops::InitiateCapture(const OperationContext& context, SessionHandle session,
                            uint32_t storageId, uint32_t formatCode) {
    OperationResponse response{};
    return RunSimple(
        context.sessions, session,
        MakeOperationRequest(kInitiateCapture, NO_DATA, {storageId, Low16(formatCode)}), response);
}

Result ops::FormatStore(const OperationContext& context, SessionHandle session, uint32_t storageId,
                        uint32_t fileSystemFormat) {
    OperationResponse response{};
    return RunSimple(
        context.sessions, session,
        MakeOperationRequest(kFormatStore, NO_DATA, {storageId, Low16(fileSystemFormat)}),
        response);
}

Result ops::SetObjectProtection(const OperationContext& context, SessionHandle session,
                                uint32_t objectHandle, uint32_t protectionStatus) {
    OperationResponse response{};
    return RunSimple(context.sessions, session,
                     MakeOperationRequest(kSetObjectProtection, NO_DATA,
                                          {objectHandle, Low16(protectionStatus)}),
                     response);
}

}  // namespace zv
