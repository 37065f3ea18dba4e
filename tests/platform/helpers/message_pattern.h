// The contents of the test messages that the ipc_peer helper writes and the tests check: bytes
// 0-3 hold a tag (the writer), 4-7 the message's number, and every 4 KiB block after that
// begins with its block index and is filled with the number's low byte, so that a lost, moved
// or cut block shows.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace zv::test {

inline std::vector<unsigned char> PatternMessage(uint32_t tag, uint32_t number, uint32_t size) {
    std::vector<unsigned char> message(size, static_cast<unsigned char>(number));
    if (size > 0) {
        std::memcpy(message.data(), &tag, size < 4 ? size : 4);
    }
    if (size >= 8) {
        std::memcpy(message.data() + 4, &number, 4);
    }
    for (uint32_t block = 1; block * 4096u + 4 <= size; ++block) {
        std::memcpy(message.data() + block * 4096u, &block, 4);
    }
    return message;
}

}  // namespace zv::test
