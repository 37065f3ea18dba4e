#include "session/session.h"

#include <cstdint>
#include <cstring>

#include "platform/owner.h"

namespace zv {
namespace {

// The spare bytes behind a buffer's capacity.
constexpr uint32_t kSpareBytes = 3;

}  // namespace

bool MessageBuffer::Ensure(uint32_t size) {
    if (bytes_ != nullptr && capacity_ >= size) {
        return true;
    }
    bytes_.reset();
    capacity_ = 0;
    // The size with its spare bytes must stay a 32-bit count (and so a size_t on 32-bit targets).
    // The buffer is not cleared: every message is written whole before it is sent.
    if (size <= UINT32_MAX - kSpareBytes) {
        bytes_ = platform::NewOwnedBytes(size_t{size} + kSpareBytes);
    }
    if (bytes_ == nullptr) {
        return false;
    }
    capacity_ = size;
    return true;
}

std::unique_ptr<SessionRecord> SessionRecord::Create() {
    return platform::NewOwned<SessionRecord>();
}

SessionSnapshot SessionRecord::Snapshot() const {
    SessionSnapshot snapshot;
    snapshot.portParameter = portParameter;
    std::memcpy(snapshot.modelName, modelName, sizeof modelName);
    snapshot.maxIncomingDataSize = maxIncomingDataSize;
    snapshot.maxOutgoingDataSize = maxOutgoingDataSize;
    snapshot.versionAndFlags = versionAndFlags;
    snapshot.descriptorBlockSize = descriptorBlockSize;
    snapshot.descriptorBlock = descriptorBlock.get();
    snapshot.canAbortTransfer = canAbortTransfer;
    return snapshot;
}

bool EnsureRequestCapacity(SessionRecord& record, uint32_t size) {
    return record.requestBuffer.Ensure(size);
}

bool EnsureResponseCapacity(SessionRecord& record, uint32_t size) {
    return record.responseBuffer.Ensure(size);
}

}  // namespace zv
