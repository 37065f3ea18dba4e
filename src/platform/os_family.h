// The Windows family whose code paths the local transport follows, from the version record
// (platform/version.h).
#pragma once

#include <cstdint>

namespace zv::platform {

// The values are those of the family's numeric form, which the server and the tests know too:
// positive for the NT paths, negative for the Windows 9x paths, 0 where the local channel cannot
// work.
enum class OsFamily : int32_t {
    kUnsupported = 0,  // any other version, or none could be read
    kNt4 = 1,          // NT family, major version 4 or lower
    kNt50 = 2,         // NT 5.0
    kNt51 = 3,         // NT 5.1
    kWindows95 = -3,   // Windows 9x family 4.0
    kWindows98 = -2,   // 4.10
    kWindowsMe = -1,   // 4.90
};

[[nodiscard]] constexpr bool IsNtFamily(OsFamily family) {
    return static_cast<int32_t>(family) > 0;
}
[[nodiscard]] constexpr bool IsWindows9xFamily(OsFamily family) {
    return static_cast<int32_t>(family) < 0;
}

// The family of the running system (or of the version record that ZIVODIZU_OS_VERSION or the
// test seam gives). A supported answer is kept for the life of the process.
[[nodiscard]] OsFamily GetOsFamily();

// Forgets the kept answer, so that the next GetOsFamily asks again (after
// SetOsVersionForTesting). For tests.
void ForgetOsFamilyForTesting();

}  // namespace zv::platform
