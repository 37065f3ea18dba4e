// The client's source list: the source records of the last enumeration, which it owns.
#pragma once

#include <cstdint>
#include <memory>

#include "session/growable_array.h"
#include "streams/result.h"
#include "zivodizu/records.h"

namespace zv {

// Wide characters of a name copy at the least (128 bytes); a longer name gets a copy that holds
// it whole with its terminator.
inline constexpr uint32_t kNameCopyMinimumUnits = 64;

// The separate name copy of a record of kPortKindNamePointer, whose address the record holds in
// the first pointer-width bytes of portName; null for other records.
[[nodiscard]] char16_t* SourceNameCopy(const SourceRecord& record);

class SourceList {
  public:
    SourceList() = default;
    ~SourceList() { Clear(); }
    SourceList(const SourceList&) = delete;
    SourceList& operator=(const SourceList&) = delete;

    // Appends a copy of count records of 328 bytes at records (as the server sends them), giving
    // each record of kPortKindNamePointer its name copy. 0, or 3 when memory is short (the records
    // appended until then stay).
    [[nodiscard]] Result Append(const uint8_t* records, uint32_t count);
    // True when name is the name copy of a record of the list.
    [[nodiscard]] bool HoldsNameCopy(const char16_t* name) const;
    // Frees every record, with its name copy, and empties the list.
    void Clear();

    [[nodiscard]] size_t size() const { return records_.size(); }
    [[nodiscard]] const SourceRecord& operator[](size_t index) const { return *records_[index]; }

  private:
    // Owned, with their name copies.
    GrowableArray<SourceRecord*> records_;
};

}  // namespace zv
