// Helpers of the tests that read and write the server's records through the library: little-endian
// fields, the records' text fields, the object information that announces an upload, and test
// data that differs from one position and one seed to the next.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "zivodizu/records.h"

namespace zv::test {

inline uint16_t U16(const uint8_t* at) {
    return static_cast<uint16_t>(at[0] | at[1] << 8);
}
inline uint32_t U32(const uint8_t* at) {
    return static_cast<uint32_t>(U16(at)) | static_cast<uint32_t>(U16(at + 2)) << 16;
}
inline void PutU16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}
inline void PutU32(uint8_t* at, uint32_t value) {
    PutU16(at, static_cast<uint16_t>(value));
    PutU16(at + 2, static_cast<uint16_t>(value >> 16));
}

// A text field of the server's records: a length byte, then the NUL-terminated text.
inline std::string TextField(const uint8_t* at) {
    return std::string(reinterpret_cast<const char*>(at + 1), at[0]);
}

// Bytes that differ from one position to the next and from one seed to the next (made eight at a
// time, which keeps the sanitizer builds quick).
inline std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    for (size_t at = 0; at < size; at += sizeof state) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        std::memcpy(bytes.data() + at, &state, std::min(sizeof state, size - at));
    }
    return bytes;
}

// The object information that announces an upload.
inline ObjectInfoRecord UploadInfo(const std::string& name, uint32_t size,
                                   uint16_t format = 0x3000) {
    ObjectInfoRecord info{};
    PutU16(info.bytes + 4, format);
    PutU32(info.bytes + 8, size);
    info.bytes[52] = static_cast<uint8_t>(name.size());
    std::memcpy(info.bytes + 53, name.data(), name.size());
    return info;
}

}  // namespace zv::test
