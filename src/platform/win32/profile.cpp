// Settings (private profile) files: the system's own profile functions.
#include "platform/module.h"
#include "platform/win32/windows_shim.h"

namespace zv::platform {

uint32_t ReadProfileString(const char* section, const char* key, const char* defaultValue,
                           char* buffer, uint32_t size, const char* file) {
    // A null section or key would make the system list names instead of reading one value.
    if (section == nullptr || key == nullptr || buffer == nullptr || size == 0) {
        return 0;
    }
    return ::GetPrivateProfileStringA(section, key, defaultValue, buffer, size, file);
}

// The result is unsigned, so a negative default comes back wrapped: -1 as 4294967295.
uint32_t ReadProfileInt(const char* section, const char* key, int32_t defaultValue,
                        const char* file) {
    return ::GetPrivateProfileIntA(section, key, defaultValue, file);
}

}  // namespace zv::platform
