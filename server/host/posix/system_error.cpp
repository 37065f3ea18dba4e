/*
 * Translates errno values into the platform layer's error numbers, so that POSIX callers report
 * failures in the same terms as the Win32 ones. Several values may share one number.
 */
#include "host/posix/system_error.h"

#include <cerrno>

#include "platform/errors.h"

namespace zv::server::host {

platform::Error ErrorOfErrno(int error) {
    switch (error) {
        case 0:
            return platform::kOk;
        case ENOENT:
            return platform::kErrorFileNotFound;
        // The process's own limit and the system-wide one give the same number; a caller cannot
        // tell which was reached.
        case EMFILE:
        case ENFILE:
            return platform::kErrorTooManyOpenFiles;
        case EACCES:
        case EPERM:
            return platform::kErrorAccessDenied;
        case ENOMEM:
        case ENOBUFS:
            return platform::kErrorNotEnoughMemory;
        case EINVAL:
            return platform::kErrorInvalidParameter;
        case EEXIST:
            return platform::kErrorAlreadyExists;
        case ETIMEDOUT:
            return platform::kErrorWaitTimeout;
        // An errno without a case of its own, such as EIO, becomes the general failure, and its
        // value is lost to the caller.
        default:
            return platform::kErrorGenFailure;
    }
}

}  // namespace zv::server::host
