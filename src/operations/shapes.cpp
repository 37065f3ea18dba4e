#include "operations/shapes.h"

#include <algorithm>
#include <cstring>

#include "platform/owner.h"
#include "session/exchange.h"
#include "session/first_failure.h"
#include "session/transaction.h"
#include "streams/memory_stream.h"
#include "streams/result.h"
#include "streams/stream_calls.h"
#include "transport/channel.h"

namespace zv {
namespace {

// The one spare byte that data-phase buffers carry beyond their record and data.
constexpr uint32_t kSpareByte = 1;

// The percentage of a transfer of total bytes of which done are complete, in integers and
// without wrapping: done / ((total + 99) / 100). total is at least 1.
uint32_t Percentage(uint32_t done, uint32_t total) {
    return static_cast<uint32_t>(done / ((uint64_t{total} + 99) / 100));
}

// The progress kinds that ask for the final report of 100.
bool WantsFinalReport(const StreamTable& stream) {
    return stream.progress != nullptr &&
           (stream.progressKind == kProgressPerChunk || stream.progressKind == kProgressFinalOnly);
}

bool WantsChunkReports(const StreamTable& stream) {
    return stream.progress != nullptr && stream.progressKind == kProgressPerChunk;
}

bool IsMidTransfer(uint32_t kind) {
    return kind == CHUNK_FIRST || kind == CHUNK_MIDDLE;
}

}  // namespace

OperationRequest MakeOperationRequest(uint16_t code, uint32_t dataPhase,
                                      std::initializer_list<uint32_t> parameters) {
    uint32_t values[5] = {};
    std::copy_n(parameters.begin(), std::min<size_t>(parameters.size(), 5), values);
    // The record is packed: its fields are set one by one.
    OperationRequest request{};
    request.OperationCode = code;
    request.Parameter1 = values[0];
    request.Parameter2 = values[1];
    request.Parameter3 = values[2];
    request.Parameter4 = values[3];
    request.Parameter5 = values[4];
    request.NumParameters = static_cast<uint32_t>(std::min<size_t>(parameters.size(), 5));
    request.DataPhase = dataPhase;
    return request;
}

Result OperationBuffer::Allocate(uint32_t recordSize, uint32_t dataCapacity) {
    bytes_.reset();
    size_ = 0;
    if (dataCapacity > UINT32_MAX - recordSize - kSpareByte) {
        return VX_ERR_NO_MEMORY;
    }
    const uint32_t size = recordSize + dataCapacity + kSpareByte;
    bytes_ = platform::NewOwnedBytes(size);
    if (bytes_ == nullptr) {
        return VX_ERR_NO_MEMORY;
    }
    size_ = size;
    recordSize_ = recordSize;
    dataCapacity_ = dataCapacity;
    Clear();
    return VX_OK;
}

Result OperationBuffer::AllocateResponse(uint32_t dataCapacity) {
    return Allocate(sizeof(OperationResponse), dataCapacity);
}

Result OperationBuffer::AllocateRequest(uint32_t dataCapacity) {
    return Allocate(sizeof(OperationRequest), dataCapacity);
}

void OperationBuffer::Clear() {
    if (bytes_ != nullptr) {
        std::memset(bytes_.get(), 0, size_);
    }
}

Result LockedSession::Find(SessionHandle session) {
    hold_ = table_.Find(session);
    return hold_ ? VX_OK : VX_ERR_INVALID_ARGUMENT;
}

Result LockedSession::Lock() {
    return AcquireSessionLock(table_, record(), lock_);
}

Result LockedSession::Acquire(SessionHandle session) {
    const auto found = Find(session);
    return found != VX_OK ? found : Lock();
}

Result LockedSession::Exchange(const OperationRequest& header, const void* data, uint32_t n,
                               OperationResponse* response, uint32_t m, uint32_t* received) {
    return ExchangeOperation(record(), header, data, n, response, m, received, Announce::kNo);
}

Result LockedSession::ExchangeInPlace(const OperationRequest& request, uint32_t m,
                                      LentResponse& lent) {
    return ExchangeOperationInPlace(record(), request, m, lent);
}

Result LockedSession::WriteOwnRequest(const OperationRequest& request) {
    SessionRecord& session = record();
    if (session.channel == nullptr) {
        return VX_ERR_COMMUNICATION;
    }
    if (!EnsureRequestCapacity(session, kRequestMessageSize)) {
        return VX_ERR_NO_MEMORY;
    }
    WriteRequestMessage(session.requestBuffer.data(), request, nullptr, 0, 0);
    return VX_OK;
}

Result LockedSession::TransactWithoutData(const OperationRequest& request, uint32_t timeout) {
    const auto written = WriteOwnRequest(request);
    if (written != VX_OK) {
        return written;
    }
    uint8_t response[kResponseMessageSize] = {};
    return zv::Exchange(*record().channel)
        .Transact(record().requestBuffer.data(), response, sizeof response, timeout);
}

Result LockedSession::TransactIntoResponseStream(const OperationRequest& request,
                                                 ResponseView& view) {
    StreamTable& stream = record().responseStream.table();
    if (!IsMemoryStream(&stream)) {
        return VX_ERR_COMMUNICATION;
    }
    const auto written = WriteOwnRequest(request);
    if (written != VX_OK) {
        return written;
    }
    zv::Exchange exchange(*record().channel);
    const auto result =
        exchange.TransactWhole(record().requestBuffer.data(), stream, kDefaultTimeout);
    if (result == VX_OK) {
        view = exchange.response();
    }
    return result;
}

Result LockedSession::Release(Result result) {
    FirstFailure outcome(result);
    outcome.AddRelease(lock_.Release());
    return outcome.value();
}

Result RunSimple(SessionTable& table, SessionHandle session, const OperationRequest& request,
                 OperationResponse& response) {
    uint32_t received = 0;
    return DoOperation(table, session, &request, 0, &response, 0, &received, Locking::kTake);
}

Result ReceiveData(LockedSession& held, const OperationRequest& request,
                   const DataInOptions& options, IncomingDelivery deliver) {
    // A session maximum below the size of the record asked for still lets the whole record in.
    const uint32_t capacity = std::max(
        options.capacity.value_or(held.snapshot().maxIncomingDataSize), options.recordSize);
    LentResponse lent;
    FirstFailure result(held.ExchangeInPlace(request, capacity, lent));
    if (!result.failed() && lent.received < options.minimumReceived) {
        result.Add(VX_ERR_COMMUNICATION);
    }
    if (!result.failed()) {
        result.Add(deliver(lent.record, lent.data, lent.length));
    }
    return result.value();
}

Result RunDataIn(SessionTable& table, SessionHandle session, const OperationRequest& request,
                 const DataInOptions& options, IncomingDelivery deliver) {
    LockedSession held(table);
    const auto acquired = held.Acquire(session);
    if (acquired != VX_OK) {
        return acquired;
    }
    return held.Release(ReceiveData(held, request, options, deliver));
}

Result RunDataInToStream(SessionTable& table, SessionHandle session,
                         const OperationRequest& request, const DataInOptions& options,
                         StreamTable* stream) {
    if (!HasStreamEntries(stream, kStreamOpenWriteClose)) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    return RunDataIn(table, session, request, options,
                     [stream](const OperationResponse&, const uint8_t* data, uint32_t length) {
                         return DeliverToStream(*stream, data, length);
                     });
}

Result RunWholeDataInToStream(SessionTable& table, SessionHandle session,
                              const OperationRequest& request, StreamTable* stream) {
    if (session == nullptr || !HasStreamEntries(stream, kStreamOpenWriteClose)) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    LockedSession held(table);
    const auto acquired = held.Acquire(session);
    if (acquired != VX_OK) {
        return acquired;
    }
    ResponseView view;
    FirstFailure result(held.TransactIntoResponseStream(request, view));
    if (!result.failed() && view.recordLength < sizeof(OperationResponse)) {
        result.Add(VX_ERR_COMMUNICATION);
    }
    if (!result.failed()) {
        result.Add(DeliverToStream(*stream, view.data(), view.dataLength()));
    }
    return held.Release(result.value());
}

Result ReceiveBlock(LockedSession& held, const OperationRequest& request, void* buffer,
                    uint32_t capacity) {
    return ReceiveData(
        held, request,
        DataInOptions().Capacity(capacity).MinimumReceived(sizeof(OperationResponse) + 1),
        [buffer](const OperationResponse&, const uint8_t* data, uint32_t length) {
            std::memcpy(buffer, data, length);
            return VX_OK;
        });
}

Result RunBlockIn(SessionTable& table, SessionHandle session, const OperationRequest& request,
                  void* buffer, uint32_t capacity) {
    LockedSession held(table);
    const auto acquired = held.Acquire(session);
    if (acquired != VX_OK) {
        return acquired;
    }
    return held.Release(ReceiveBlock(held, request, buffer, capacity));
}

void CopyDataIntoRecord(void* record, uint32_t recordSize, const uint8_t* data, uint32_t length) {
    const uint32_t copied = std::min(recordSize, length);
    auto* bytes = static_cast<uint8_t*>(record);
    if (copied != 0) {
        std::memcpy(bytes, data, copied);
    }
    std::memset(bytes + copied, 0, recordSize - copied);
}

Result SendData(LockedSession& held, const OperationRequest& request, const void* data,
                uint32_t length, OperationResponse* response) {
    OperationResponse answer{};
    if (response != nullptr) {
        *response = answer;
    }
    uint32_t received = 0;
    const auto result = held.Exchange(request, data, length, &answer, 0, &received);
    if (result == VX_OK && response != nullptr) {
        *response = answer;
    }
    return result;
}

Result RunDataOut(SessionTable& table, SessionHandle session, const OperationRequest& request,
                  const void* data, uint32_t length, OperationResponse* response) {
    LockedSession held(table);
    const auto acquired = held.Acquire(session);
    if (acquired != VX_OK) {
        return acquired;
    }
    return held.Release(SendData(held, request, data, length, response));
}

namespace {

// What a chunked transfer keeps while it runs on a held session, and its end.
class ChunkedTransfer {
  public:
    ChunkedTransfer(const ChunkedTransfer&) = delete;
    ChunkedTransfer& operator=(const ChunkedTransfer&) = delete;

