// Vendor operations 0x9D03 to 0x9D0C.
#include "operations/operations.h"

#include "operations/shapes.h"
#include "operations/step_exchange.h"
#include "operations/vendor_families.h"
#include "session/transaction.h"
#include "streams/result.h"
#include "streams/stream_calls.h"

namespace zv {

// The same request form as 0x9A04: a, then the buffer size, which may be 0, with the size also
// serving as the capacity.
Result ops::VendorOp9D03(const OperationContext& context, SessionHandle session, uint32_t a,
                         void* buffer, uint32_t bufferSize, uint32_t /*unused*/) {
    if (buffer == nullptr) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    // The request is filled in by hand, so NumParameters has to be kept in step with the
    // parameters set; the braces leave the remaining fields zero.
    OperationRequest request{};
    request.OperationCode = 0x9D03;
    request.Parameter1 = a;
    request.Parameter2 = bufferSize;
    request.NumParameters = 2;
    request.DataPhase = DATA_IN;
    return RunBlockIn(context.sessions, session, request, buffer, bufferSize);
}

// The length is Parameter2 here, behind a, so BlockOutFamily, which puts it in Parameter1, doesn't
// fit.
Result ops::VendorOp9D04(const OperationContext& context, SessionHandle session, uint32_t a,
                         const void* data, uint32_t dataLength) {
    if (data == nullptr || dataLength == 0) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    return RunDataOut(context.sessions, session,
                      MakeOperationRequest(0x9D04, DATA_OUT, {a, dataLength}), data, dataLength);
}

// No operation code is passed: PushExchange takes only the two values and the stream, whereas
// PullExchange below is told its code.
Result ops::VendorOp9D06(const OperationContext& context, SessionHandle session, uint32_t a,
                         uint32_t b, StreamTable* stream) {
    return PushExchange(context.sessions, session, a, b, stream);
}

Result ops::VendorOp9D07(const OperationContext& context, SessionHandle session,
                         StreamTable* stream) {
    // 0x901D's data phase with this code.
    return RunDataInToStream(context.sessions, session, MakeOperationRequest(0x9D07, DATA_IN, {}),
                             DataInOptions().Capacity(25600).MinimumReceived(30), stream);
}

// A nonzero lock makes DoOperation take the session's lock; 0 states that the caller already holds
// it, and must be passed only when that is true. The out-value is written on success alone.
Result ops::VendorOp9D08(const OperationContext& context, SessionHandle session, uint32_t* out,
                         uint32_t lock) {
    if (out == nullptr) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    // Value initialization leaves NumParameters at 0, so the request goes out without parameters.
    OperationRequest request{};
    request.OperationCode = 0x9D08;
    request.DataPhase = NO_DATA;
    OperationResponse response{};
    uint32_t received = 0;
    // The caller says whether it holds the session's lock already.
    const auto result = DoOperation(context.sessions, session, &request, 0, &response, 0, &received,
                                    lock != 0 ? Locking::kTake : Locking::kHeldByCaller);
    if (result == VX_OK) {
        *out = response.Parameter1;
    }
    return result;
}

// This method, 0x9D0A and 0x9D0C share PullExchange and differ in the code and in the extra
// parameters; only 0x9D0A supplies any.
Result ops::VendorOp9D09(const OperationContext& context, SessionHandle session, const char* text,
                         StreamTable* stream) {
    return PullExchange(context.sessions, session, 0x9D09, text, {}, stream);
}

Result ops::VendorOp9D0A(const OperationContext& context, SessionHandle session, const char* text,
                         uint32_t a, uint32_t b, StreamTable* stream) {
    return PullExchange(context.sessions, session, 0x9D0A, text, {a, b}, stream);
}

Result ops::VendorOp9D0C(const OperationContext& context, SessionHandle session, const char* text,
                         StreamTable* stream) {
    return PullExchange(context.sessions, session, 0x9D0C, text, {}, stream);
}

// No out pointer is given, so response Parameter1 is dropped. The bound is low enough that adding
// the NUL to the length cannot overflow 32 bits.
Result ops::VendorOp9D0B(const OperationContext& context, SessionHandle session, const char* text) {
    return SendVendorText(context.sessions, session, 0x9D0B, text, kUnboundedText, nullptr);
}

}  // namespace zv
