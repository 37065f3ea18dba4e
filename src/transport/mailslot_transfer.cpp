// Moving one message through a mailslot endpoint. On the NT family a message is one mailslot
// message. On the Windows 9x family it travels in chunks of at most kChunkSize bytes, and the
// reader sets the event beside its mailslot after every chunk before the writer sends the next.
#include <cstring>

#include "platform/errors.h"
#include "platform/os_family.h"
#include "platform/time.h"
#include "streams/result.h"
#include "transport/mailslot_channel.h"
#include "transport/tick_budget.h"
#include "zivodizu/stream_table.h"

namespace zv {
namespace {

bool NtFamily() {
    return platform::IsNtFamily(platform::GetOsFamily());
}

// Reads the next chunk without waiting in the system (the mailslots of the 9x paths have a read
// time-out of 0), sleeping 1 ms between tries until timeout has passed. 0 with *received set,
// 121 when nothing arrived in time, or the system's error.
platform::Error PollRead(platform::MailslotHandle handle, void* buffer, uint32_t capacity,
                         uint32_t* received, uint32_t timeout) {
    CTickBudget budget;
    budget.Start(timeout);
    for (;;) {
        uint32_t count = 0;
        const auto result = platform::ReadMailslotMessage(handle, buffer, capacity, &count);
        if (result == platform::kOk && count != 0) {
            *received = count;
            return platform::kOk;
        }
        if (result != platform::kOk && result != platform::kErrorSemTimeout) {
            return result;
        }
        platform::SleepMs(1);
        if (budget.Expired()) {
            return platform::kErrorSemTimeout;
        }
    }
}

void Acknowledge(platform::EventHandle event) {
    if (event != nullptr) {
        (void)platform::SetEventObject(event);
    }
}

// Takes the waiting message, whose size the mailslot reports, out of the way into line; *taken
// receives its length. 0 when it was consumed, 3 when line cannot hold it, 2 on another failure.
Result ConsumeWaiting(platform::MailslotHandle handle, LineBuffer& line, bool poll,
                      uint32_t timeout, uint32_t* taken) {
    uint32_t nextSize = 0;
    uint32_t count = 0;
    if (platform::GetMailslotState(handle, &nextSize, &count) != platform::kOk ||
        nextSize == platform::kMailslotNoMessage) {
        return VX_ERR_COMMUNICATION;
    }
    if (!line.Grow(nextSize)) {
        return VX_ERR_NO_MEMORY;
    }
    *taken = 0;
    const auto read =
        poll ? PollRead(handle, line.data(), line.capacity(), taken, timeout)
             : platform::ReadMailslotMessage(handle, line.data(), line.capacity(), taken);
    return read == platform::kOk ? VX_OK : VX_ERR_COMMUNICATION;
}

Result ReadFailure(platform::Error error, bool accessDeniedCloses) {
    if (error == platform::kErrorSemTimeout || error == platform::kErrorHandleEof ||
        (accessDeniedCloses && error == platform::kErrorAccessDenied)) {
        return VX_ERR_TIMEOUT_OR_CLOSED;
    }
    return VX_ERR_COMMUNICATION;
}

uint32_t LengthField(const uint8_t* bytes) {
    uint32_t length = 0;
    std::memcpy(&length, bytes, sizeof length);
    return length;
}

// The length field of a message whose first bytes are split over two pieces; 0 while fewer than
// four bytes are known.
uint32_t SplitLengthField(const uint8_t* first, uint32_t firstCount, const uint8_t* second,
                          uint32_t secondCount) {
    if (firstCount >= 4) {
        return LengthField(first);
    }
    if (firstCount + secondCount < 4) {
        return 0;
    }
    uint8_t head[4];
    std::memcpy(head, first, firstCount);
    std::memcpy(head + firstCount, second, 4 - firstCount);
    return LengthField(head);
}

// The Windows 9x family's read of a message that does not fit the caller's buffer, of which
// received bytes (expected in all, 0 while unknown) are already off the line: the rest is taken
// off chunk by chunk into line, each chunk acknowledged, so that the writer completes and the
// next read starts at the next message. 2, or 3 when the line buffer cannot be grown.
Result DrainRest(platform::MailslotHandle handle, LineBuffer& line, uint32_t received,
                 uint32_t expected, CTickBudget& budget, platform::EventHandle event) {
    if (!line.Grow(kChunkSize)) {
        return VX_ERR_NO_MEMORY;
    }
    while (expected != 0 && received < expected) {
        uint32_t count = 0;
        const auto result =
            PollRead(handle, line.data(), line.capacity(), &count, budget.Remaining());
        Acknowledge(event);
        if (result != platform::kOk) {
            break;
        }
        received += count;
    }
    return VX_ERR_COMMUNICATION;
}

// The sink of ReadMailslotToStream: every write shares one status; closing keeps its own.
class SinkSession {
  public:
    explicit SinkSession(StreamTable* sink) : sink_(sink) {}
    ~SinkSession() { (void)Close(); }
    SinkSession(const SinkSession&) = delete;
    SinkSession& operator=(const SinkSession&) = delete;