  protected:
    ChunkedTransfer(LockedSession& held, const StreamTable& stream, uint32_t size, uint32_t chunk)
        : held_(held), stream_(stream), size_(size), chunk_(chunk) {}
    ~ChunkedTransfer() = default;

    // The closing step of a transfer that stopped mid-way; its outcome does not count.
    virtual void EndMidway() = 0;

    // The end: the closing step when the transfer stopped mid-way, the final report of a
    // transfer that completed, and the stream's close. A stream error that cancelled the transfer
    // is the result; otherwise the first failure.
    [[nodiscard]] Result Finish() {
        if (done_ < size_ && IsMidTransfer(lastKind_)) {
            EndMidway();
        }
        if (completed_ && !cancelled_ && WantsFinalReport(stream_)) {
            result_.Add(StreamProgress(stream_, 100));
        }
        result_.Add(StreamClose(stream_));
        return cancelled_ ? cancelError_ : result_.value();
    }

    LockedSession& held_;
    const StreamTable& stream_;
    const uint32_t size_;
    const uint32_t chunk_;
    FirstFailure result_;
    uint32_t done_ = 0;
    uint32_t lastKind_ = CHUNK_ONLY;
    bool completed_ = true;
    // Set by the stream's first error, which ends the deliveries (and the reports).
    bool cancelled_ = false;
    Result cancelError_ = VX_OK;
};

// A chunked read: the chunks of [offset, offset + size) requested one after the other into the
// session's response buffer and written to the stream from there as they arrive.
class ChunkedRead final : private ChunkedTransfer {
  public:
    ChunkedRead(LockedSession& held, const StreamTable& stream, uint16_t code,
                uint32_t objectHandle, uint32_t offset, uint32_t size)
        : ChunkedTransfer(held, stream, size, held.snapshot().maxIncomingDataSize),
          code_(code),
          objectHandle_(objectHandle),
          offset_(offset),
          canAbort_(held.snapshot().canAbortTransfer != 0) {}

