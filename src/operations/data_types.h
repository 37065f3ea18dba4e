// The PTP data types as the library lays them out: the size of the count prefix that precedes a
// value's elements and the size of one element.
#pragma once

#include <cstdint>

namespace zv {

inline constexpr uint16_t kDataTypeString = 0xFFFF;
inline constexpr uint32_t kStringAreaSize = 260;  // a string's area in a tagged record

enum class ValueKind : uint8_t {
    kScalar,  // the element's bytes
    kArray,   // a u32 element count, then the elements
    kString,  // 8-bit text
};

struct DataTypeLayout {
    uint32_t countPrefixSize;  // 0 scalar, 4 array, 1 string
    uint32_t elementSize;

    [[nodiscard]] ValueKind kind() const {
        return countPrefixSize == 0   ? ValueKind::kScalar
               : countPrefixSize == 4 ? ValueKind::kArray
                                      : ValueKind::kString;
    }
};

// Looks the type code (low 16 bits) up in the data-type table; false for an unknown type.
[[nodiscard]] bool FindDataTypeLayout(uint32_t typeCode, DataTypeLayout& layout);

}  // namespace zv
