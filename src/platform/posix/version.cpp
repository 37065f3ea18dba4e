#include "platform/version.h"

namespace zv::platform::detail {

// The NT platform at 5.1: the paths of the local transport that this platform layer provides.
std::optional<OsVersion> SystemOsVersion() {
    return OsVersion{kPlatformWindowsNt, 5, 1, 2600};
}

}  // namespace zv::platform::detail
