/*
 * Keeps the client's own copies of the source records that the server sends. A record of
 * kPortKindNamePointer arrives with its name inline; Append moves the text to a separate copy and
 * puts that copy's address at the start of portName, where SourceNameCopy reads it back. Clear
 * relies on the same address to free the copy with its record.
 */
#include "client/source_list.h"

#include <cstring>

#include "platform/owner.h"
#include "streams/result.h"

namespace zv {
namespace {

constexpr uint32_t kNameUnits = sizeof(SourceRecord::portName) / sizeof(char16_t);

// The units of an inline name before its terminator; the whole field when it has none.
uint32_t InlineNameLength(const SourceRecord& record) {
    uint32_t length = 0;
    while (length < kNameUnits && record.portName[length] != u'\0') {
        ++length;
    }
    return length;
}

// A record of the list with its name copy, as owners.
struct OwnedSource {
    explicit OwnedSource(SourceRecord* adopted) : record(adopted), name(SourceNameCopy(*adopted)) {}
    std::unique_ptr<SourceRecord> record;
    std::unique_ptr<char16_t[]> name;
};

}  // namespace

static_assert(sizeof(char16_t*) <= sizeof(SourceRecord::portName));

char16_t* SourceNameCopy(const SourceRecord& record) {
    if (record.portKind != kPortKindNamePointer) {
        return nullptr;
    }
    char16_t* name = nullptr;
    std::memcpy(&name, record.portName, sizeof name);
    return name;
}

Result SourceList::Append(const uint8_t* records, uint32_t count) {
    for (uint32_t index = 0; index < count; ++index) {
        std::unique_ptr<SourceRecord> record = platform::NewOwned<SourceRecord>();
        if (record == nullptr) {
            return VX_ERR_NO_MEMORY;
        }
        std::memcpy(record.get(), records + size_t{index} * sizeof(SourceRecord),
                    sizeof(SourceRecord));
        std::unique_ptr<char16_t[]> name;
        if (record->portKind == kPortKindNamePointer) {
            const uint32_t length = InlineNameLength(*record);
            // The terminator has to fit too: a name of 63 units still gets 64, one of 64 gets 65.
            const uint32_t units =
                length < kNameCopyMinimumUnits ? kNameCopyMinimumUnits : length + 1;
            name = platform::NewOwnedArray<char16_t>(units);
            if (name == nullptr) {
                return VX_ERR_NO_MEMORY;
            }
            std::memcpy(name.get(), record->portName, length * sizeof(char16_t));
            char16_t* const address = name.get();
            // This overwrites the start of the inline text, so the name must have been copied out
            // before.
            std::memcpy(record->portName, &address, sizeof address);
        }
        // Until this succeeds the two unique_ptrs keep ownership, so a failed append frees the
        // record and its name.
        if (!records_.Append(record.get())) {
            return VX_ERR_NO_MEMORY;
        }
        // The list owns both from here on; Clear frees them.
        (void)record.release();
        (void)name.release();
    }
    return VX_OK;
}

bool SourceList::HoldsNameCopy(const char16_t* name) const {
    for (const SourceRecord* record : records_) {
        // Only addresses are compared, so a stale name is never read through. Without the null
        // test, a null name would match a record that has no copy.
        if (name != nullptr && SourceNameCopy(*record) == name) {
            return true;
        }
    }
    return false;
}

void SourceList::Clear() {
    for (SourceRecord* record : records_) {
        // Owns the record for one pass of the loop, which frees it and its name copy at the
        // closing brace.
        const OwnedSource freed(record);
    }
    records_.Clear();
}

}  // namespace zv
