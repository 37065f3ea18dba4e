// The four shapes of an operation method, written once each.
//
// Every operation method that talks to the camera is its request, its argument checks and its
// delivery, run through one of these shapes (or through the building blocks below when it needs
// several exchanges under one lock):
//
//   shape            data phase           exchange                     lock             buffers
//   RunSimple        NO_DATA              DoOperation, lock taken      inside the call  stack
//   RunDataIn        DATA_IN              ExchangeOperation, once      held around it   response
//   RunDataOut       DATA_OUT             ExchangeOperation, once      held around it   (none)
//   RunChunkedRead   DATA_IN per chunk    ExchangeOperation per chunk  held throughout  response
//   RunChunkedWrite  DATA_OUT per chunk   ExchangeOperation per chunk  held throughout  request
//   (the chunked ones end with a closing step when they stop mid-way)
//
// The data-in and data-out shapes are one step each on a held session (ReceiveData, SendData),
// which a method that holds the session for several exchanges calls directly; the Run forms find
// and lock the session around that one step. Every exchange goes through ExchangeOperation and so
// through the one exchange path (session/exchange.h).
//
// A method checks its own pointer arguments and stream entries first (96 before anything is sent);
// the shapes check the session (null or unknown: 96) and apply the result rule of FirstFailure: the
// first failure wins, a failed lock release turns only a success into 2, an allocation failure is 3
// and the lock is still released.
//
//   uint32_t ops::DeleteObject(const OperationContext& context, SessionHandle session,
//                              uint32_t handle, uint32_t format) {
//       OperationResponse response{};
//       return RunSimple(context.sessions, session,
//                        MakeOperationRequest(0x100B, NO_DATA, {handle, Low16(format)}),
//                        response);
//   }
//
// What arrives from the server is untrusted: a delivery never sees more bytes than arrived, and
// never more than the capacity the method asked for.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "session/messages.h"
#include "session/operation_lock.h"
#include "session/session.h"
#include "session/session_table.h"
#include "session/transaction.h"
#include "streams/result.h"
#include "zivodizu/records.h"
#include "zivodizu/stream_table.h"

namespace zv {

// A non-owning reference to a callable, for deliveries: no allocation, valid while the callable it
// was made from lives (pass lambdas straight into the call).
template <typename Signature>
class FunctionRef;

template <typename R, typename... Args>
class FunctionRef<R(Args...)> {
  public:
    // Implicit on purpose: a lambda is passed where a FunctionRef is expected.
    template <typename F,
              typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, FunctionRef>>>
    FunctionRef(F&& callable)
        : object_(const_cast<void*>(static_cast<const void*>(&callable))),
          call_([](void* object, Args... args) -> R {
              return (*static_cast<std::remove_reference_t<F>*>(object))(
                  std::forward<Args>(args)...);
          }) {}

    R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

  private:
    void* object_;
    R (*call_)(void*, Args...);
};

// A 16-bit PTP value (format code, property code, protection status, mode) taken from a 32-bit
// argument.
[[nodiscard]] constexpr uint32_t Low16(uint32_t value) {
    return value & 0xFFFFu;
}

// A zero-filled OperationRequest: the code, the parameters in PTP order (NumParameters is their
// count, at most 5) and the data phase (DATA_IN, DATA_OUT or NO_DATA). SessionID and TransactionID
// stay 0.
[[nodiscard]] OperationRequest MakeOperationRequest(uint16_t code, uint32_t dataPhase,
                                                    std::initializer_list<uint32_t> parameters);

// One owned, zero-filled buffer of a data-phase method: a request record (38 bytes) or a response
// record (30 bytes) followed by room for its data, plus the one spare byte of the session buffers.
// Allocated without throwing; freed by the destructor.
class [[nodiscard]] OperationBuffer {
  public:
    OperationBuffer() = default;
    OperationBuffer(const OperationBuffer&) = delete;
    OperationBuffer& operator=(const OperationBuffer&) = delete;