    [[nodiscard]] bool Open() {
        uint32_t error = 0;
        sink_->open(sink_->context, kStreamModeWrite, &error);
        open_ = error == 0;
        return open_;
    }
    // Every write shares one status; once a write has failed, the delivery has failed.
    void Write(const uint8_t* bytes, uint32_t length) {
        uint32_t done = length;
        sink_->write(sink_->context, bytes, &done, &writeStatus_);
        writeFailed_ = writeFailed_ || writeStatus_ != 0;
    }
    [[nodiscard]] uint32_t Close() {
        if (open_) {
            open_ = false;
            sink_->close(sink_->context, &closeStatus_);
        }
        return closeStatus_;
    }
    // The outcome of a delivery: 2 after a failed write, else the close status.
    [[nodiscard]] Result Finish() {
        const uint32_t closed = Close();
        return writeFailed_ ? VX_ERR_COMMUNICATION : Result(closed);
    }
    // A failure: the sink is closed, the failure stands whatever the close says.
    [[nodiscard]] Result Fail(Result result) {
        (void)Close();
        return result;
    }

  private:
    StreamTable* sink_;
    bool open_ = false;
    uint32_t writeStatus_ = 0;
    bool writeFailed_ = false;
    uint32_t closeStatus_ = 0;
};

// The NT family's stream read: the message is one mailslot message, read into the line buffer
// (grown to its size when it is larger than the stream read size) and written to the sink whole.
Result ReadWholeMessage(platform::MailslotHandle handle, LineBuffer& line, SinkSession& session,
                        uint32_t budgetMs) {
    if (!line.Grow(kStreamReadSize)) {
        return session.Fail(VX_ERR_NO_MEMORY);
    }
    if (platform::SetMailslotReadTimeout(handle, budgetMs) != platform::kOk) {
        return session.Fail(VX_ERR_COMMUNICATION);
    }
    uint32_t received = 0;
    const auto result =
        platform::ReadMailslotMessage(handle, line.data(), kStreamReadSize, &received);
    if (result == platform::kErrorInsufficientBuffer) {
        uint32_t nextSize = 0;
        uint32_t count = 0;
        if (platform::GetMailslotState(handle, &nextSize, &count) != platform::kOk ||
            nextSize == platform::kMailslotNoMessage) {
            return session.Fail(VX_ERR_COMMUNICATION);
        }
        if (!line.Grow(nextSize)) {
            return session.Fail(VX_ERR_NO_MEMORY);
        }
        if (platform::ReadMailslotMessage(handle, line.data(), line.capacity(), &received) !=
            platform::kOk) {
            return session.Fail(VX_ERR_COMMUNICATION);
        }
    } else if (result != platform::kOk) {
        return session.Fail(ReadFailure(result, false));
    }
    session.Write(line.data(), received);
    return session.Finish();
}

// The Windows 9x family's stream read: the message arrives in chunks (each acknowledged through
// event) into a line buffer of room bytes, which is handed to the sink whenever it is full, until
// the message's length field is reached.
Result ReadChunkedMessage(platform::MailslotHandle handle, LineBuffer& line, SinkSession& session,
                          uint32_t budgetMs, uint32_t room, platform::EventHandle event) {
    if (!line.Grow(room)) {
        return session.Fail(VX_ERR_NO_MEMORY);
    }
    uint8_t* bytes = line.data();
    CTickBudget budget;
    budget.Start(budgetMs);
    uint32_t received = 0;
    uint32_t delivered = 0;
    uint32_t expected = 0;
    for (;;) {
        const uint32_t offset = received - delivered;
        uint32_t count = 0;
        const auto result =
            PollRead(handle, bytes + offset, room - offset, &count, budget.Remaining());
        if (result == platform::kErrorInsufficientBuffer) {
            if (offset == 0) {
                // A chunk larger than the whole buffer breaks the protocol: take it out of the
                // way so that the line stays usable, and fail.
                uint32_t taken = 0;
                const auto consumed =
                    ConsumeWaiting(handle, line, true, budget.Remaining(), &taken);
                Acknowledge(event);
                return session.Fail(consumed == VX_ERR_NO_MEMORY ? VX_ERR_NO_MEMORY
                                                                 : VX_ERR_COMMUNICATION);
            }
            // A failed write is reported once the whole message has been taken off the line, so
            // that its rest is not read as the next message.
            session.Write(bytes, offset);
            delivered = received;
            continue;
        }
        Acknowledge(event);
        if (result != platform::kOk) {
            return session.Fail(ReadFailure(result, true));
        }
        if (received == 0 && count == 1) {
            if (bytes[0] == kCloseByte) {
                return session.Fail(VX_ERR_TIMEOUT_OR_CLOSED);
            }
            continue;
        }
        received += count;
        if (expected == 0 && delivered == 0 && received >= 4) {
            expected = LengthField(bytes);
        }
        if (expected != 0 && received >= expected) {
            session.Write(bytes, received - delivered);
            return session.Finish();
        }
    }
}

// One message of the NT family, read or lent by take(&received): a one-byte message before it
// is passed over, and a message beyond the capacity is consumed whole (2).
template <typename Take>
Result TakeNtMessage(platform::MailslotHandle handle, LineBuffer& line, uint32_t timeoutMs,
                     uint32_t* size, Take take) {
    if (platform::SetMailslotReadTimeout(handle, timeoutMs) != platform::kOk) {
        return VX_ERR_COMMUNICATION;
    }
    uint32_t received = 0;
    auto result = take(&received);
    if (result == platform::kOk && received == 1) {
        result = take(&received);
    }
    if (result == platform::kOk) {
        *size = received;
        return VX_OK;
    }
    if (result == platform::kErrorInsufficientBuffer) {
        uint32_t taken = 0;
        const auto consumed = ConsumeWaiting(handle, line, false, 0, &taken);
        return consumed == VX_ERR_NO_MEMORY ? VX_ERR_NO_MEMORY : VX_ERR_COMMUNICATION;
    }
    return ReadFailure(result, false);
}

}  // namespace

Result CMailslotChannel::WriteMailslot(platform::MailslotHandle handle, const void* message,
                                       uint32_t* size, platform::EventHandle event) {
    if (handle == nullptr || size == nullptr || (message == nullptr && *size != 0)) {
        return VX_ERR_COMMUNICATION;
    }
    if (NtFamily()) {
        uint32_t written = 0;
        const auto result = platform::WriteMailslotMessage(handle, message, *size, &written);
        *size = written;
        return result == platform::kOk ? VX_OK : VX_ERR_COMMUNICATION;
    }
    const uint32_t total = *size;
    *size = 0;
    const auto* bytes = static_cast<const uint8_t*>(message);
    while (*size < total) {
        if (event == nullptr || platform::ResetEventObject(event) != platform::kOk) {
            return VX_ERR_COMMUNICATION;
        }
        const uint32_t chunk = total - *size < kChunkSize ? total - *size : kChunkSize;
        uint32_t written = 0;
        if (platform::WriteMailslotMessage(handle, bytes + *size, chunk, &written) !=
            platform::kOk) {
            return VX_ERR_COMMUNICATION;
        }
        *size += written;
        if (platform::WaitEvent(event, defaultTimeout_) != platform::WaitResult::kSignaled) {
            return VX_ERR_COMMUNICATION;
        }
    }
    return VX_OK;
}

Result CMailslotChannel::ReadMailslot(platform::MailslotHandle handle, LineBuffer& line,
                                      void* buffer, uint32_t* size, uint32_t timeout,
                                      platform::EventHandle event) {
    if (handle == nullptr || size == nullptr || (buffer == nullptr && *size != 0)) {
        return VX_ERR_COMMUNICATION;
    }
    const uint32_t capacity = *size;
    const uint32_t budgetMs = ResolveTimeout(timeout);
    if (NtFamily()) {
        return TakeNtMessage(handle, line, budgetMs, size, [&](uint32_t* received) {
            return platform::ReadMailslotMessage(handle, buffer, capacity, received);
        });
    }
    if (capacity == 0) {
        return VX_ERR_COMMUNICATION;
    }
    auto* bytes = static_cast<uint8_t*>(buffer);
    CTickBudget budget;
    budget.Start(budgetMs);
    uint32_t received = 0;
    uint32_t expected = 0;
    while (received < capacity) {
        uint32_t count = 0;
        const auto result =
            PollRead(handle, bytes + received, capacity - received, &count, budget.Remaining());
        if (result == platform::kErrorInsufficientBuffer) {
            // The chunk that does not fit is taken into the line buffer, then the rest of the
            // message after it.
            uint32_t taken = 0;
            const auto consumed = ConsumeWaiting(handle, line, true, budget.Remaining(), &taken);
            Acknowledge(event);
            if (consumed != VX_OK) {
                return consumed == VX_ERR_NO_MEMORY ? VX_ERR_NO_MEMORY : VX_ERR_COMMUNICATION;
            }
            if (expected == 0) {
                expected = SplitLengthField(bytes, received, line.data(), taken);
            }
            return DrainRest(handle, line, received + taken, expected, budget, event);
        }
        Acknowledge(event);
        if (result != platform::kOk) {
            return ReadFailure(result, true);
        }
        if (received == 0 && count == 1) {
            if (bytes[0] == kCloseByte) {
                return VX_ERR_TIMEOUT_OR_CLOSED;
            }
            continue;
        }
        received += count;
        if (expected == 0 && received >= 4) {
            expected = LengthField(bytes);
        }
        if (expected != 0 && received >= expected) {
            *size = received;
            return VX_OK;
        }
    }
    return DrainRest(handle, line, received, expected, budget, event);
}

Result CMailslotChannel::LendMailslot(platform::MailslotHandle handle, LineBuffer& line,
                                      uint8_t* buffer, uint32_t* size, const uint8_t** message,
                                      uint32_t timeout, platform::EventHandle event) {
    if (message == nullptr) {
        return VX_ERR_COMMUNICATION;
    }
    *message = buffer;
    if (!NtFamily()) {
        return ReadMailslot(handle, line, buffer, size, timeout, event);
    }
    if (handle == nullptr || size == nullptr) {
        return VX_ERR_COMMUNICATION;
    }
    const uint32_t capacity = *size;
    const uint8_t* view = nullptr;
    const Result result =
        TakeNtMessage(handle, line, ResolveTimeout(timeout), size, [&](uint32_t* received) {
            return platform::LendMailslotMessage(handle, capacity, &view, received);
        });
    if (result == VX_OK) {
        *message = view;
    }
    return result;
}

Result CMailslotChannel::ReadMailslotToStream(platform::MailslotHandle handle, LineBuffer& line,
                                              StreamTable* sink, uint32_t timeout,
                                              platform::EventHandle event) {
    if (handle == nullptr) {
        return VX_ERR_COMMUNICATION;
    }
    if (sink == nullptr || sink->open == nullptr || sink->write == nullptr ||
        sink->close == nullptr) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    SinkSession session(sink);
    if (!session.Open()) {
        return VX_ERR_COMMUNICATION;
    }
    const uint32_t budgetMs = ResolveTimeout(timeout);
    return NtFamily()
               ? ReadWholeMessage(handle, line, session, budgetMs)
               : ReadChunkedMessage(handle, line, session, budgetMs, receiveBufferSize_, event);
}

}  // namespace zv
