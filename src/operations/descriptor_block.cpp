// The session's descriptor block: its size, its one read from the camera, and its entries.
#include <cstring>
#include <memory>
#include <utility>

#include "operations/operations.h"
#include "operations/shapes.h"
#include "platform/owner.h"
#include "session/session_table.h"
#include "streams/result.h"
#include "transport/wire.h"

namespace zv {
namespace {

// The block: 652 bytes the library does not read, the u16 entry count, then the entries.
constexpr uint32_t kEntryCountOffset = 652;
constexpr uint32_t kEntriesOffset = 654;
constexpr uint32_t kBlockFixedSize = 656;
constexpr uint32_t kEntryPresent = 0x80000000u;

// Sessions of a version below 0x600 have 40 entries; later ones report their count (0x9D08).
constexpr uint32_t kCountedBlockVersion = 0x600;
constexpr uint32_t kClassicEntryCount = 40;

// The block is read with 0x9D03 (Parameter1 9, Parameter2 the size); its entry count is asked
// with 0x9D08.
constexpr uint16_t kOperationReadDescriptor = 0x9D03;
constexpr uint16_t kOperationCountEntries = 0x9D08;
constexpr uint32_t kDescriptorBlockSelector = 9;

// How an adjustment row changes an entry's value.
enum class Adjust { kAnd = 0, kOr = 1 };

// An entry's value is adjusted when the model data library reports the row's value for the
// row's code with the session's model name.
struct AdjustmentRow {
    uint16_t entry;
    uint32_t propertyCode;
    uint32_t expected;
    uint32_t mask;
    Adjust operation;
};

constexpr AdjustmentRow kAdjustments[] = {
    {26, 0x0002, 1, 0x00010000u, Adjust::kOr},
    {26, 0x0003, 0, 0x00080000u, Adjust::kOr},
    {26, 0x0004, 1, 0x00020000u, Adjust::kOr},
};

// The block's size for the session, computed once: 0, 3 when it does not fit in 32 bits, or the
// failure of the count's exchange (0x9D08 on the held session, inside its operation lock).
[[nodiscard]] Result DescriptorBlockSize(LockedSession& held, uint32_t& size) {
    SessionRecord& record = held.record();
    if (record.descriptorBlockSize == 0) {
        uint32_t count = kClassicEntryCount;
        if ((record.versionAndFlags & 0xFFFFu) >= kCountedBlockVersion) {
            const OperationRequest request =
                MakeOperationRequest(kOperationCountEntries, NO_DATA, {});
            OperationResponse response{};
            uint32_t received = 0;
            const auto counted = held.Exchange(request, &response, 0, &received);
            if (counted != VX_OK) {
                return counted;
            }
            count = response.Parameter1;
        }
        if (count > (UINT32_MAX - kBlockFixedSize - 1) / 4) {
            return VX_ERR_NO_MEMORY;
        }
        held.table().UpdateLeadingFields(
            [&] { record.descriptorBlockSize = kBlockFixedSize + 4 * count; });
    }
    size = record.descriptorBlockSize;
    return VX_OK;
}

// ReadDescriptorBlock inside the session's operation lock: the size, and the block read once.
[[nodiscard]] Result ReadBlockLocked(LockedSession& held, void* buffer, uint32_t& length) {
    uint32_t size = 0;
    const auto sized = DescriptorBlockSize(held, size);
    if (sized != VX_OK) {
        return sized;
    }
    if (buffer == nullptr) {
        length = size;
        return VX_OK;
    }
    if (length == 0) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    SessionRecord& record = held.record();
    if (record.descriptorBlock == nullptr) {
        std::unique_ptr<uint8_t[]> block = platform::NewOwnedArray<uint8_t>(size_t{size} + 1);
        if (block == nullptr) {
            return VX_ERR_NO_MEMORY;
        }
        const auto read = ReceiveBlock(held,
                                       MakeOperationRequest(kOperationReadDescriptor, DATA_IN,
                                                            {kDescriptorBlockSelector, size}),
                                       block.get(), size);
        if (read != VX_OK) {
            return read;
        }
        held.table().UpdateLeadingFields([&] { record.descriptorBlock = std::move(block); });
    }
    const uint32_t copied = length < size ? length : size;
    std::memcpy(buffer, record.descriptorBlock.get(), copied);
    length = copied;
    return VX_OK;
}

}  // namespace

Result ops::ReadDescriptorBlock(const OperationContext& context, SessionHandle session,
                                void* buffer, uint32_t* length) {
    if (length == nullptr) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    // The size and the block are filled once; the lock keeps two callers from filling them at
    // the same time. The exchanges run inside it without taking it again.
    LockedSession held(context.sessions);
    const auto found = held.Find(session);
    if (found != VX_OK) {
        return found;
    }
    if (held.Lock() != VX_OK) {
        return VX_ERR_COMMUNICATION;
    }
    return held.Release(ReadBlockLocked(held, buffer, *length));
}

Result ops::GetDescriptorEntry(const OperationContext& context, SessionHandle session,
                               uint32_t index, uint16_t* present, uint32_t* value) {
    if (present == nullptr || value == nullptr) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    const SessionHold hold = context.sessions.Find(session);
    if (!hold || hold.snapshot().descriptorBlock == nullptr) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    const SessionSnapshot& snapshot = hold.snapshot();
    const uint32_t entry = index & 0xFFFFu;
    WireReader reader(snapshot.descriptorBlock, snapshot.descriptorBlockSize);
    reader.Seek(kEntryCountOffset);
    const uint16_t count = reader.U16();
    reader.Seek(kEntriesOffset + 4 * entry);
    const uint32_t raw = reader.U32();
    if (!reader.ok() || entry >= count) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    if ((raw & kEntryPresent) == 0) {
        *present = 0;
        return VX_OK;
    }
    uint32_t adjusted = raw & ~kEntryPresent;
    for (const AdjustmentRow& row : kAdjustments) {
        if (row.entry != entry || context.modelData.getValue == nullptr) {
            continue;
        }
        uint32_t size = 0;
        if (context.modelData.getValue(snapshot.modelName, row.propertyCode, &size, nullptr,
                                       nullptr) != 0 ||
            size != 4) {
            continue;
        }
        uint8_t bytes[4] = {};
        size = 0;
        if (context.modelData.getValue(snapshot.modelName, row.propertyCode, &size, bytes,
                                       nullptr) != 0 ||
            WireReader(bytes, sizeof bytes).U32() != row.expected) {
            continue;
        }
        adjusted = row.operation == Adjust::kOr ? adjusted | row.mask : adjusted & row.mask;
    }
    *value = adjusted;
    *present = 1;
    return VX_OK;
}

}  // namespace zv
