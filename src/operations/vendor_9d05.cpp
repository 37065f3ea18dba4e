/*
 * Runs operation 0x9D05, which sends request data and receives an answer in a single exchange. Run
 * holds the common part: it checks the pointers, allocates the response, builds the request and
 * copies the answer out, while a callable passed to it does the exchange. RunVendorOp9D05 passes
 * one that works on a session it has locked itself; FetchStatusRecord passes one for a session
 * whose lock its caller already holds.
 */
#include "operations/vendor_9d05.h"

#include <cstring>

#include "operations/operations.h"
#include "operations/shapes.h"
#include "session/first_failure.h"
#include "session/transaction.h"
#include "streams/result.h"

namespace zv {

namespace {

// 0x9D05 through exchange, which sends the request (with its data) and receives into the
// response record, on the held session: with its lock taken, or inside its caller's.
template <typename Exchange>
Result Run(uint32_t a, uint32_t requestLength, const void* requestData, uint32_t bufferSize,
           void* buffer, Exchange&& exchange) {
    // A null pointer is fine as long as its length is 0; FetchStatusRecord relies on this for its
    // absent request data.
    if ((requestLength > 0 && requestData == nullptr) || (bufferSize > 0 && buffer == nullptr)) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    OperationBuffer response;
    const auto allocated = response.AllocateResponse(bufferSize);
    if (allocated != VX_OK) {
        return allocated;
    }
    const OperationRequest request =
        MakeOperationRequest(kOpVendor9D05, DATA_IN, {a, requestLength, bufferSize});
    uint32_t received = 0;
    // A failure of the exchange is recorded first, so the communication error added for a short
    // answer shows only when the exchange itself succeeded.
    FirstFailure result(
        exchange(request, requestData, requestLength, response.response(), bufferSize, &received));
    if (received < sizeof(OperationResponse)) {
        result.Add(VX_ERR_COMMUNICATION);
    } else if (bufferSize > 0) {
        // The copy depends on the received length, not on the result, and covers the full
        // bufferSize however much data arrived.
        std::memcpy(buffer, response.data(), bufferSize);
    }
    return result.value();
}

}  // namespace

Result RunVendorOp9D05(SessionTable& table, SessionHandle session, uint32_t a,
                       uint32_t requestLength, const void* requestData, uint32_t bufferSize,
                       void* buffer) {
    LockedSession held(table);
    const auto acquired = held.Acquire(session);
    if (acquired != VX_OK) {
        return acquired;
    }
    // Run executes while the lock is held and its result goes through Release, so its early
    // returns release the lock too.
    return held.Release(Run(a, requestLength, requestData, bufferSize, buffer,
                            [&](const OperationRequest& request, const void* data, uint32_t n,
                                OperationResponse* response, uint32_t m, uint32_t* received) {
                                return held.Exchange(request, data, n, response, m, received);
                            }));
}

// Must not lock: the caller holds the session's operation lock already. The array reference fixes
// the record at 48 bytes at compile time.
Result FetchStatusRecord(SessionRecord& session, uint8_t (&record)[kStatusRecordSize]) {
    return Run(kStatusRecordKind, 0, nullptr, kStatusRecordSize, record,
               [&](const OperationRequest& request, const void* data, uint32_t n,
                   OperationResponse* response, uint32_t m, uint32_t* received) {
                   return ExchangeOperation(session, request, data, n, response, m, received,
                                            Announce::kNo);
               });
}

Result ops::VendorOp9D05(const OperationContext& context, SessionHandle session, uint32_t a,
                         uint32_t requestLength, const void* requestData, uint32_t bufferSize,
                         void* buffer) {
    return RunVendorOp9D05(context.sessions, session, a, requestLength, requestData, bufferSize,
                           buffer);
}

}  // namespace zv