    // Room for an OperationResponse and dataCapacity bytes (dataCapacity + 31 bytes): 0, or 3 when
    // it cannot be allocated.
    [[nodiscard]] Result AllocateResponse(uint32_t dataCapacity);
    // Room for an OperationRequest and dataCapacity bytes (dataCapacity + 39 bytes): 0 or 3.
    [[nodiscard]] Result AllocateRequest(uint32_t dataCapacity);
    // Zeroes the whole buffer again (between chunks).
    void Clear();

    [[nodiscard]] OperationResponse* response() {
        return reinterpret_cast<OperationResponse*>(bytes_.get());
    }
    [[nodiscard]] OperationRequest* request() {
        return reinterpret_cast<OperationRequest*>(bytes_.get());
    }
    // The data after the record: at offset 30 of a response buffer, 38 of a request buffer.
    [[nodiscard]] uint8_t* data() { return bytes_.get() + recordSize_; }
    [[nodiscard]] uint32_t dataCapacity() const { return dataCapacity_; }

  private:
    [[nodiscard]] Result Allocate(uint32_t recordSize, uint32_t dataCapacity);

    std::unique_ptr<uint8_t[]> bytes_;
    uint32_t recordSize_ = 0;
    uint32_t dataCapacity_ = 0;
    uint32_t size_ = 0;
};

// A session held by one method for all its exchanges: a hold on it (with the snapshot of its
// leading fields) and its operation lock, from Acquire until Release (or the end of the scope).
// Used by the shapes below and by methods that run several exchanges under one lock.
class [[nodiscard]] LockedSession {
  public:
    explicit LockedSession(SessionTable& table) : table_(table) {}
    LockedSession(const LockedSession&) = delete;
    LockedSession& operator=(const LockedSession&) = delete;

    // Finds the session and holds it (null or unknown: 96), then takes its operation lock (2):
    // Find, then Lock.
    [[nodiscard]] Result Acquire(SessionHandle session);
    // The two steps of Acquire, for a method that checks the snapshot before it takes the lock
    // (or runs inside the lock that its caller holds).
    [[nodiscard]] Result Find(SessionHandle session);
    [[nodiscard]] Result Lock();

    // Valid after a successful Find.
    [[nodiscard]] const SessionSnapshot& snapshot() const { return hold_.snapshot(); }
    // The live record (channel, buffers, response stream); used while the lock is held.
    [[nodiscard]] SessionRecord& record() const { return hold_.record(); }
    [[nodiscard]] SessionHandle handle() const { return hold_.handle(); }
    [[nodiscard]] SessionTable& table() const { return table_; }

    // ExchangeOperation on the held session, without the announcement: header and n bytes of
    // data out, room for m data bytes in response.
    [[nodiscard]] Result Exchange(const OperationRequest& header, const void* data, uint32_t n,
                                  OperationResponse* response, uint32_t m, uint32_t* received);
    // The same for a request without data.
    [[nodiscard]] Result Exchange(const OperationRequest& request, OperationResponse* response,
                                  uint32_t m, uint32_t* received) {
        return Exchange(request, nullptr, 0, response, m, received);
    }

    // ExchangeOperationInPlace on the held session: a request without data whose response data
    // (room for m bytes) is read where it arrived.
    [[nodiscard]] Result ExchangeInPlace(const OperationRequest& request, uint32_t m,
                                         LentResponse& lent);
    // The data area of the held session's request message for n bytes (null: no memory), and the
    // exchange of a request whose n data bytes the caller has written there.
    [[nodiscard]] uint8_t* RequestData(uint32_t n) { return RequestDataArea(record(), n); }
    [[nodiscard]] Result ExchangeFilled(const OperationRequest& request, uint32_t n,
                                        OperationResponse* response, uint32_t* received) {
        return ExchangeFilledRequest(record(), request, n, response, received);
    }

