// The parts of the socket layer that are the same on every platform: the text form of IPv4
// endpoints and the test seam of the socket library's start.
#include "platform/socket.h"

#include <mutex>

#include "platform/errors.h"

namespace zv::platform {
namespace {

struct StartOverride {
    std::mutex lock;
    bool active = false;
    Error error;
    uint16_t version = 0;
};

StartOverride& Override() {
    static StartOverride instance;
    return instance;
}

// Reads a decimal number of at most max and moves past it; no digits or a larger value fail.
bool ReadDecimal(const char*& text, uint32_t max, uint32_t& value) {
    value = 0;
    const char* start = text;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10u + static_cast<uint32_t>(*text - '0');
        if (value > max) {
            return false;
        }
    }
    return text != start;
}

}  // namespace

Error StartSocketLibrary(uint16_t requested, uint16_t* obtained) {
    uint16_t version = 0;
    bool replaceVersion = false;
    {
        StartOverride& seam = Override();
        const std::lock_guard<std::mutex> hold(seam.lock);
        if (seam.active && seam.error != kOk) {
            return seam.error;
        }
        replaceVersion = seam.active;
        version = seam.version;
    }
    uint16_t systemVersion = 0;
    const auto result = detail::SystemStartSocketLibrary(requested, &systemVersion);
    if (result == kOk && obtained != nullptr) {
        *obtained = replaceVersion ? version : systemVersion;
    }
    return result;
}

void StopSocketLibrary() {
    detail::SystemStopSocketLibrary();
}

void SetSocketLibraryForTesting(Error error, uint16_t version) {
    StartOverride& seam = Override();
    const std::lock_guard<std::mutex> hold(seam.lock);
    seam.active = true;
    seam.error = error;
    seam.version = version;
}

void ClearSocketLibraryForTesting() {
    StartOverride& seam = Override();
    const std::lock_guard<std::mutex> hold(seam.lock);
    seam.active = false;
}

Error ParseIpv4Endpoint(const char* text, Ipv4Endpoint* out) {
    if (text == nullptr || out == nullptr) {
        return kWsaFault;
    }
    Ipv4Endpoint parsed;
    for (int i = 0; i < 4; ++i) {
        uint32_t part = 0;
        if ((i > 0 && *text++ != '.') || !ReadDecimal(text, 255, part)) {
            return kWsaInvalidArgument;
        }
        parsed.address[i] = static_cast<uint8_t>(part);
    }
    if (*text == ':') {
        ++text;
        uint32_t port = 0;
        if (!ReadDecimal(text, 65535, port)) {
            return kWsaInvalidArgument;
        }
        parsed.port = static_cast<uint16_t>(port);
    }
    if (*text != '\0') {
        return kWsaInvalidArgument;
    }
    *out = parsed;
    return kOk;
}

}  // namespace zv::platform