    // Every chunk (one at least: a size of 0 is one request of 0 bytes), then the end.
    [[nodiscard]] Result Run() {
        do {
            if (!TransferChunk()) {
                break;
            }
        } while (done_ < size_);
        return Finish();
    }

  private:
    // Requests the next chunk and delivers it; false when the transfer stops here.
    [[nodiscard]] bool TransferChunk() {
        uint32_t length = 0;
        if (done_ == 0) {
            lastKind_ = size_ > chunk_ ? CHUNK_FIRST : CHUNK_ONLY;
            length = size_ > chunk_ ? chunk_ : size_;
        } else {
            lastKind_ = uint64_t{done_} + chunk_ < size_ ? CHUNK_MIDDLE : CHUNK_LAST;
            length = lastKind_ == CHUNK_MIDDLE ? chunk_ : size_ - done_;
        }
        // The stream is given the bytes where they arrived; only the bytes of this chunk's
        // message are lent, so nothing of an earlier chunk is ever delivered again.
        const OperationRequest request = MakeOperationRequest(
            code_, DATA_IN, {objectHandle_, offset_ + done_, length, lastKind_});
        LentResponse lent;
        result_.Add(held_.ExchangeInPlace(request, chunk_, lent));
        const uint32_t minimum = sizeof(OperationResponse) + (length != 0 ? 1 : 0);
        if (!result_.failed() && lent.received < minimum) {
            result_.Add(VX_ERR_COMMUNICATION);
        }
        if (result_.failed()) {
            completed_ = false;
            return false;
        }
        // Never more than was asked for: what a device sends beyond the chunk is not the range.
        const uint32_t arrived = std::min(lent.length, length);
        const bool goOn = Deliver(lent.data, arrived);
        done_ += arrived;
        return goOn;
    }