    // For the methods that build their request message themselves: writes the message of a request
    // without data (announce field 0) into the session's request buffer and exchanges it on the
    // session's channel (session/exchange.h).
    //
    // The reply of an operation without response data, received with the given time-out: the
    // transport's failure, else the server's result.
    [[nodiscard]] Result TransactWithoutData(const OperationRequest& request, uint32_t timeout);
    // A reply of any size, received whole into the session's response stream with the channel's
    // default time-out: the transport's failure; 2 when the message is short or its length field
    // claims more than arrived; the server's nonzero result; else 0 with view describing the
    // message in the stream (valid until the next use of the stream).
    [[nodiscard]] Result TransactIntoResponseStream(const OperationRequest& request,
                                                    ResponseView& view);

    // Releases the lock and returns result with the release folded in (a failed release turns only
    // a success into 2).
    [[nodiscard]] Result Release(Result result);

  private:
    // The request message of TransactWithoutData and TransactIntoResponseStream.
    [[nodiscard]] Result WriteOwnRequest(const OperationRequest& request);

    SessionTable& table_;
    SessionHold hold_;
    // Released before the hold.
    OperationLockHold lock_;
};

// The simple shape: request (no data) and response records on the caller's stack, one DoOperation
// that takes the lock. response is filled only on success.
[[nodiscard]] Result RunSimple(SessionTable& table, SessionHandle session,
                               const OperationRequest& request, OperationResponse& response);

// Where a data-in method's incoming data goes: called once, after the minimum-length check, with
// the response record and its data bytes (received length - 30 of them, never more than the
// capacity). Its result becomes the method's.
using IncomingDelivery =
    FunctionRef<Result(const OperationResponse& response, const uint8_t* data, uint32_t length)>;

// What a data-in method asks of its exchange, built in a chain:
//   DataInOptions().MinimumReceived(34)
//   DataInOptions().MinimumReceived(31).Record(sizeof(ObjectInfoRecord))
struct DataInOptions {
    // The response data capacity of the exchange; the session's maxIncomingDataSize when empty.
    std::optional<uint32_t> capacity;
    // The smallest received length (30 + the smallest payload) the method accepts; shorter: 2. 0
    // accepts any successful answer (the delivery then sees 0 data bytes for a reply shorter than
    // the response record).
    uint32_t minimumReceived = 0;
    // A fixed record the delivery copies out of the buffer: the buffer holds at least this many
    // data bytes (zeros past what arrived) even when the capacity is smaller.
    uint32_t recordSize = 0;

