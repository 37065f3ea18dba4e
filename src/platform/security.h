// Security for the named objects that the library shares with the camera server.
//
// The objects are reachable by the current user only: Win32 builds a security descriptor whose
// access list grants the current user full access; POSIX keeps every named object in a runtime
// directory of mode 0700 that belongs to the user, so the record carries nothing there.
#pragma once

#include <cstdint>

#include "platform/errors.h"
#include "platform/owner.h"

namespace zv::platform {

struct SecurityObject;
using SecurityHandle = SecurityObject*;

// The error of CreateUserOnlySecurity when memory is short.
inline constexpr Error kSecurityOutOfMemory{3};

// 0, kSecurityOutOfMemory when memory is short, 2 when the descriptor cannot be built.
[[nodiscard]] Error CreateUserOnlySecurity(SecurityHandle* out);
void CloseSecurity(SecurityHandle handle);

struct SecurityClose {
    using Handle = SecurityHandle;
    static void Close(Handle handle) { CloseSecurity(handle); }
};
// The owner of a SecurityHandle.
using Security = UniqueHandle<SecurityClose>;

}  // namespace zv::platform
