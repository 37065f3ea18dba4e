// A session: one open PTP session with a camera, as the client keeps it.
//
// The record's address is the caller's session handle. The leading part (SessionHead) is what an
// operation copies as its snapshot; the rest is reached through the record itself while the
// session's operation lock is held. A record is zeroed when it is allocated.
#pragma once

#include <atomic>
#include <cstdint>
#include <type_traits>

#include "platform/event.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "session/growable_array.h"
#include "zivodizu/client.h"
#include "zivodizu/stream_table.h"

namespace zv {

class CChannel;

inline constexpr uint32_t kModelNameSize = 32;
inline constexpr uint32_t kSessionNameSize = 260;

// The caller's event function and its context; owned by the session.
struct EventCallbackRecord {
    EventCallback function = nullptr;
    uintptr_t context = 0;
    uint32_t reserved = 0;
};

// Property code in the low 16 bits, data type in the high 16 bits.
using PropertyTypeCache = GrowableArray<uint32_t>;

// The fields an operation copies into its snapshot, in record order.
struct SessionHead {
    uint32_t portParameter;  // 1: sessions of this source may always abort transfers
    platform::SemaphoreHandle operationLock;  // created by the first locked operation
    char modelName[kModelNameSize];
    uint32_t maxIncomingDataSize;  // device property 0xD02E
    uint32_t maxOutgoingDataSize;  // device property 0xD02F
    uint32_t versionAndFlags;      // device property 0xD030
    uint32_t descriptorBlockSize;  // 0 until first computed
    uint8_t* descriptorBlock;      // owned; null until first read
    uint16_t canAbortTransfer;
    PropertyTypeCache* propertyTypeCache;  // owned
    EventCallbackRecord* eventCallback;    // owned
};
static_assert(std::is_trivially_copyable_v<SessionHead>);

using SessionSnapshot = SessionHead;

struct SessionRecord {
    SessionHead head;

    CChannel* channel;  // owned: the session's own channel
    platform::ThreadHandle listenerThread;
    std::atomic<uint32_t> listenerRunning;  // 1 while the listener shall go on
    uint8_t* requestBuffer;                 // owned; requestCapacity + 3 bytes
    uint8_t* responseBuffer;                // owned; responseCapacity + 3 bytes
    uint32_t requestCapacity;
    uint32_t responseCapacity;
    StreamTable responseStream;  // the session's memory stream
    platform::EventHandle listenerDone;
    CChannel* controlChannel;  // the client's, not owned
    char sessionName[kSessionNameSize];
};

// Makes the request (response) buffer hold at least size bytes. A buffer that is large enough is
// kept with its contents; otherwise it is replaced by a new one of size + 3 bytes (the old
// contents are lost). False when that allocation fails, or when size + 3 would not fit in 32
// bits; the buffer is then absent.
[[nodiscard]] bool EnsureRequestCapacity(SessionRecord& record, uint32_t size);
[[nodiscard]] bool EnsureResponseCapacity(SessionRecord& record, uint32_t size);

}  // namespace zv
