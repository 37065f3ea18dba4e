/*
 * Reads a file at given offsets with pread, so the descriptor's own position is neither used nor
 * moved. Open fills handle_ once, ReadAt needs it, and the destructor alone closes it, so an
 * object serves one file for its life.
 */
#include "host/read_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "host/posix/system_error.h"
#include "platform/errors.h"

namespace zv::server::host {

ReadFile::~ReadFile() {
    if (handle_ >= 0) {
        close(static_cast<int>(handle_));
    }
}

platform::Error ReadFile::Open(const std::filesystem::path& path) {
    if (handle_ >= 0) {
        return platform::kErrorInvalidParameter;
    }
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return ErrorOfErrno(errno);
    }
    handle_ = fd;
    return platform::kOk;
}

platform::Error ReadFile::ReadAt(uint64_t offset, std::span<uint8_t> out) const {
    if (handle_ < 0) {
        return platform::kErrorInvalidHandle;
    }
    // pread may return less than asked, so the loop goes on until out is full. An empty out
    // succeeds without a read, whatever the offset.
    while (!out.empty()) {
        const ssize_t read =
            pread(static_cast<int>(handle_), out.data(), out.size(), static_cast<off_t>(offset));
        if (read < 0) {
            if (errno == EINTR) {
                continue;
            }
            return ErrorOfErrno(errno);
        }
        // The end came too early. For 20 bytes from offset 90 of a 100-byte file, the first pass
        // reads 10 and the next, at 100, reads 0; those 10 bytes stay in the caller's buffer.
        if (read == 0) {
            return platform::kErrorHandleEof;
        }
        out = out.subspan(static_cast<size_t>(read));
        offset += static_cast<uint64_t>(read);
    }
    return platform::kOk;
}

}  // namespace zv::server::host
