// The server's own limit on open files. A server that a client started inherits the client's
// limits, which may be low (a shell's "ulimit -n 64"): every line and connection holds files, so
// it raises the limit to the most the system lets it have.
#pragma once

#include <cstdint>

#include "platform/errors.h"

namespace zv::server::host {

// Raises the soft limit on open files to the hard one. 0 or the error; limit is the limit in force
// afterwards (0 where the system sets none of its own, as on Win32).
[[nodiscard]] platform::Error RaiseOpenFileLimit(uint64_t& limit);

}  // namespace zv::server::host
