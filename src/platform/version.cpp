/*
 * Answers which operating system version the process should act on, taking the first of three
 * sources that applies: a record set by a test, the text of an environment variable, then the
 * backend's own answer. The test record is shared state behind a mutex, while the environment's is
 * parsed once and never changes afterwards.
 */
#include "platform/version.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace zv::platform {
namespace {

constexpr const char* kVersionVariable = "ZIVODIZU_OS_VERSION";

struct TestOverride {
    std::mutex lock;
    bool active = false;
    std::optional<OsVersion> version;
};

TestOverride& Override() {
    static TestOverride instance;
    return instance;
}

// Reads one decimal number of at most 9 digits and moves past it.
bool ReadNumber(const char*& text, uint32_t& value) {
    // Nine digits reach at most 999999999, so the value cannot overflow 32 bits; a tenth digit
    // ends the loop and fails the check below.
    uint32_t digits = 0;
    value = 0;
    for (; *text >= '0' && *text <= '9' && digits < 9; ++text, ++digits) {
        value = value * 10u + static_cast<uint32_t>(*text - '0');
    }
    return digits > 0 && !(*text >= '0' && *text <= '9');
}

struct EnvironmentRecord {
    // True also for the text "none", where version stays empty: this tells a record replaced by
    // nothing from no replacement.
    bool present = false;
    std::optional<OsVersion> version;
};

const EnvironmentRecord& FromEnvironment() {
    static const EnvironmentRecord record = [] {
        EnvironmentRecord result;
        const char* text = std::getenv(kVersionVariable);
        result.present = text != nullptr && detail::ParseOsVersionText(text, result.version);
        return result;
    }();
    return record;
}

}  // namespace

namespace detail {

bool ParseOsVersionText(const char* text, std::optional<OsVersion>& version) {
    if (std::strcmp(text, "none") == 0) {
        version.reset();
        return true;
    }
    OsVersion parsed;
    // "1.4.10" gives platform 1, major 4 and minor 10, with build left at 0; the caller's version
    // is written only once the whole text has matched.
    if (!ReadNumber(text, parsed.platformId) || *text++ != '.' || !ReadNumber(text, parsed.major) ||
        *text++ != '.' || !ReadNumber(text, parsed.minor) || *text != '\0') {
        return false;
    }
    version = parsed;
    return true;
}

}  // namespace detail

std::optional<OsVersion> QueryOsVersion() {
    {
        TestOverride& seam = Override();
        const std::lock_guard<std::mutex> hold(seam.lock);
        if (seam.active) {
            return seam.version;
        }
    }
    const EnvironmentRecord& environment = FromEnvironment();
    return environment.present ? environment.version : detail::SystemOsVersion();
}

void SetOsVersionForTesting(std::optional<OsVersion> version) {
    TestOverride& seam = Override();
    const std::lock_guard<std::mutex> hold(seam.lock);
    seam.active = true;
    seam.version = version;
}

void ClearOsVersionForTesting() {
    TestOverride& seam = Override();
    const std::lock_guard<std::mutex> hold(seam.lock);
    seam.active = false;
    seam.version.reset();
}

}  // namespace zv::platform