    [[nodiscard]] DataInOptions Capacity(uint32_t bytes) const {
        DataInOptions options = *this;
        options.capacity = bytes;
        return options;
    }
    [[nodiscard]] DataInOptions MinimumReceived(uint32_t bytes) const {
        DataInOptions options = *this;
        options.minimumReceived = bytes;
        return options;
    }
    [[nodiscard]] DataInOptions Record(uint32_t bytes) const {
        DataInOptions options = *this;
        options.recordSize = bytes;
        return options;
    }
};

// The data-in step on a held session, inside its operation lock: one exchange with response data
// capacity = capacity into the session's response buffer, the minimum-length check, then the
// delivery of the data where it arrived. 3 when the buffer cannot grow to that capacity.
[[nodiscard]] Result ReceiveData(LockedSession& held, const OperationRequest& request,
                                 const DataInOptions& options, IncomingDelivery deliver);

// The data-in shape: the session found and locked around ReceiveData.
[[nodiscard]] Result RunDataIn(SessionTable& table, SessionHandle session,
                               const OperationRequest& request, const DataInOptions& options,
                               IncomingDelivery deliver);

// Data in to a caller's stream: RunDataIn with every data byte delivered by DeliverToStream
// (streams/stream_calls.h: open with mode 3, one write, close). A null stream or a missing open,
// write or close entry gives 96 before anything is sent.
[[nodiscard]] Result RunDataInToStream(SessionTable& table, SessionHandle session,
                                       const OperationRequest& request,
                                       const DataInOptions& options, StreamTable* stream);

// Data in of any size to a caller's stream: the response received whole into the session's
// response stream (whatever the session's maxIncomingDataSize), then its data delivered by
// DeliverToStream; an answer without a whole response record gives 2. The stream is checked as
// RunDataInToStream checks it, and so is a null session (96), before anything is sent.
[[nodiscard]] Result RunWholeDataInToStream(SessionTable& table, SessionHandle session,
                                            const OperationRequest& request, StreamTable* stream);

// Data in to a caller's buffer (the block-in exchange): request with a response data capacity of
// capacity; when at least one data byte arrived the data (never more than capacity bytes) is
// copied to buffer, otherwise buffer is not written and a success becomes 2.
[[nodiscard]] Result ReceiveBlock(LockedSession& held, const OperationRequest& request,
                                  void* buffer, uint32_t capacity);
[[nodiscard]] Result RunBlockIn(SessionTable& table, SessionHandle session,
                                const OperationRequest& request, void* buffer, uint32_t capacity);

// Delivery into a fixed record: copies recordSize bytes into record, the data, then zeros past
// what arrived.
void CopyDataIntoRecord(void* record, uint32_t recordSize, const uint8_t* data, uint32_t length);

// The data-out step on a held session, inside its operation lock: request followed by the
// length bytes of data, one ExchangeOperation with request data length = length and response data
// capacity 0. response, when given, is zeroed and receives the response record on success.
[[nodiscard]] Result SendData(LockedSession& held, const OperationRequest& request,
                              const void* data, uint32_t length,
                              OperationResponse* response = nullptr);

// The data-out shape: the session found and locked around SendData.
[[nodiscard]] Result RunDataOut(SessionTable& table, SessionHandle session,
                                const OperationRequest& request, const void* data, uint32_t length,
                                OperationResponse* response = nullptr);

// The chunked read: the byte range [offset, offset + size) of an object, requested with `code` in
// chunks of maxIncomingDataSize (Parameter1 = object handle, Parameter2 = position, Parameter3 =
// length, Parameter4 = chunk kind), each chunk written to the stream as it arrives, with progress
// per the stream's progress kind, the abort rule of the session's canAbortTransfer, and the closing
// step when it stops mid-way. The stream must have its open, write and close entries (the progress
// entry is optional). A size of 0 makes one CHUNK_ONLY request of 0 bytes and delivers its answer;
// a range that ends beyond 4 GiB gives 96.
[[nodiscard]] Result RunChunkedRead(SessionTable& table, SessionHandle session, uint16_t code,
                                    uint32_t objectHandle, uint32_t offset, uint32_t size,
                                    const StreamTable& stream);

// The chunked write: size bytes read from the stream in chunks of maxOutgoingDataSize. In mode 1
// (low 16 bits) each chunk is a `wholeObjectCode` request (Parameter1 = length, Parameter2 = 1) and
// a size above maxOutgoingDataSize gives 96; in other modes each is a 0x9019 request (Parameter1 =
// position, Parameter2 = length, Parameter3 = chunk kind). An empty object is one 0x9019 request
// (1, 0, CHUNK_ONLY) without data; a transfer that stops mid-way ends with the 0x9019 closing step.
// The stream must have its open, read and close entries (the progress entry is optional).
[[nodiscard]] Result RunChunkedWrite(SessionTable& table, SessionHandle session,
                                     uint16_t wholeObjectCode, uint32_t size,
                                     const StreamTable& stream, uint32_t mode);

// The operation code of the chunk requests of a chunked write in modes other than 1, of its
// empty-object request and of its closing step.
inline constexpr uint16_t kChunkWriteCode = 0x9019;

}  // namespace zv
