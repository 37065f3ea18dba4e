/*
 * Builds the block in one zeroed buffer, then writes the count and the given entries over it, so
 * whatever is not set stays zero.
 */
#include "wire/descriptor_block.h"

namespace zv::server {

std::vector<uint8_t> BuildDescriptorBlock(uint16_t count,
                                          std::span<const DescriptorValue> entries) {
    std::vector<uint8_t> block(kDescriptorFixedSize + 4 * size_t{count}, 0);
    block[kDescriptorCountOffset] = static_cast<uint8_t>(count);
    block[kDescriptorCountOffset + 1] = static_cast<uint8_t>(count >> 8);
    for (const DescriptorValue& entry : entries) {
        if (entry.index >= count) {
            continue;
        }
        const uint32_t stored = kDescriptorPresent | entry.value;
        // Index 2 lands at 652 + 2 + 8 = 662. When an index is given twice, the later entry wins.
        const size_t offset = kDescriptorCountOffset + 2 + 4 * size_t{entry.index};
        for (size_t i = 0; i < 4; ++i) {
            block[offset + i] = static_cast<uint8_t>(stored >> (8 * i));
        }
    }
    return block;
}

}  // namespace zv::server
