// The session's descriptor block: its size, its one read from the camera, and its entries.
#include <cstring>
#include <new>

#include "operations/block_in.h"
#include "operations/operations.h"
#include "session/first_failure.h"
#include "session/session_table.h"
#include "transport/wire.h"
#include "zivodizu/codes.h"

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

// The block is read with 0x9D03 (Parameter1 9, Parameter2 the size).
constexpr uint16_t kOperationReadDescriptor = 0x9D03;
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
// failure of the count's exchange. Runs inside the session's operation lock.
[[nodiscard]] uint32_t DescriptorBlockSize(const OperationContext& context, SessionRecord& record,
                                           uint32_t& size) {
    if (record.head.descriptorBlockSize == 0) {
        uint32_t count = kClassicEntryCount;
        if ((record.head.versionAndFlags & 0xFFFFu) >= kCountedBlockVersion) {
            const uint32_t counted = ops::VendorOp9D08(context, &record, &count, 0);
            if (counted != VX_OK) {
                return counted;
            }
        }
        if (count > (UINT32_MAX - kBlockFixedSize - 1) / 4) {
            return VX_ERR_NO_MEMORY;
        }
        record.head.descriptorBlockSize = kBlockFixedSize + 4 * count;
    }
    size = record.head.descriptorBlockSize;
    return VX_OK;
}

// ReadDescriptorBlock inside the session's operation lock: the size, and the block read once.
[[nodiscard]] uint32_t ReadBlockLocked(const OperationContext& context, SessionRecord& record,
                                       void* buffer, uint32_t& length) {
    uint32_t size = 0;
    const uint32_t sized = DescriptorBlockSize(context, record, size);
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
    if (record.head.descriptorBlock == nullptr) {
        auto* block = new (std::nothrow) uint8_t[size_t{size} + 1]();
        if (block == nullptr) {
            return VX_ERR_NO_MEMORY;
        }
        OperationRequest request{};
        request.OperationCode = kOperationReadDescriptor;
        request.Parameter1 = kDescriptorBlockSelector;
        request.Parameter2 = size;
        request.NumParameters = 2;
        request.DataPhase = DATA_IN;
        const uint32_t read =
            RunBlockIn(context.sessions, &record, request, block, size, /*lock=*/false);
        if (read != VX_OK) {
            delete[] block;
            return read;
        }
        record.head.descriptorBlock = block;
    }
    const uint32_t copied = length < size ? length : size;
    std::memcpy(buffer, record.head.descriptorBlock, copied);
    length = copied;
    return VX_OK;
}

}  // namespace

uint32_t ops::ReadDescriptorBlock(const OperationContext& context, SessionHandle session,
                                  void* buffer, uint32_t* length) {
    if (length == nullptr || context.sessions.FindSession(session) < 0) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    SessionRecord& record = *static_cast<SessionRecord*>(session);
    // The size and the block are filled once; the lock keeps two callers from filling them at
    // the same time. The exchanges run inside it without taking it again.
    OperationLockHold hold;
    if (AcquireSessionLock(context.sessions, record, hold) != VX_OK) {
        return VX_ERR_COMMUNICATION;
    }
    FirstFailure result(ReadBlockLocked(context, record, buffer, *length));
    result.AddRelease(hold.Release());
    return result.value();
}

uint32_t ops::GetDescriptorEntry(const OperationContext& context, SessionHandle session,
                                 uint32_t index, uint16_t* present, uint32_t* value) {
    if (present == nullptr || value == nullptr) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    SessionSnapshot snapshot{};
    if (context.sessions.CopySession(session, snapshot) < 0 ||
        snapshot.descriptorBlock == nullptr) {
        return VX_ERR_INVALID_ARGUMENT;
    }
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
