// A session: one open PTP session with a camera, as the client keeps it.
//
// The record's address is the caller's session handle. The session table owns every record it
// holds and hands out holds on them (session/session_table.h); a record is freed only once it is
// out of the table and no hold on it remains. Every member that owns something is an owner type,
// so that destroying the record frees all of it. The leading fields (portParameter to
// canAbortTransfer) are what an operation reads from its snapshot; the rest it reaches through the
// record itself while the session's operation lock is held.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/event.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "session/growable_array.h"
#include "streams/memory_stream.h"
#include "transport/channel.h"
#include "zivodizu/client.h"

namespace zv {

inline constexpr uint32_t kModelNameSize = 32;
inline constexpr uint32_t kSessionNameSize = 260;

// The caller's event function and its context.
struct EventCallbackRecord {
    EventCallback function = nullptr;
    uintptr_t context = 0;
    uint32_t reserved = 0;
};

// Property code in the low 16 bits, data type in the high 16 bits.
using PropertyTypeCache = GrowableArray<uint32_t>;

// One of the session's two message buffers: capacity usable bytes and 3 spare ones.
class MessageBuffer {
  public:
    // Makes the buffer hold at least size bytes. A buffer that is large enough is kept with its
    // contents; otherwise it is replaced by a new one of size + 3 bytes (the old contents are
    // lost). False when that allocation fails, or when size + 3 would not fit in 32 bits; the
    // buffer is then absent.
    [[nodiscard]] bool Ensure(uint32_t size);

    [[nodiscard]] uint8_t* data() const { return bytes_.get(); }
    [[nodiscard]] uint32_t capacity() const { return capacity_; }

  private:
    std::unique_ptr<uint8_t[]> bytes_;
    uint32_t capacity_ = 0;
};

// The leading fields of a record, copied for one operation when it finds the session.
struct SessionSnapshot {
    uint32_t portParameter = 0;
    char modelName[kModelNameSize] = {};
    uint32_t maxIncomingDataSize = 0;
    uint32_t maxOutgoingDataSize = 0;
    uint32_t versionAndFlags = 0;
    uint32_t descriptorBlockSize = 0;
    const uint8_t* descriptorBlock = nullptr;
    uint16_t canAbortTransfer = 0;
};

class SessionRecord {
  public:
    SessionRecord() = default;
    SessionRecord(const SessionRecord&) = delete;
    SessionRecord& operator=(const SessionRecord&) = delete;

    // A new record of zeros; null when memory is short.
    [[nodiscard]] static std::unique_ptr<SessionRecord> Create();

    // The leading fields, as an operation's snapshot holds them.
    [[nodiscard]] SessionSnapshot Snapshot() const;

    uint32_t portParameter = 0;         // 1: sessions of this source may always abort transfers
    platform::Semaphore operationLock;  // created by the first locked operation
    char modelName[kModelNameSize] = {};
    uint32_t maxIncomingDataSize = 0;            // device property 0xD02E
    uint32_t maxOutgoingDataSize = 0;            // device property 0xD02F
    uint32_t versionAndFlags = 0;                // device property 0xD030
    uint32_t descriptorBlockSize = 0;            // 0 until first computed
    std::unique_ptr<uint8_t[]> descriptorBlock;  // null until first read
    uint16_t canAbortTransfer = 0;
    std::unique_ptr<PropertyTypeCache> propertyTypeCache;  // given by the open
    EventCallbackRecord eventCallback;

    std::unique_ptr<CChannel> channel;  // the session's own channel
    platform::Thread listenerThread;
    std::atomic<uint32_t> listenerRunning{0};  // 1 while the listener shall go on
    MessageBuffer requestBuffer;
    MessageBuffer responseBuffer;
    ScopedMemoryStream responseStream;  // the session's memory stream
    platform::Event listenerDone;
    CChannel* controlChannel = nullptr;  // the client's
    char sessionName[kSessionNameSize] = {};

  private:
    friend class SessionTable;

    // Guarded by the table's lock: the holds handed out on the record, and, while its close
    // waits for the last of them to go, the event that the last one sets.
    uint32_t holds_ = 0;
    platform::EventHandle unheld_ = nullptr;
};

// Makes the request (response) buffer hold at least size bytes (MessageBuffer::Ensure).
[[nodiscard]] bool EnsureRequestCapacity(SessionRecord& record, uint32_t size);
[[nodiscard]] bool EnsureResponseCapacity(SessionRecord& record, uint32_t size);

}  // namespace zv
