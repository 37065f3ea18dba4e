// The Win32 security record behind a SecurityHandle.
#pragma once

#include "platform/security.h"
#include "platform/win32/windows_shim.h"

namespace zv::platform::win32 {

// The attributes to pass to a create call: null for a null handle (the system's default).
[[nodiscard]] SECURITY_ATTRIBUTES* AttributesOf(SecurityHandle handle);

}  // namespace zv::platform::win32
