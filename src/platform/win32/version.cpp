/*
 * Asks Windows for its platform and version numbers, giving no value when the call fails.
 */
#include "platform/version.h"
#include "platform/win32/windows_shim.h"

namespace zv::platform::detail {

std::optional<OsVersion> SystemOsVersion() {
    OSVERSIONINFOA info{};
    static_assert(sizeof info == 148, "the version record is 148 bytes");
    // GetVersionExA tells the record's layout by this size, so it must be set before the call.
    info.dwOSVersionInfoSize = sizeof info;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (!::GetVersionExA(&info)) {
        return std::nullopt;
    }
#pragma GCC diagnostic pop
    return OsVersion{info.dwPlatformId, info.dwMajorVersion, info.dwMinorVersion,
                     info.dwBuildNumber};
}

}  // namespace zv::platform::detail
