#include "client/source_list.h"

#include <cstring>
#include <new>

#include "zivodizu/codes.h"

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

uint32_t AppendSources(SourceList& sources, const uint8_t* records, uint32_t count) {
    for (uint32_t index = 0; index < count; ++index) {
        auto* record = new (std::nothrow) SourceRecord;
        if (record == nullptr) {
            return VX_ERR_NO_MEMORY;
        }
        std::memcpy(record, records + size_t{index} * sizeof(SourceRecord), sizeof(SourceRecord));
        if (record->portKind == kPortKindNamePointer) {
            const uint32_t length = InlineNameLength(*record);
            const uint32_t units =
                length < kNameCopyMinimumUnits ? kNameCopyMinimumUnits : length + 1;
            char16_t* name = new (std::nothrow) char16_t[units]();
            if (name == nullptr) {
                delete record;
                return VX_ERR_NO_MEMORY;
            }
            std::memcpy(name, record->portName, length * sizeof(char16_t));
            std::memcpy(record->portName, &name, sizeof name);
        }
        if (!sources.Append(record)) {
            delete[] SourceNameCopy(*record);
            delete record;
            return VX_ERR_NO_MEMORY;
        }
    }
    return VX_OK;
}

bool IsSourceNameCopy(const SourceList& sources, const char16_t* name) {
    for (size_t index = 0; index < sources.size(); ++index) {
        if (name != nullptr && SourceNameCopy(*sources[index]) == name) {
            return true;
        }
    }
    return false;
}

void FreeSourceList(SourceList& sources) {
    for (SourceRecord* record : sources) {
        delete[] SourceNameCopy(*record);
        delete record;
    }
    sources.Clear();
}

}  // namespace zv
