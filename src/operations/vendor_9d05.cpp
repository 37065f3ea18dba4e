#include "operations/vendor_9d05.h"

#include <cstring>

#include "operations/operations.h"
#include "operations/shapes.h"
#include "session/first_failure.h"
#include "session/transaction.h"
#include "zivodizu/codes.h"

namespace zv {

namespace {

// 0x9D05 through exchange, which sends the request record (with its data) and receives into the
// response record: DoOperation with the lock, or ExchangeOperation inside it.
template <typename Exchange>
uint32_t Run(uint32_t a, uint32_t requestLength, const void* requestData, uint32_t bufferSize,
             void* buffer, Exchange&& exchange) {
    if ((requestLength > 0 && requestData == nullptr) || (bufferSize > 0 && buffer == nullptr)) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    OperationBuffer request;
    OperationBuffer response;
    FirstFailure allocated(request.AllocateRequest(requestLength));
    allocated.Add(response.AllocateResponse(bufferSize));
    if (allocated.failed()) {
        return allocated.value();
    }
    *request.request() =
        MakeOperationRequest(kOpVendor9D05, DATA_IN, {a, requestLength, bufferSize});
    if (requestLength > 0) {
        std::memcpy(request.data(), requestData, requestLength);
    }

    uint32_t received = 0;
    FirstFailure result(
        exchange(request.request(), requestLength, response.response(), bufferSize, &received));
    if (received < sizeof(OperationResponse)) {
        result.Add(VX_ERR_COMMUNICATION);
    } else if (bufferSize > 0) {
        std::memcpy(buffer, response.data(), bufferSize);
    }
    return result.value();
}

}  // namespace

uint32_t RunVendorOp9D05(SessionTable& table, SessionHandle session, uint32_t a,
                         uint32_t requestLength, const void* requestData, uint32_t bufferSize,
                         void* buffer) {
    return Run(a, requestLength, requestData, bufferSize, buffer,
               [&](const OperationRequest* request, uint32_t n, OperationResponse* response,
                   uint32_t m, uint32_t* received) {
                   return DoOperation(table, session, request, n, response, m, received,
                                      /*lock=*/true);
               });
}

uint32_t FetchStatusRecord(SessionRecord& session, uint8_t (&record)[kStatusRecordSize]) {
    return Run(kStatusRecordKind, 0, nullptr, kStatusRecordSize, record,
               [&](const OperationRequest* request, uint32_t n, OperationResponse* response,
                   uint32_t m, uint32_t* received) {
                   return ExchangeOperation(session, request, n, response, m, received,
                                            /*announce=*/false);
               });
}

uint32_t ops::VendorOp9D05(const OperationContext& context, SessionHandle session, uint32_t a,
                           uint32_t requestLength, const void* requestData, uint32_t bufferSize,
                           void* buffer) {
    return RunVendorOp9D05(context.sessions, session, a, requestLength, requestData, bufferSize,
                           buffer);
}

}  // namespace zv
