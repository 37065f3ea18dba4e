// The error numbers of the platform layer (platform/errors.h) for the errno values that the
// server's own system calls meet.
#pragma once

#include <cstdint>

namespace zv::server::host {

[[nodiscard]] uint32_t ErrorOfErrno(int error);

}  // namespace zv::server::host
