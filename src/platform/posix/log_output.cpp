/*
 * Appends log lines to standard error or a file through a plain descriptor, and reports process
 * and thread ids. The handle from OpenLogOutput serves WriteLogOutput until CloseLogOutput frees
 * it; no line is held back between calls.
 */
#include "platform/log_output.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "platform/errors.h"
#include "platform/posix/named_file.h"

namespace zv::platform {

struct LogOutputObject {
    int fd = -1;
    // Set only for a descriptor opened here, so closing the handle leaves the process's standard
    // error open.
    bool owned = false;
};

Error OpenLogOutput(const std::string& setting, LogOutputHandle* out) {
    *out = nullptr;
    if (setting.empty()) {
        return kErrorInvalidParameter;
    }
    auto* output = new (std::nothrow) LogOutputObject;
    if (output == nullptr) {
        return kErrorNotEnoughMemory;
    }
    if (setting == "stderr") {
        output->fd = STDERR_FILENO;
    } else {
        output->fd =
            ::open(setting.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0600);
        if (output->fd < 0) {
            // Saved first, since the delete may change errno.
            const int error = errno;
            delete output;
            return posix::ErrorFromErrno(error);
        }
        output->owned = true;
    }
    *out = output;
    return kOk;
}

void WriteLogOutput(LogOutputHandle handle, const std::string& line) {
    if (handle == nullptr) {
        return;
    }
    // Text and newline share one buffer so that a single write can carry both; with two writes,
    // another writer's line could land between them.
    std::string whole;
    whole.reserve(line.size() + 1);
    whole += line;
    whole += '\n';
    // O_APPEND writes land whole at the end; a short write to a pipe is finished off.
    size_t done = 0;
    while (done < whole.size()) {
        const ssize_t wrote = ::write(handle->fd, whole.data() + done, whole.size() - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return;
        }
        // If 6 of 10 bytes went out, the next write starts at offset 6 with 4 left.
        done += static_cast<size_t>(wrote);
    }
}

void CloseLogOutput(LogOutputHandle handle) {
    if (handle != nullptr && handle->owned) {
        ::close(handle->fd);
    }
    delete handle;
}

uint32_t CurrentProcessId() {
    return static_cast<uint32_t>(::getpid());
}

uint32_t CurrentThreadId() {
    // The kernel's thread id, which in the main thread equals the process id.
    return static_cast<uint32_t>(::syscall(SYS_gettid));
}

}  // namespace zv::platform
