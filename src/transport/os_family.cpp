/*
 * Sorts the running Windows version into the small signed codes that choose a code path, and keeps
 * the first usable answer in an atomic shared by the threads.
 */
#include "transport/os_family.h"

#include <atomic>

#include "platform/version.h"

namespace zv {
namespace {

// Every thread works out the same value, so a relaxed store is enough.
std::atomic<int32_t> keptFamily{0};

// The sign carries the platform and the value the version: NT 5.1 gives 3, platform 4.10 gives -2,
// while NT 5.2 or 6.0 falls through to 0.
int32_t FamilyOf(const platform::OsVersion& version) {
    if (version.platformId == platform::kPlatformWindowsNt) {
        if (version.major <= 4) {
            return 1;
        }
        if (version.major == 5 && version.minor == 0) {
            return 2;
        }
        if (version.major == 5 && version.minor == 1) {
            return 3;
        }
        return 0;
    }
    if (version.major == 4) {
        switch (version.minor) {
            case 0:
                return -3;
            case 10:
                return -2;
            case 90:
                return -1;
            default:
                return 0;
        }
    }
    return 0;
}

}  // namespace

int32_t GetOsFamily() {
    const int32_t kept = keptFamily.load(std::memory_order_relaxed);
    if (kept != 0) {
        return kept;
    }
    const std::optional<platform::OsVersion> version = platform::QueryOsVersion();
    const int32_t family = version ? FamilyOf(*version) : 0;
    // 0 also marks an empty cache, so an unknown version is not kept and the next call queries the
    // system again.
    if (family != 0) {
        keptFamily.store(family, std::memory_order_relaxed);
    }
    return family;
}

void ForgetOsFamilyForTesting() {
    keptFamily.store(0, std::memory_order_relaxed);
}

}  // namespace zv
