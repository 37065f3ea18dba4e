/*
 * Maps the system's version record to the family that selects the transport's code paths. The
 * first supported answer is kept in an atomic shared by all threads, and later calls return it
 * without querying again.
 */
#include "platform/os_family.h"

#include <atomic>
#include <optional>

#include "platform/version.h"

namespace zv::platform {
namespace {

// Every thread works out the same value, so a relaxed store is enough.
std::atomic<OsFamily> keptFamily{OsFamily::kUnsupported};

// Only listed versions match: NT 5.1 gives kNt51, but NT 5.2 and NT 6.0 give kUnsupported.
// Anything of major version 4 or lower on the NT platform counts as kNt4.
OsFamily FamilyOf(const OsVersion& version) {
    if (version.platformId == kPlatformWindowsNt) {
        if (version.major <= 4) {
            return OsFamily::kNt4;
        }
        if (version.major == 5 && version.minor == 0) {
            return OsFamily::kNt50;
        }
        if (version.major == 5 && version.minor == 1) {
            return OsFamily::kNt51;
        }
        return OsFamily::kUnsupported;
    }
    if (version.major == 4) {
        switch (version.minor) {
            case 0:
                return OsFamily::kWindows95;
            case 10:
                return OsFamily::kWindows98;
            case 90:
                return OsFamily::kWindowsMe;
            default:
                return OsFamily::kUnsupported;
        }
    }
    return OsFamily::kUnsupported;
}

}  // namespace

OsFamily GetOsFamily() {
    const OsFamily kept = keptFamily.load(std::memory_order_relaxed);
    // kUnsupported doubles as the mark for "nothing kept", so a failed query or an unsupported
    // version is looked up again on the next call.
    if (kept != OsFamily::kUnsupported) {
        return kept;
    }
    const std::optional<OsVersion> version = QueryOsVersion();
    const OsFamily family = version ? FamilyOf(*version) : OsFamily::kUnsupported;
    if (family != OsFamily::kUnsupported) {
        keptFamily.store(family, std::memory_order_relaxed);
    }
    return family;
}

void ForgetOsFamilyForTesting() {
    keptFamily.store(OsFamily::kUnsupported, std::memory_order_relaxed);
}

}  // namespace zv::platform
