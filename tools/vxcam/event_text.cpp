/*
 * Turns an event's code and data into one line of text. EventLine takes the name from EventName
 * and appends the data as 32-bit values or as single bytes, depending on its length.
 */
#include "event_text.h"

#include <cstdio>

#include "zivodizu/names.h"

namespace vxcam {
namespace {

constexpr uint32_t kVendorEventBase = 0xC000;
constexpr uint32_t kMaxParameters = 3;

}  // namespace

std::string EventName(uint32_t code) {
    const uint32_t low = code & 0xFFFF;
    // The table is asked before the vendor range, so a vendor code it knows keeps its own name.
    if (const char* name = zivodizu::EventName(low)) {
        return name;
    }
    if (low >= kVendorEventBase) {
        return "vendor event";
    }
    return {};
}

std::string EventLine(uint32_t code, const unsigned char* data, uint32_t length) {
    char text[16];
    std::snprintf(text, sizeof text, code <= 0xFFFF ? "0x%04X" : "0x%08X", code);
    std::string line = text;
    const std::string name = EventName(code);
    if (!name.empty()) {
        line += " " + name;
    }
    if (data == nullptr) {
        return line;
    }
    // Lengths 4, 8 and 12 print as little-endian values: 01 00 00 80 becomes 0x80000001. Other
    // nonzero lengths, such as 16, go below as bytes after the word data.
    if (length != 0 && length % 4 == 0 && length / 4 <= kMaxParameters) {
        for (uint32_t offset = 0; offset < length; offset += 4) {
            const uint32_t value = static_cast<uint32_t>(data[offset]) |
                                   (static_cast<uint32_t>(data[offset + 1]) << 8) |
                                   (static_cast<uint32_t>(data[offset + 2]) << 16) |
                                   (static_cast<uint32_t>(data[offset + 3]) << 24);
            std::snprintf(text, sizeof text, " 0x%08X", value);
            line += text;
        }
        return line;
    }
    if (length != 0) {
        line += " data";
    }
    for (uint32_t i = 0; i < length; ++i) {
        std::snprintf(text, sizeof text, " %02x", data[i]);
        line += text;
    }
    return line;
}

}  // namespace vxcam
