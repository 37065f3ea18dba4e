#include "host/open_files.h"

#include "platform/errors.h"

namespace zv::server::host {

// Win32 sets no small per-process limit on handles that a program would have to raise.
platform::Error RaiseOpenFileLimit(uint64_t& limit) {
    limit = 0;
    return platform::kOk;
}

}  // namespace zv::server::host
