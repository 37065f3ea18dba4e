#include "operations/shapes.h"

#include <algorithm>
#include <cstring>

#include "platform/owner.h"
#include "session/first_failure.h"
#include "session/transaction.h"
#include "streams/memory_stream.h"
#include "streams/stream_calls.h"
#include "transport/channel.h"
#include "zivodizu/codes.h"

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

uint32_t OperationBuffer::Allocate(uint32_t recordSize, uint32_t dataCapacity) {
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

uint32_t OperationBuffer::AllocateResponse(uint32_t dataCapacity) {
    return Allocate(sizeof(OperationResponse), dataCapacity);
}

uint32_t OperationBuffer::AllocateRequest(uint32_t dataCapacity) {
    return Allocate(sizeof(OperationRequest), dataCapacity);
}

void OperationBuffer::Clear() {
    if (bytes_ != nullptr) {
        std::memset(bytes_.get(), 0, size_);
    }
}

uint32_t LockedSession::Find(SessionHandle session) {
    hold_ = table_.Find(session);
    return hold_ ? VX_OK : VX_ERR_INVALID_ARGUMENT;
}

uint32_t LockedSession::Lock() {
    return AcquireSessionLock(table_, record(), lock_);
}

uint32_t LockedSession::Acquire(SessionHandle session) {
    const uint32_t found = Find(session);
    return found != VX_OK ? found : Lock();
}

uint32_t LockedSession::Exchange(const OperationRequest* request, uint32_t n,
                                 OperationResponse* response, uint32_t m, uint32_t* received) {
    return ExchangeOperation(record(), request, n, response, m, received, /*announce=*/false);
}

uint32_t LockedSession::WriteOwnRequest(const OperationRequest& request) {
    SessionRecord& session = record();
    if (session.channel == nullptr) {
        return VX_ERR_COMMUNICATION;
    }
    if (!EnsureRequestCapacity(session, kRequestMessageSize)) {
        return VX_ERR_NO_MEMORY;
    }
    WriteRequestMessage(session.requestBuffer.data(), &request, 0, 0);
    return VX_OK;
}

uint32_t LockedSession::TransactWithoutData(const OperationRequest& request, uint32_t timeout) {
    const uint32_t written = WriteOwnRequest(request);
    if (written != VX_OK) {
        return written;
    }
    uint8_t response[kResponseMessageSize] = {};
    uint32_t arrived = 0;
    const uint32_t transported = TransactOnChannel(*record().channel, record().requestBuffer.data(),
                                                   response, 0, nullptr, timeout, &arrived);
    if (transported != VX_OK) {
        return transported;
    }
    ResponseView view;
    const uint32_t parsed = ParseResponseMessage(response, arrived, view);
    return parsed != VX_OK ? parsed : view.result;
}

uint32_t LockedSession::TransactIntoResponseStream(const OperationRequest& request,
                                                   ResponseView& view) {
    StreamTable& stream = record().responseStream.table();
    if (!IsMemoryStream(&stream)) {
        return VX_ERR_COMMUNICATION;
    }
    const uint32_t written = WriteOwnRequest(request);
    if (written != VX_OK) {
        return written;
    }
    const uint32_t transported = TransactOnChannel(*record().channel, record().requestBuffer.data(),
                                                   nullptr, 0, &stream, kDefaultTimeout);
    if (transported != VX_OK) {
        return transported;
    }
    uint32_t length = 0;
    const uint8_t* message = nullptr;
    const uint32_t queried = QueryMemoryStream(&stream, &length, &message);
    if (queried != VX_OK) {
        return queried;
    }
    if (message == nullptr) {
        return VX_ERR_COMMUNICATION;
    }
    ResponseView parsed;
    const uint32_t result = ParseResponseMessage(message, length, parsed);
    if (result != VX_OK) {
        return result;
    }
    if (parsed.result != VX_OK) {
        return parsed.result;
    }
    view = parsed;
    return VX_OK;
}

uint32_t LockedSession::Release(uint32_t result) {
    FirstFailure outcome(result);
    outcome.AddRelease(lock_.Release());
    return outcome.value();
}

uint32_t RunSimple(SessionTable& table, SessionHandle session, const OperationRequest& request,
                   OperationResponse& response) {
    uint32_t received = 0;
    return DoOperation(table, session, &request, 0, &response, 0, &received,
                       /*lock=*/true);
}

uint32_t ReceiveBlock(LockedSession& held, const OperationRequest& request, void* buffer,
                      uint32_t capacity) {
    OperationBuffer response;
    const uint32_t allocated = response.AllocateResponse(capacity);
    if (allocated != VX_OK) {
        return allocated;
    }
    uint32_t received = 0;
    uint32_t result = held.Exchange(&request, 0, response.response(), capacity, &received);
    if (received > sizeof(OperationResponse)) {
        const uint32_t length = std::min<uint32_t>(received - sizeof(OperationResponse), capacity);
        std::memcpy(buffer, response.data(), length);
    } else if (result == VX_OK) {
        result = VX_ERR_COMMUNICATION;
    }
    return result;
}

uint32_t RunBlockIn(SessionTable& table, SessionHandle session, const OperationRequest& request,
                    void* buffer, uint32_t capacity) {
    LockedSession held(table);
    const uint32_t acquired = held.Acquire(session);
    if (acquired != VX_OK) {
        return acquired;
    }
    return held.Release(ReceiveBlock(held, request, buffer, capacity));
}

uint32_t RunDataIn(SessionTable& table, SessionHandle session, const OperationRequest& request,
                   const DataInOptions& options, IncomingDelivery deliver) {
    LockedSession held(table);
    const uint32_t acquired = held.Acquire(session);
    if (acquired != VX_OK) {
        return acquired;
    }
    // A session maximum below the size of the record asked for still lets the whole record in.
    const uint32_t capacity = std::max(
        options.capacity.value_or(held.snapshot().maxIncomingDataSize), options.recordSize);
    OperationBuffer buffer;
    FirstFailure result(buffer.AllocateResponse(capacity));
    if (!result.failed()) {
        uint32_t received = 0;
        result.Add(held.Exchange(&request, 0, buffer.response(), capacity, &received));
        if (!result.failed() && received < options.minimumReceived) {
            result.Add(VX_ERR_COMMUNICATION);
        }
        if (!result.failed()) {
            const uint32_t length =
                received > sizeof(OperationResponse)
                    ? std::min<uint32_t>(received - sizeof(OperationResponse), capacity)
                    : 0;
            result.Add(deliver(*buffer.response(), buffer.data(), length));
        }
    }
    return held.Release(result.value());
}

void CopyDataIntoRecord(void* record, uint32_t recordSize, const uint8_t* data, uint32_t length) {
    const uint32_t copied = std::min(recordSize, length);
    auto* bytes = static_cast<uint8_t*>(record);
    if (copied != 0) {
        std::memcpy(bytes, data, copied);
    }
    std::memset(bytes + copied, 0, recordSize - copied);
}

uint32_t RunDataOut(SessionTable& table, SessionHandle session, const OperationRequest& request,
                    const void* data, uint32_t length, OperationResponse& response) {
    LockedSession held(table);
    const uint32_t acquired = held.Acquire(session);
    if (acquired != VX_OK) {
        return acquired;
    }
    OperationBuffer buffer;
    FirstFailure result(
        buffer.AllocateRequest(std::max(held.snapshot().maxOutgoingDataSize, length)));
    if (!result.failed()) {
        std::memcpy(buffer.request(), &request, sizeof request);
        if (length != 0) {
            std::memcpy(buffer.data(), data, length);
        }
        OperationResponse answer{};
        uint32_t received = 0;
        result.Add(held.Exchange(buffer.request(), length, &answer, 0, &received));
        if (!result.failed()) {
            response = answer;
        }
    }
    return held.Release(result.value());
}

uint32_t RunChunkedRead(SessionTable& table, SessionHandle session, uint16_t code,
                        uint32_t objectHandle, uint32_t offset, uint32_t size,
                        const StreamTable& stream) {
    if (uint64_t{offset} + size > uint64_t{UINT32_MAX} + 1) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    LockedSession held(table);
    const uint32_t acquired = held.Acquire(session);
    if (acquired != VX_OK) {
        return acquired;
    }
    const uint32_t chunk = held.snapshot().maxIncomingDataSize;
    const bool canAbort = held.snapshot().canAbortTransfer != 0;
    OperationBuffer buffer;
    const uint32_t allocated = buffer.AllocateResponse(chunk);
    if (allocated != VX_OK) {
        return held.Release(allocated);
    }
    const uint32_t opened = StreamOpen(stream, kStreamModeWrite);
    if (opened != VX_OK) {
        return held.Release(opened);
    }

    FirstFailure result;
    uint32_t done = 0;
    uint32_t lastKind = CHUNK_ONLY;
    bool cancelled = false;
    uint32_t streamError = VX_OK;
    bool completed = true;
    // One pass at least: a size of 0 is one request of 0 bytes.
    // Every exchange that succeeds fills the whole response record and data area (zeros beyond
    // what arrived), so the buffer is not cleared before each chunk.
    do {
        uint32_t length = 0;
        if (done == 0) {
            lastKind = size > chunk ? CHUNK_FIRST : CHUNK_ONLY;
            length = size > chunk ? chunk : size;
        } else {
            lastKind = uint64_t{done} + chunk < size ? CHUNK_MIDDLE : CHUNK_LAST;
            length = lastKind == CHUNK_MIDDLE ? chunk : size - done;
        }
        const OperationRequest request =
            MakeOperationRequest(code, DATA_IN, {objectHandle, offset + done, length, lastKind});
        uint32_t received = 0;
        result.Add(held.Exchange(&request, 0, buffer.response(), chunk, &received));
        const uint32_t minimum = sizeof(OperationResponse) + (length != 0 ? 1 : 0);
        if (!result.failed() && received < minimum) {
            result.Add(VX_ERR_COMMUNICATION);
        }
        if (result.failed()) {
            completed = false;
            break;
        }
        // Never more than was asked for: what a device sends beyond the chunk is not the range.
        const uint32_t arrived = std::min(received - uint32_t{sizeof(OperationResponse)}, length);
        if (!cancelled) {
            uint32_t error = StreamWriteBlock(stream, buffer.data(), arrived);
            if (error == VX_OK && size != 0 && WantsChunkReports(stream)) {
                error = StreamProgress(stream, Percentage(done, size));
            }
            if (error != VX_OK) {
                streamError = error;
                cancelled = true;
                if (canAbort) {
                    done += arrived;
                    completed = false;
                    break;
                }
            }
        }
        done += arrived;
    } while (done < size);

    if (done < size && IsMidTransfer(lastKind)) {
        buffer.Clear();
        const OperationRequest closing =
            MakeOperationRequest(code, DATA_IN, {objectHandle, offset + done, 1, CHUNK_LAST});
        uint32_t received = 0;
        (void)held.Exchange(&closing, 0, buffer.response(), chunk, &received);
    }
    if (completed && !cancelled && WantsFinalReport(stream)) {
        result.Add(StreamProgress(stream, 100));
    }
    result.Add(StreamClose(stream));
    return held.Release(cancelled ? streamError : result.value());
}

uint32_t RunChunkedWrite(SessionTable& table, SessionHandle session, uint16_t wholeObjectCode,
                         uint32_t size, const StreamTable& stream, uint32_t mode) {
    const bool wholeObject = Low16(mode) == 1;
    LockedSession held(table);
    const uint32_t found = held.Find(session);
    if (found != VX_OK) {
        return found;
    }
    const uint32_t chunk = held.snapshot().maxOutgoingDataSize;
    if (wholeObject && size > chunk) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    const uint32_t locked = held.Lock();
    if (locked != VX_OK) {
        return locked;
    }
    OperationBuffer buffer;
    const uint32_t allocated = buffer.AllocateRequest(chunk);
    if (allocated != VX_OK) {
        return held.Release(allocated);
    }
    const uint32_t opened = StreamOpen(stream, kStreamModeRead);
    if (opened != VX_OK) {
        return held.Release(opened);
    }

    FirstFailure result;
    bool cancelled = false;
    uint32_t progressError = VX_OK;
    if (size == 0) {
        const OperationRequest empty =
            MakeOperationRequest(kChunkWriteCode, DATA_OUT, {1, 0, CHUNK_ONLY});
        OperationResponse response{};
        uint32_t received = 0;
        result.Add(held.Exchange(&empty, 0, &response, 0, &received));
        if (!result.failed() && WantsFinalReport(stream)) {
            result.Add(StreamProgress(stream, 100));
        }
    } else {
        uint32_t done = 0;
        uint32_t lastKind = CHUNK_ONLY;
        bool completed = true;
        while (done < size) {
            buffer.Clear();
            const uint32_t asked = std::min(size - done, chunk);
            uint32_t delivered = asked;
            const uint32_t read = StreamRead(stream, buffer.data(), delivered);
            if (read != VX_OK || delivered == 0) {
                result.Add(read != VX_OK ? read : VX_ERR_INVALID_ARGUMENT);
                completed = false;
                break;
            }
            // A stream that claims more than it was asked for delivered only what fits.
            delivered = std::min(delivered, asked);
            if (done == 0) {
                lastKind = delivered < size ? CHUNK_FIRST : CHUNK_ONLY;
            } else {
                lastKind = uint64_t{done} + delivered < size ? CHUNK_MIDDLE : CHUNK_LAST;
            }
            const OperationRequest request =
                wholeObject
                    ? MakeOperationRequest(wholeObjectCode, DATA_OUT, {delivered, 1})
                    : MakeOperationRequest(kChunkWriteCode, DATA_OUT, {done, delivered, lastKind});
            std::memcpy(buffer.request(), &request, sizeof request);
            OperationResponse response{};
            uint32_t received = 0;
            result.Add(held.Exchange(buffer.request(), delivered, &response, 0, &received));
            if (result.failed()) {
                completed = false;
                break;
            }
            if (!cancelled && WantsChunkReports(stream)) {
                const uint32_t error = StreamProgress(stream, Percentage(done, size));
                if (error != VX_OK) {
                    progressError = error;
                    cancelled = true;
                }
            }
            done += delivered;
        }
        if (done < size && IsMidTransfer(lastKind)) {
            const OperationRequest closing =
                MakeOperationRequest(kChunkWriteCode, DATA_OUT, {done + 1, 1, CHUNK_LAST});
            OperationResponse response{};
            uint32_t received = 0;
            (void)held.Exchange(&closing, 0, &response, 0, &received);
        }
        if (completed && !cancelled && WantsFinalReport(stream)) {
            result.Add(StreamProgress(stream, 100));
        }
    }
    result.Add(StreamClose(stream));
    return held.Release(cancelled ? progressError : result.value());
}

}  // namespace zv