    // Writes a chunk's bytes to the stream with its progress report, unless an earlier error
    // cancelled the delivery; false when an error stops the transfer at once (a session that may
    // abort; one that may not reads on and drops the rest).
    [[nodiscard]] bool Deliver(const uint8_t* data, uint32_t arrived) {
        if (cancelled_) {
            return true;
        }
        auto error = StreamWriteBlock(stream_, data, arrived);
        if (error == VX_OK && size_ != 0 && WantsChunkReports(stream_)) {
            error = StreamProgress(stream_, Percentage(done_, size_));
        }
        if (error == VX_OK) {
            return true;
        }
        cancelError_ = error;
        cancelled_ = true;
        if (canAbort_) {
            completed_ = false;
            return false;
        }
        return true;
    }

    // The last chunk of 1 byte at the position reached.
    void EndMidway() override {
        const OperationRequest closing =
            MakeOperationRequest(code_, DATA_IN, {objectHandle_, offset_ + done_, 1, CHUNK_LAST});
        LentResponse lent;
        (void)held_.ExchangeInPlace(closing, chunk_, lent);
    }

    const uint16_t code_;
    const uint32_t objectHandle_;
    const uint32_t offset_;
    const bool canAbort_;
};

// A chunked write: size bytes read from the stream a chunk at a time straight into the data area
// of the session's request message, each sent as it is read.
class ChunkedWrite final : private ChunkedTransfer {
  public:
    ChunkedWrite(LockedSession& held, const StreamTable& stream, uint16_t wholeObjectCode,
                 bool wholeObject, uint32_t size)
        : ChunkedTransfer(held, stream, size, held.snapshot().maxOutgoingDataSize),
          wholeObjectCode_(wholeObjectCode),
          wholeObject_(wholeObject) {}

    // The empty object's one request, or every chunk; then the end.
    [[nodiscard]] Result Run() {
        if (size_ == 0) {
            SendEmpty();
        } else {
            while (done_ < size_ && TransferChunk()) {
            }
        }
        return Finish();
    }

  private:
    // An empty object: one 0x9019 request (1, 0, CHUNK_ONLY) without data.
    void SendEmpty() {
        const OperationRequest empty =
            MakeOperationRequest(kChunkWriteCode, DATA_OUT, {1, 0, CHUNK_ONLY});
        OperationResponse response{};
        uint32_t received = 0;
        result_.Add(held_.Exchange(empty, &response, 0, &received));
        completed_ = !result_.failed();
    }

