// The operating system's version record, from which the local transport picks its code paths.
#pragma once

#include <cstdint>
#include <optional>

namespace zv::platform {

// Platform identifiers of the version record.
inline constexpr uint32_t kPlatformWin32s = 0;
inline constexpr uint32_t kPlatformWindows9x = 1;
inline constexpr uint32_t kPlatformWindowsNt = 2;

struct OsVersion {
    uint32_t platformId = 0;
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t build = 0;
};

// The version record of the running system, or nothing when it cannot be read.
//
// POSIX systems report the NT platform at 5.1, build 2600, so that the NT paths run. On both
// platforms the environment variable ZIVODIZU_OS_VERSION, read once per process, replaces the
// record: "platform.major.minor" in decimal (for example "1.4.10", the Windows 9x family at 4.10),
// or "none" for a record that cannot be read; other text is ignored. The server process that the
// library starts inherits the variable, so both sides take the same paths.
[[nodiscard]] std::optional<OsVersion> QueryOsVersion();

// Makes QueryOsVersion return version (nullopt: a record that cannot be read) in this process
// until ClearOsVersionForTesting; it takes precedence over the environment. For unit tests.
void SetOsVersionForTesting(std::optional<OsVersion> version);
void ClearOsVersionForTesting();

namespace detail {
// The backend's answer, before the environment and the test seam are applied.
[[nodiscard]] std::optional<OsVersion> SystemOsVersion();
// Reads the text of ZIVODIZU_OS_VERSION; false when it is not one of the accepted forms.
[[nodiscard]] bool ParseOsVersionText(const char* text, std::optional<OsVersion>& version);
}  // namespace detail

}  // namespace zv::platform
