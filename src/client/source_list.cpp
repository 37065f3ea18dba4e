#include "client/source_list.h"

#include <cstring>

namespace zv {

static_assert(sizeof(char16_t*) <= sizeof(SourceRecord::portName));

char16_t* SourceNameCopy(const SourceRecord& record) {
    if (record.portKind != kPortKindNamePointer) {
        return nullptr;
    }
    char16_t* name = nullptr;
    std::memcpy(&name, record.portName, sizeof name);
    return name;
}

void FreeSourceList(SourceList& sources) {
    for (SourceRecord* record : sources) {
        delete[] SourceNameCopy(*record);
        delete record;
    }
    sources.Clear();
}

}  // namespace zv
