/*
 * Carries protocol messages through mailslots and measures how large a message they can take. On
 * the NT family one message is one mailslot message. On Windows 9x the writer cuts it into chunks,
 * and an event beside the mailslot paces them: the writer resets it, writes a chunk and waits, and
 * the reader sets it after each read attempt. The reader then joins chunks until the length field
 * at the front is satisfied. A message handed out by the reader lies in the reader's own buffers,
 * so it must be used before the next Receive.
 */
#include "mailslot/transfer.h"

#include <algorithm>

#include "mailslot/names.h"
#include "platform/errors.h"
#include "platform/time.h"

namespace zv::server {
namespace {

constexpr size_t kInitialBuffer = 64 * 1024;
// Read failures in a row after which the mailslot counts as failed.
constexpr uint32_t kFailureLimit = 100;
// How often a writer waiting for an acknowledgement looks whether it is to give up.
constexpr uint32_t kCancelCheckMs = 50;
// The smallest message of the protocol: a length and a type byte.
constexpr uint32_t kSmallestMessage = 5;

// Reads the length little-endian, whatever the machine's byte order: 10 01 00 00 in hex gives 272.
// The caller must have four bytes at hand.
uint32_t PeekLength(const std::vector<uint8_t>& bytes) {
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

// Milliseconds left of a budget that started at start.
uint32_t Remaining(uint32_t start, uint32_t budget) {
    // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ms.
    const uint32_t elapsed = platform::TickCount() - start;
    return elapsed >= budget ? 0 : budget - elapsed;
}

}  // namespace

// The event is made before the mailslot, because a writer opens the mailslot first and then
// expects the event to be there.
platform::Error MailslotReader::Create(const std::string& name, bool win9x) {
    win9x_ = win9x;
    if (win9x_) {
        platform::EventHandle event = nullptr;
        bool existed = false;
        const auto error = platform::CreateEventObject(
            MakeEventName(name), platform::EventReset::kManual, false, &event, &existed);
        if (error != platform::kOk) {
            return error;
        }
        event_.Reset(event);
        // An event that already existed belongs to another user of this name, so only our handle
        // to it is dropped and the name counts as taken.
        if (existed) {
            event_.Reset();
            return platform::kErrorAlreadyExists;
        }
    }
    platform::MailslotHandle mailslot = nullptr;
    const auto error = platform::CreateMailslotReader(name, 0, nullptr, &mailslot);
    if (error != platform::kOk) {
        event_.Reset();
        return error;
    }
    mailslot_.Reset(mailslot);
    // Matches the zero time-out the mailslot was just created with; ReadOne trusts this value when
    // it decides whether to set a new one.
    readTimeout_ = 0;
    buffer_.resize(kInitialBuffer);
    return platform::kOk;
}

platform::Error MailslotReader::ReadOne(uint32_t timeoutMs, uint32_t& received) {
    if (timeoutMs != readTimeout_) {
        const auto error = platform::SetMailslotReadTimeout(mailslot_.Get(), timeoutMs);
        if (error != platform::kOk) {
            return error;
        }
        // Remembered only after the system accepted it, so a failed change is tried again on the
        // next read.
        readTimeout_ = timeoutMs;
    }
    for (;;) {
        const auto error = platform::ReadMailslotMessage(
            mailslot_.Get(), buffer_.data(), static_cast<uint32_t>(buffer_.size()), &received);
        if (error != platform::kErrorInsufficientBuffer) {
            return error;
        }
        // The message stays queued: make room for it and read it again.
        uint32_t next = 0;
        uint32_t count = 0;
        if (platform::GetMailslotState(mailslot_.Get(), &next, &count) != platform::kOk ||
            next == platform::kMailslotNoMessage) {
            return platform::kErrorInsufficientBuffer;
        }
        // Grows to the waiting message's size and never shrinks: a message of 100000 bytes turns
        // the initial 65536 into 100000, and later reads keep that room.
        buffer_.resize(std::max<size_t>(next, buffer_.size()));
    }
}

void MailslotReader::Acknowledge() {
    if (event_) {
        static_cast<void>(platform::SetEventObject(event_.Get()));
    }
}

MailslotReader::Status MailslotReader::Receive(std::span<const uint8_t>& message,
                                               uint32_t timeoutMs) {
    message = {};
    const uint32_t start = platform::TickCount();
    for (;;) {
        uint32_t received = 0;
        // Each pass gets only what is left of the budget, so probes, failed reads and partial
        // messages cannot stretch the wait beyond timeoutMs. With a budget of 0 the read just
        // polls.
        const auto error = ReadOne(Remaining(start, timeoutMs), received);
        if (win9x_) {
            // Also after a failure, so that a writer waiting for its chunk is released.
            Acknowledge();
        }
        if (error == platform::kErrorSemTimeout) {
            return Status::kTimeout;
        }
        if (error == platform::kErrorHandleEof) {
            return Status::kClosed;
        }
        if (error != platform::kOk) {
            // Some systems fail the read of an empty message; only a failure that persists is
            // the mailslot's.
            if (++failures_ >= kFailureLimit) {
                return Status::kFailed;
            }
            platform::SleepMs(1);
            continue;
        }
        failures_ = 0;
        const std::span<const uint8_t> chunk(buffer_.data(), received);
        // A single byte is a signal only between messages. While a message is being joined it may
        // be the last chunk, as when the message is one byte longer than a chunk, and must be
        // appended.
        if (partial_.empty() && received == 1) {
            if (chunk[0] == kCloseByte) {
                return Status::kClosed;
            }
            continue;  // a probe
        }
        // The chunk is already the whole message here; the span points into buffer_, which the
        // next read overwrites.
        if (!win9x_) {
            message = chunk;
            return Status::kMessage;
        }
        partial_.insert(partial_.end(), chunk.begin(), chunk.end());
        // The length field itself may still be incomplete, and PeekLength needs all four bytes.
        // What has arrived stays in partial_, also across a time-out, and the next Receive goes on
        // from there.
        if (partial_.size() < 4) {
            continue;
        }
        const uint32_t expected = PeekLength(partial_);
        // The length counts its own four bytes, since it is compared with everything joined so
        // far: with 300 expected and 200 present the loop reads on.
        if (expected < kSmallestMessage || partial_.size() >= expected) {
            // A whole message, or bytes whose length field cannot frame one: the caller judges.
            whole_.swap(partial_);
            // After the swap partial_ holds the previous message's bytes; clearing them lets the
            // next message start empty while reusing the storage.
            partial_.clear();
            message = whole_;
            return Status::kMessage;
        }
    }
}

void MailslotReader::Wake() {
    if (mailslot_) {
        static_cast<void>(platform::WakeMailslotReader(mailslot_.Get()));
    }
}

// Gives 0 for an empty mailslot, one not created and a failed query alike.
uint32_t MailslotReader::Waiting() const {
    uint32_t next = 0;
    uint32_t count = 0;
    if (!mailslot_ || platform::GetMailslotState(mailslot_.Get(), &next, &count) != platform::kOk) {
        return 0;
    }
    return count;
}

// Reports each failure as file not found, whatever the system's reason. The mailslot is stored
// last, so a failed call leaves mailslot_ as it was.
platform::Error MailslotWriter::Open(const std::string& name, bool win9x) {
    win9x_ = win9x;
    platform::MailslotHandle mailslot = nullptr;
    if (platform::OpenMailslotWriter(name, &mailslot) != platform::kOk) {
        return platform::kErrorFileNotFound;
    }
    // Owned from here on, so the handle is closed if the event cannot be opened.
    platform::Mailslot opened(mailslot);
    if (win9x_) {
        platform::EventHandle event = nullptr;
        if (platform::OpenEventByName(MakeEventName(name), &event) != platform::kOk) {
            return platform::kErrorFileNotFound;
        }
        event_.Reset(event);
    }
    mailslot_ = std::move(opened);
    return platform::kOk;
}

// Waits in slices of at most 50 ms so that cancel is noticed soon. With 120 ms the slices are
// about 50, 50 and 20; the last one, having no more than a slice left, ends the wait.
bool MailslotWriter::AwaitAcknowledgement(uint32_t timeoutMs, const std::atomic<bool>& cancel) {
    const uint32_t start = platform::TickCount();
    for (;;) {
        const uint32_t left = Remaining(start, timeoutMs);
        const platform::WaitResult result =
            platform::WaitEvent(event_.Get(), std::min(left, kCancelCheckMs));
        if (result == platform::WaitResult::kSignaled) {
            return true;
        }
        if (result != platform::WaitResult::kTimeout || left <= kCancelCheckMs || cancel) {
            return false;
        }
    }
}

void MailslotWriter::Close() {
    mailslot_.Reset();
    event_.Reset();
}

bool MailslotWriter::Send(std::span<const uint8_t> message, uint32_t ackTimeoutMs,
                          const std::atomic<bool>& cancel) {
    if (!mailslot_) {
        return false;
    }
    if (!win9x_) {
        uint32_t written = 0;
        return platform::WriteMailslotMessage(mailslot_.Get(), message.data(),
                                              static_cast<uint32_t>(message.size()),
                                              &written) == platform::kOk &&
               written == message.size();
    }
    // An empty message writes nothing and succeeds.
    while (!message.empty()) {
        const auto chunk = message.first(std::min<size_t>(message.size(), kChunkSize));
        uint32_t written = 0;
        // The event is manual-reset and may still be set from an earlier read, so it is cleared
        // first. Clearing it after the write could erase the reader's answer to this very chunk.
        if (platform::ResetEventObject(event_.Get()) != platform::kOk ||
            platform::WriteMailslotMessage(mailslot_.Get(), chunk.data(),
                                           static_cast<uint32_t>(chunk.size()),
                                           &written) != platform::kOk ||
            written != chunk.size() || !AwaitAcknowledgement(ackTimeoutMs, cancel)) {
            return false;
        }
        message = message.subspan(chunk.size());
    }
    return true;
}

// Reserves space in the mailslot for the caller to fill, and SendRoom then posts it. An empty span
// means no space was reserved, which is so for the chunked Windows 9x transfer. The size check
// keeps the cast from cutting a size above 32 bits.
std::span<uint8_t> MailslotWriter::Room(size_t size) {
    void* view = nullptr;
    if (win9x_ || !mailslot_ || size > UINT32_MAX ||
        platform::ReserveMailslotMessage(mailslot_.Get(), static_cast<uint32_t>(size), &view) !=
            platform::kOk) {
        return {};
    }
    return {static_cast<uint8_t*>(view), size};
}

bool MailslotWriter::SendRoom(size_t size) {
    uint32_t written = 0;
    return mailslot_ && size <= UINT32_MAX &&
           platform::PostMailslotMessage(mailslot_.Get(), static_cast<uint32_t>(size), &written) ==
               platform::kOk &&
           written == size;
}

bool MailslotWriter::ReaderPresent() {
    return mailslot_ && platform::CheckMailslotReader(mailslot_.Get()) == platform::kOk;
}

// Receive takes this byte as the end when it arrives between messages. No acknowledgement is
// awaited and the result is dropped, so closing does not wait for a reader's answer.
void MailslotWriter::SendCloseByte() {
    if (mailslot_) {
        uint32_t written = 0;
        static_cast<void>(
            platform::WriteMailslotMessage(mailslot_.Get(), &kCloseByte, 1, &written));
    }
}

bool MailslotExists(const std::string& name) {
    platform::MailslotHandle mailslot = nullptr;
    const auto error = platform::OpenMailslotWriter(name, &mailslot);
    if (error == platform::kOk) {
        platform::CloseMailslot(mailslot);
    }
    // Another failure (Win32: a sharing violation with this server's own writer) means that
    // the mailslot is there.
    return error != platform::kErrorFileNotFound;
}

namespace {

// Whether a message of size bytes passes whole through the probe's mailslot; nothing of it stays.
bool CarriesWhole(platform::MailslotHandle reader, platform::MailslotHandle writer,
                  std::vector<uint8_t>& bytes, uint32_t size) {
    uint32_t written = 0;
    const bool sent =
        platform::WriteMailslotMessage(writer, bytes.data(), size, &written) == platform::kOk &&
        written == size;
    bool whole = false;
    uint32_t received = 0;
    // Reads until nothing is left, so that a leftover cannot be counted for the next size tried.
    // The mailslot's zero read time-out ends the loop without waiting.
    while (platform::ReadMailslotMessage(reader, bytes.data(), static_cast<uint32_t>(bytes.size()),
                                         &received) == platform::kOk) {
        // Only an exact size counts; a message that was cut short is read and discarded.
        whole = whole || (sent && received == size);
    }
    return whole;
}

}  // namespace

// Returns the largest size up to wanted that passes whole, or 0 when the mailslot cannot be set up
// or no size passes.
uint32_t ProbeMessageCap(const std::string& name, uint32_t wanted) {
    platform::MailslotHandle raw = nullptr;
    if (platform::CreateMailslotReader(name, 0, nullptr, &raw) != platform::kOk) {
        return 0;
    }
    const platform::Mailslot reader(raw);
    if (platform::OpenMailslotWriter(name, &raw) != platform::kOk) {
        return 0;
    }
    const platform::Mailslot writer(raw);
    // One spare byte, so that a platform that cuts a message to the reader's room shows it.
    std::vector<uint8_t> bytes(static_cast<size_t>(wanted) + 1, 0);
    // Trying the full size first spares the search when there is no lower limit.
    if (CarriesWhole(reader.Get(), writer.Get(), bytes, wanted)) {
        return wanted;
    }
    uint32_t passes = 0;  // the largest size known to pass
    uint32_t fails = wanted;
    // Halves the gap between a size that passed and one that failed until they are neighbours.
    // With wanted 10 and a limit of 6, it tries 5 (passes), 7 (fails) and 6 (passes), then returns
    // 6. This relies on larger sizes failing once one fails.
    while (fails - passes > 1) {
        const uint32_t middle = passes + (fails - passes) / 2;
        (CarriesWhole(reader.Get(), writer.Get(), bytes, middle) ? passes : fails) = middle;
    }
    return passes;
}

}  // namespace zv::server
