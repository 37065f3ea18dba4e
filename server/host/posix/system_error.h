// The error numbers of the platform layer (platform/errors.h) for the errno values that the
// server's own system calls meet.
#pragma once

#include <cstdint>

#include "platform/errors.h"

namespace zv::server::host {

[[nodiscard]] platform::Error ErrorOfErrno(int error);

}  // namespace zv::server::host
