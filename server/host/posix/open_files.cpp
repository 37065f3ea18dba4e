/*
 * Lifts the process's soft RLIMIT_NOFILE to the hard limit, which needs no privilege, and reports
 * the value in force.
 */
#include "host/open_files.h"

#include <sys/resource.h>

#include <cerrno>

#include "host/posix/system_error.h"
#include "platform/errors.h"

namespace zv::server::host {

platform::Error RaiseOpenFileLimit(uint64_t& limit) {
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0) {
        return ErrorOfErrno(errno);
    }
    // Set before the raise is tried: if setrlimit fails, limit still holds the soft limit that
    // stays in force.
    limit = files.rlim_cur;
    if (files.rlim_cur == files.rlim_max) {
        return platform::kOk;
    }
    files.rlim_cur = files.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &files) != 0) {
        return ErrorOfErrno(errno);
    }
    limit = files.rlim_cur;
    return platform::kOk;
}

}  // namespace zv::server::host
