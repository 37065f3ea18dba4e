// The descriptor block that operation 0x9D03 with Parameter1 9 reads (656 + 4 n bytes).
//
//   0    652  not interpreted by the client; zeros
//   652  u16  n, the entry count
//   654  4 n  the entries, u32 each: bit 31 set = present, bits 0 to 30 the value
//   ...  2    zeros
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace zv::server {

inline constexpr size_t kDescriptorCountOffset = 652;
inline constexpr size_t kDescriptorFixedSize = 656;
inline constexpr uint32_t kDescriptorPresent = 0x80000000u;

struct DescriptorValue {
    uint32_t index = 0;
    uint32_t value = 0;  // below kDescriptorPresent
};

// Entries whose index is not below count are left out; entries not given are absent (0).
[[nodiscard]] std::vector<uint8_t> BuildDescriptorBlock(uint16_t count,
                                                        std::span<const DescriptorValue> entries);

}  // namespace zv::server
