// The client's source list: the source records of the last enumeration.
#pragma once

#include <cstdint>

#include "session/growable_array.h"
#include "zivodizu/records.h"

namespace zv {

using SourceList = GrowableArray<SourceRecord*>;

// Wide characters of a name copy at the least (128 bytes); a longer name gets a copy that holds
// it whole with its terminator.
inline constexpr uint32_t kNameCopyMinimumUnits = 64;

// The separate name copy of a record of kPortKindNamePointer (a char16_t array allocated with
// new[]), whose address the record holds in the first pointer-width bytes of portName; null for
// other records.
[[nodiscard]] char16_t* SourceNameCopy(const SourceRecord& record);

// Appends a copy of record (count records of 328 bytes at records, as the server sends them)
// to sources, giving each record of kPortKindNamePointer its name copy. 0, or 3 when memory is
// short (the records appended until then stay).
[[nodiscard]] uint32_t AppendSources(SourceList& sources, const uint8_t* records, uint32_t count);

// True when name is the name copy of a record of the list.
[[nodiscard]] bool IsSourceNameCopy(const SourceList& sources, const char16_t* name);

// Frees every record of the list, with its name copy, and empties the list.
void FreeSourceList(SourceList& sources);

}  // namespace zv
