/*
 * Creates a file exclusively and writes it through one POSIX descriptor, kept in handle_, where -1
 * means closed. Create needs the closed state and Write the open one; Close returns the object to
 * closed, after which it can create another file.
 */
#include "host/new_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "host/posix/system_error.h"
#include "platform/errors.h"

namespace zv::server::host {

// An error of the close is lost here, so a caller that must know whether the data arrived calls
// Close first.
NewFile::~NewFile() {
    static_cast<void>(Close());
}

platform::Error NewFile::Create(const std::filesystem::path& path) {
    if (handle_ >= 0) {
        return platform::kErrorInvalidParameter;
    }
    // With O_EXCL nothing that exists under the name is opened, a link included; O_NOFOLLOW says
    // so once more.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        return ErrorOfErrno(errno);
    }
    handle_ = fd;
    return platform::kOk;
}

platform::Error NewFile::Write(const void* data, size_t size) {
    if (handle_ < 0) {
        return platform::kErrorInvalidHandle;
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t written = write(static_cast<int>(handle_), bytes, size);
        if (written < 0) {
            // Interrupted by a signal before a byte was taken: the same bytes are offered again.
            if (errno == EINTR) {
                continue;
            }
            return ErrorOfErrno(errno);
        }
        // write may take fewer bytes than offered: if 4 of 10 are taken, the next pass offers 6
        // from bytes + 4.
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return platform::kOk;
}

platform::Error NewFile::Close() {
    if (handle_ < 0) {
        return platform::kOk;
    }
    const int fd = static_cast<int>(handle_);
    // Cleared before the close, so that a later Close or the destructor cannot close a number that
    // another file has been given since.
    handle_ = -1;
    // On Linux the descriptor is gone even when close reports EINTR, so that counts as closed and
    // is not tried again.
    return close(fd) == 0 || errno == EINTR ? platform::kOk : ErrorOfErrno(errno);
}

}  // namespace zv::server::host
