/*
 * Free helpers lay out messages byte by byte, low byte first, and the classes move them.
 * RawControl shares five 32-bit slots with the server under a named mutex, while a RawLine pairs a
 * RawReader on the client's mailslot with a RawWriter on the server's. With win9x set, a named
 * event acts as the acknowledgement: the writer resets it, sends a chunk and waits, and the reader
 * sets it after taking each chunk. The open calls must succeed before anything is read or sent.
 */
#include "raw_client.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "platform/errors.h"
#include "platform/time.h"

namespace zv::server_test {
namespace {

constexpr uint32_t kChunk = 4092;
constexpr uint32_t kAckWaitMs = 1000;

}  // namespace

// A read past the end gives 0, just as four zero bytes would, so a caller that must tell them
// apart checks the size first. The bytes 11 01 00 00 give 0x111, which is 273.
uint32_t U32At(const Bytes& bytes, size_t offset) {
    if (offset + 4 > bytes.size()) {
        return 0;
    }
    // Each byte is widened to unsigned before the shift; as a plain int, a top byte of 0x80 or
    // more would run into the sign bit.
    return static_cast<uint32_t>(bytes[offset]) | (static_cast<uint32_t>(bytes[offset + 1]) << 8) |
           (static_cast<uint32_t>(bytes[offset + 2]) << 16) |
           (static_cast<uint32_t>(bytes[offset + 3]) << 24);
}

uint16_t U16At(const Bytes& bytes, size_t offset) {
    if (offset + 2 > bytes.size()) {
        return 0;
    }
    return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

// There is no bounds check: the vector must already hold offset + 4 bytes.
void PutU32(Bytes& bytes, size_t offset, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

std::string MailslotName(uint32_t id, uint32_t kind) {
    char text[32];
    // The id is printed as signed in at least ten characters, so 0xFFFFFFFF becomes "-000000001"
    // and, with kind 0, the name "-0000000.010".
    std::snprintf(text, sizeof text, "%010d", static_cast<int32_t>(id));
    std::string name(text);
    return name.substr(0, 8) + "." + name.substr(8) + std::to_string(kind);
}

Bytes HandshakeMessage(const std::string& name, uint32_t lineId, uint32_t version) {
    Bytes message(273, 0);
    PutU32(message, 0, 273);
    message[4] = 3;
    PutU32(message, 5, version);
    // The name field covers bytes 9 to 264. Copying at most 255 bytes leaves byte 264 zero, so
    // even a cut name stays terminated before the line id at 265.
    std::memcpy(message.data() + 9, name.data(), std::min<size_t>(name.size(), 255));
    PutU32(message, 265, lineId);
    return message;
}

Bytes RequestMessage(uint16_t operationCode, const Bytes& data, uint32_t numParameters,
                     uint32_t dataPhase) {
    Bytes message(47, 0);
    // The length counts the 47-byte header too, so a request with 256 data bytes announces 303.
    PutU32(message, 0, static_cast<uint32_t>(47 + data.size()));
    message[9] = static_cast<uint8_t>(operationCode);
    message[10] = static_cast<uint8_t>(operationCode >> 8);
    PutU32(message, 39, numParameters);
    PutU32(message, 43, dataPhase);
    message.insert(message.end(), data.begin(), data.end());
    return message;
}

Bytes LineRequest(uint8_t which) {
    return {6, 0, 0, 0, 4, which};
}

bool RawControl::Open(const std::string& blockName, const std::string& mutexName) {
    platform::SharedMemoryHandle block = nullptr;
    bool existed = false;
    if (platform::CreateSharedMemory(blockName, 20, &block, &existed) != platform::kOk) {
        return false;
    }
    // The member takes the handle before the next step can fail, so after an early return Close
    // still has it to release.
    block_.Reset(block);
    void* view = nullptr;
    if (platform::MapSharedView(block, platform::MapAccess::kReadWrite, 20, &view) !=
        platform::kOk) {
        return false;
    }
    view_ = platform::SharedView(view, 20);
    platform::MutexHandle mutex = nullptr;
    if (platform::CreateMutexObject(mutexName, &mutex) != platform::kOk) {
        return false;
    }
    mutex_.Reset(mutex);
    // Only a new block is initialised; in an existing one these writes would wipe what the other
    // side has published. They come last because Write needs both the view and the mutex.
    if (!existed) {
        Write(kCreatorKind, 1);
        Write(kServerPort, 0);
        Write(kServerMailslotId, 0);
        Write(kLineIdAnswer, 0);
    }
    return true;
}

// The slot must be below 5, since the view is 20 bytes long and each slot takes four.
uint32_t RawControl::Read(uint32_t slot) {
    uint32_t value = 0;
    const platform::WaitResult held = platform::WaitMutex(mutex_.Get(), platform::kInfinite);
    std::memcpy(&value, static_cast<const uint8_t*>(view_.Get()) + 4 * slot, 4);
    // An abandoned mutex also belongs to the waiter, so it is released like a signaled one;
    // otherwise the other side would block.
    if (held == platform::WaitResult::kSignaled || held == platform::WaitResult::kAbandoned) {
        static_cast<void>(platform::ReleaseMutexObject(mutex_.Get()));
    }
    return value;
}

void RawControl::Write(uint32_t slot, uint32_t value) {
    const platform::WaitResult held = platform::WaitMutex(mutex_.Get(), platform::kInfinite);
    std::memcpy(static_cast<uint8_t*>(view_.Get()) + 4 * slot, &value, 4);
    static_cast<void>(platform::FlushSharedView(view_.Get(), 20));
    if (held == platform::WaitResult::kSignaled || held == platform::WaitResult::kAbandoned) {
        static_cast<void>(platform::ReleaseMutexObject(mutex_.Get()));
    }
}

// The result may still fail pred after a timeout, so callers test it again. The slot is read
// before the clock is checked, so even a timeout of 0 reads once. Unsigned subtraction survives
// the tick counter's wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
uint32_t RawControl::WaitFor(uint32_t slot, const std::function<bool(uint32_t)>& pred,
                             uint32_t timeoutMs) {
    const uint32_t start = platform::TickCount();
    for (;;) {
        const uint32_t value = Read(slot);
        if (pred(value) || platform::TickCount() - start >= timeoutMs) {
            return value;
        }
        platform::SleepMs(1);
    }
}

void RawControl::Close() {
    view_.Reset();
    block_.Reset();
    mutex_.Reset();
}

bool RawWriter::Open(const std::string& name, bool win9x) {
    win9x_ = win9x;
    platform::MailslotHandle mailslot = nullptr;
    if (platform::OpenMailslotWriter(name, &mailslot) != platform::kOk) {
        return false;
    }
    mailslot_.Reset(mailslot);
    if (!win9x_) {
        return true;
    }
    // The probe goes out through SendRaw because the event is not open yet and Send would wait on
    // it.
    const uint8_t probe = 0x00;
    if (!SendRaw({probe})) {
        return false;
    }
    platform::EventHandle event = nullptr;
    if (platform::OpenEventByName(name + "_EVENT", &event) != platform::kOk) {
        return false;
    }
    event_.Reset(event);
    return true;
}

bool RawWriter::SendRaw(const Bytes& bytes) {
    uint32_t written = 0;
    return platform::WriteMailslotMessage(mailslot_.Get(), bytes.data(),
                                          static_cast<uint32_t>(bytes.size()),
                                          &written) == platform::kOk &&
           written == bytes.size();
}

bool RawWriter::Send(const Bytes& message) {
    if (!win9x_) {
        return SendRaw(message);
    }
    // After a failure the list holds just the acknowledged chunks. A message of 10000 bytes gives
    // 4092, 4092 and 1816.
    chunks_.clear();
    for (size_t offset = 0; offset < message.size(); offset += kChunk) {
        const size_t size = std::min<size_t>(kChunk, message.size() - offset);
        // The reset must precede the write: done afterwards, it could erase a quick
        // acknowledgement and the wait would time out.
        if (platform::ResetEventObject(event_.Get()) != platform::kOk ||
            !SendRaw(Bytes(message.begin() + static_cast<std::ptrdiff_t>(offset),
                           message.begin() + static_cast<std::ptrdiff_t>(offset + size))) ||
            platform::WaitEvent(event_.Get(), kAckWaitMs) != platform::WaitResult::kSignaled) {
            return false;
        }
        chunks_.push_back(static_cast<uint32_t>(size));
    }
    return true;
}

void RawWriter::Close() {
    mailslot_.Reset();
    event_.Reset();
}

bool RawReader::Create(const std::string& name, bool win9x) {
    win9x_ = win9x;
    if (win9x_) {
        // The event is created before the mailslot, so a writer that finds the mailslot can also
        // open the event. Being manual-reset, it stays set until the writer resets it.
        platform::EventHandle event = nullptr;
        if (platform::CreateEventObject(name + "_EVENT", platform::EventReset::kManual, false,
                                        &event) != platform::kOk) {
            return false;
        }
        event_.Reset(event);
    }
    platform::MailslotHandle mailslot = nullptr;
    if (platform::CreateMailslotReader(name, 0, nullptr, &mailslot) != platform::kOk) {
        return false;
    }
    mailslot_.Reset(mailslot);
    return true;
}

bool RawReader::Receive(Bytes& message, uint32_t timeoutMs) {
    message.clear();
    const uint32_t start = platform::TickCount();
    Bytes chunk(1 << 20);
    for (;;) {
        // The timeout covers the whole message, not each chunk: with 3000 ms allowed and 1200
        // spent, the next read may wait 1800.
        const uint32_t elapsed = platform::TickCount() - start;
        if (elapsed >= timeoutMs || platform::SetMailslotReadTimeout(
                                        mailslot_.Get(), timeoutMs - elapsed) != platform::kOk) {
            return false;
        }
        uint32_t received = 0;
        if (platform::ReadMailslotMessage(mailslot_.Get(), chunk.data(),
                                          static_cast<uint32_t>(chunk.size()),
                                          &received) != platform::kOk) {
            return false;
        }
        if (event_) {
            static_cast<void>(platform::SetEventObject(event_.Get()));
        }
        message.insert(message.end(), chunk.begin(), chunk.begin() + received);
        // Without win9x one read is one message. Otherwise the first four bytes give the total, so
        // a length of 10000 is complete after reads reaching 4092, 8184 and 10000.
        if (!win9x_ || message.size() == 1 ||
            (message.size() >= 4 && message.size() >= U32At(message, 0))) {
            return true;
        }
    }
}

void RawReader::Close() {
    mailslot_.Reset();
    event_.Reset();
}

// The client's mailslot is created first, so it exists before the writer's probe reaches the
// server.
bool RawLine::Connect(uint32_t lineId, uint32_t ownKind, uint32_t peerKind, bool win9x) {
    id = lineId;
    return reader.Create(MailslotName(lineId, ownKind), win9x) &&
           writer.Open(MailslotName(lineId, peerKind), win9x);
}

// The timeout covers the answer alone; a chunked send can add up to a second per chunk.
bool RawLine::Exchange(const Bytes& message, Bytes& answer, uint32_t timeoutMs) {
    return writer.Send(message) && reader.Receive(answer, timeoutMs);
}

void RawLine::Close() {
    writer.Close();
    reader.Close();
}

}  // namespace zv::server_test
