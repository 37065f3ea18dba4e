/*
 * Supplies the default time-out in milliseconds, taken from an environment variable when its text
 * is a valid number and from a built-in value otherwise.
 */
#include <cstdint>
#include <cstdlib>

#include "platform/time.h"

namespace zv::platform {
namespace {

constexpr const char* kTimeoutVariable = "ZIVODIZU_DEFAULT_TIMEOUT_MS";
constexpr uint32_t kDefaultTimeoutMs = 60000;
// The largest value that is not one of the special time-outs (-2 default, -1 no limit).
constexpr uint32_t kLargestTimeoutMs = 0xFFFFFFFDu;

}  // namespace

namespace detail {

// Accepts decimal digits alone, from 1 to 4294967293, and leaves ms untouched on failure; a sign,
// a blank or trailing text is refused.
bool ParseTimeoutText(const char* text, uint32_t& ms) {
    uint64_t value = 0;
    const char* at = text;
    for (; *at >= '0' && *at <= '9'; ++at) {
        value = value * 10u + static_cast<uint64_t>(*at - '0');
        // Checking after every digit keeps value far below the 64-bit limit, however long the text
        // is.
        if (value > kLargestTimeoutMs) {
            return false;
        }
    }
    if (at == text || *at != '\0' || value == 0) {
        return false;
    }
    ms = static_cast<uint32_t>(value);
    return true;
}

}  // namespace detail

uint32_t DefaultTimeoutMs() {
    // The variable is read on the first call only, so later changes to the environment have no
    // effect.
    static const uint32_t timeout = [] {
        uint32_t ms = kDefaultTimeoutMs;
        const char* text = std::getenv(kTimeoutVariable);
        if (text != nullptr && !detail::ParseTimeoutText(text, ms)) {
            ms = kDefaultTimeoutMs;
        }
        return ms;
    }();
    return timeout;
}

}  // namespace zv::platform
