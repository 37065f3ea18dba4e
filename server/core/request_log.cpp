/*
 * Writes requests, replies and the sizes of malformed messages as lines of text appended to a
 * file. The text is built without the lock, and Write takes it to put out one whole line, so lines
 * of different threads do not mix. Until Open has succeeded, nothing is formatted or written.
 */
#include "core/request_log.h"

#include <array>

namespace zv::server {
namespace {

// Data up to this size is logged in hex; larger data by its CRC-32.
constexpr size_t kHexDataMax = 64;

std::string Hex32(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// Each value brings its own leading space, so the parts of a line are joined without separators.
std::string Parameters(const std::array<uint32_t, 5>& parameters) {
    std::string text;
    for (const uint32_t parameter : parameters) {
// GCC 12 reports an overlapping copy inside libstdc++ here when optimising (GCC bug 105329): the
// literal and the string's own buffer are distinct objects, so the copy never overlaps.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
        text += " " + Hex32(parameter);
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic pop
#endif
    }
    return text;
}

// The bytes 01 02 FF give " data=3 0102FF", no bytes give " data=0", and 65 bytes give the size
// and a checksum.
std::string Data(std::span<const uint8_t> data) {
    std::string text = " data=" + std::to_string(data.size());
    if (data.empty()) {
        return text;
    }
    if (data.size() > kHexDataMax) {
        return text + " crc32=" + Hex32(Crc32(data));
    }
    text += ' ';
    for (const uint8_t byte : data) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", byte);
        text += digits;
    }
    return text;
}

std::string Code(uint16_t code) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", code);
    return text;
}

}  // namespace

uint32_t Crc32(std::span<const uint8_t> bytes) {
    // Built on the first call; the language makes other threads wait until it is complete.
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> entries{};
        for (uint32_t i = 0; i < entries.size(); ++i) {
            uint32_t value = i;
            for (int bit = 0; bit < 8; ++bit) {
                // One step of the bit-reversed CRC-32: the lowest bit leaves and, if it was set,
                // the polynomial is mixed in.
                value = (value & 1) != 0 ? 0xEDB88320u ^ (value >> 1) : value >> 1;
            }
            entries[i] = value;
        }
        return entries;
    }();
    uint32_t crc = 0xFFFFFFFFu;
    for (const uint8_t byte : bytes) {
        // One lookup stands for eight such steps, one for each bit of the byte.
        crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
    }
    // The final inversion undoes the starting value when there are no bytes, so empty data gives
    // 0.
    return crc ^ 0xFFFFFFFFu;
}

RequestLog::~RequestLog() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

// Opening again closes the earlier file first; if the new one cannot be opened, logging is off.
bool RequestLog::Open(const std::string& path) {
    const std::lock_guard lock(mutex_);
    if (file_ != nullptr) {
        std::fclose(file_);
    }
    file_ = std::fopen(path.c_str(), "ab");
    return file_ != nullptr;
}

std::string RequestLog::RequestLine(const RequestMessage& request) {
    return Code(request.operationCode) + Parameters(request.parameters) + Data(request.data);
}

std::string RequestLog::ReplyLine(const ResponseMessage& reply) {
    return "reply " + Code(reply.operationCode) + Parameters(reply.parameters) +
           " status=" + Hex32(reply.result) + Data(reply.data);
}

// Lets callers skip building a line, hex or checksum included, that would go nowhere.
bool RequestLog::Enabled() {
    const std::lock_guard lock(mutex_);
    return file_ != nullptr;
}

void RequestLog::Request(const RequestMessage& request) {
    if (Enabled()) {
        Write(RequestLine(request));
    }
}

void RequestLog::Reply(const ResponseMessage& reply) {
    if (Enabled()) {
        Write(ReplyLine(reply));
    }
}

void RequestLog::Malformed(size_t size) {
    if (Enabled()) {
        Write("malformed " + std::to_string(size));
    }
}

void RequestLog::Write(const std::string& line) {
    const std::lock_guard lock(mutex_);
    // Tested again under this lock, as Open may have changed the file since Enabled released it.
    if (file_ == nullptr) {
        return;
    }
    std::fputs(line.c_str(), file_);
    std::fputc('\n', file_);
    // Flushed line by line, so that what was logged is not left in the buffer if the process dies.
    std::fflush(file_);
}

}  // namespace zv::server