    // Reads the next chunk from the stream and sends it; false when the transfer stops here.
    [[nodiscard]] bool TransferChunk() {
        const uint32_t asked = std::min(size_ - done_, chunk_);
        // Held by the session from its open at the session's maxOutgoingDataSize.
        uint8_t* data = held_.RequestData(asked);
        if (data == nullptr) {
            result_.Add(VX_ERR_NO_MEMORY);
            completed_ = false;
            return false;
        }
        uint32_t delivered = asked;
        const auto read = StreamRead(stream_, data, delivered);
        if (read != VX_OK || delivered == 0) {
            result_.Add(read != VX_OK ? read : VX_ERR_INVALID_ARGUMENT);
            completed_ = false;
            return false;
        }
        // A stream that claims more than it was asked for delivered only what fits.
        delivered = std::min(delivered, asked);
        if (done_ == 0) {
            lastKind_ = delivered < size_ ? CHUNK_FIRST : CHUNK_ONLY;
        } else {
            lastKind_ = uint64_t{done_} + delivered < size_ ? CHUNK_MIDDLE : CHUNK_LAST;
        }
        const OperationRequest request =
            wholeObject_
                ? MakeOperationRequest(wholeObjectCode_, DATA_OUT, {delivered, 1})
                : MakeOperationRequest(kChunkWriteCode, DATA_OUT, {done_, delivered, lastKind_});
        OperationResponse response{};
        uint32_t received = 0;
        result_.Add(held_.ExchangeFilled(request, delivered, &response, &received));
        if (result_.failed()) {
            completed_ = false;
            return false;
        }
        Report();
        done_ += delivered;
        return true;
    }

    // The progress report of a chunk sent; an error cancels the reports (the transfer goes on).
    void Report() {
        if (cancelled_ || !WantsChunkReports(stream_)) {
            return;
        }
        const auto error = StreamProgress(stream_, Percentage(done_, size_));
        if (error != VX_OK) {
            cancelError_ = error;
            cancelled_ = true;
        }
    }

    // The 0x9019 closing step after the position reached.
    void EndMidway() override {
        const OperationRequest closing =
            MakeOperationRequest(kChunkWriteCode, DATA_OUT, {done_ + 1, 1, CHUNK_LAST});
        OperationResponse response{};
        uint32_t received = 0;
        (void)held_.Exchange(closing, &response, 0, &received);
    }

    const uint16_t wholeObjectCode_;
    const bool wholeObject_;
};

}  // namespace

Result RunChunkedRead(SessionTable& table, SessionHandle session, uint16_t code,
                      uint32_t objectHandle, uint32_t offset, uint32_t size,
                      const StreamTable& stream) {
    if (uint64_t{offset} + size > uint64_t{UINT32_MAX} + 1) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    LockedSession held(table);
    const auto acquired = held.Acquire(session);
    if (acquired != VX_OK) {
        return acquired;
    }
    // The chunks arrive in the session's response buffer, which lives with the session.
    const uint32_t maxIncoming = held.snapshot().maxIncomingDataSize;
    if (maxIncoming > UINT32_MAX - kResponseMessageSize ||
        !EnsureResponseCapacity(held.record(), kResponseMessageSize + maxIncoming)) {
        return held.Release(VX_ERR_NO_MEMORY);
    }
    const auto opened = StreamOpen(stream, kStreamModeWrite);
    if (opened != VX_OK) {
        return held.Release(opened);
    }
    return held.Release(ChunkedRead(held, stream, code, objectHandle, offset, size).Run());
}

Result RunChunkedWrite(SessionTable& table, SessionHandle session, uint16_t wholeObjectCode,
                       uint32_t size, const StreamTable& stream, uint32_t mode) {
    const bool wholeObject = Low16(mode) == 1;
    LockedSession held(table);
    const auto found = held.Find(session);
    if (found != VX_OK) {
        return found;
    }
    if (wholeObject && size > held.snapshot().maxOutgoingDataSize) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    const auto locked = held.Lock();
    if (locked != VX_OK) {
        return locked;
    }
    // The chunks are read into the session's request buffer, which lives with the session.
    if (held.RequestData(held.snapshot().maxOutgoingDataSize) == nullptr) {
        return held.Release(VX_ERR_NO_MEMORY);
    }
    const auto opened = StreamOpen(stream, kStreamModeRead);
    if (opened != VX_OK) {
        return held.Release(opened);
    }
    return held.Release(ChunkedWrite(held, stream, wholeObjectCode, wholeObject, size).Run());
}

}  // namespace zv
