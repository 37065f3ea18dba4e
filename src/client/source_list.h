// The client's source list: the source records of the last enumeration.
#pragma once

#include "client/growable_array.h"
#include "zivodizu/records.h"

namespace zv {

using SourceList = GrowableArray<SourceRecord*>;

// The separate name copy of a record of kPortKindNamePointer (a char16_t array allocated with
// new[]), whose address the record holds in the first pointer-width bytes of portName; null for
// other records.
[[nodiscard]] char16_t* SourceNameCopy(const SourceRecord& record);

// Frees every record of the list, with its name copy, and empties the list.
void FreeSourceList(SourceList& sources);

}  // namespace zv
