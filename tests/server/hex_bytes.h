// The bytes that a test writes out as hex text: two digits a byte, spaces between groups for
// reading.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zv::server {

inline std::vector<uint8_t> Hex(const std::string& text) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        bytes.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return bytes;
}

}  // namespace zv::server
