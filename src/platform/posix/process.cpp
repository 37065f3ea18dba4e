#include "platform/process.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "platform/errors.h"

extern char** environ;

namespace zv::platform {
namespace {

Error ErrorOf(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
        case ELOOP:
        case ENAMETOOLONG:
            return kErrorFileNotFound;
        case EACCES:
        case EPERM:
        case EISDIR:
            return kErrorAccessDenied;
        case ENOEXEC:
            return kErrorBadExeFormat;
        case ENOMEM:
        case EAGAIN:
            return kErrorNotEnoughMemory;
        case EMFILE:
        case ENFILE:
            return kErrorTooManyOpenFiles;
        default:
            return kErrorInvalidParameter;
    }
}

void CloseQuietly(int fd) {
    const int saved = errno;
    close(fd);
    errno = saved;
}

void Report(int reportFd, int error) {
    [[maybe_unused]] const ssize_t written = write(reportFd, &error, sizeof error);
}

// The new program's side, in the grandchild: only async-signal-safe calls from here on.
[[noreturn]] void RunProgram(const char* path, char* const* argv, int nullFd, int reportFd,
                             int highestFd) {
    // Keep the two descriptors clear of the standard ones, which are replaced next.
    const int movedReportFd = fcntl(reportFd, F_DUPFD_CLOEXEC, 3);
    if (movedReportFd < 0) {
        Report(reportFd, errno);
        _exit(127);
    }
    reportFd = movedReportFd;
    nullFd = fcntl(nullFd, F_DUPFD_CLOEXEC, 3);
    if (nullFd < 0) {
        Report(reportFd, errno);
        _exit(127);
    }
    if (setsid() < 0 || dup2(nullFd, STDIN_FILENO) < 0 || dup2(nullFd, STDOUT_FILENO) < 0 ||
        dup2(nullFd, STDERR_FILENO) < 0) {
        Report(reportFd, errno);
        _exit(127);
    }
    // Every other descriptor, the report pipe included, closes at exec.
    if (syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) != 0) {
        for (int fd = 3; fd <= highestFd; ++fd) {
            fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
    }
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    sigemptyset(&defaults.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal) {
        sigaction(signal, &defaults, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);

    execve(path, argv, environ);
    Report(reportFd, errno);
    _exit(127);
}

// Blocks every signal of the calling thread while it lives, so that no handler
// of the caller runs in a child before the child has reset the dispositions.
class SignalBlock {
  public:
    SignalBlock() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &saved_);
    }
    ~SignalBlock() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
    SignalBlock(const SignalBlock&) = delete;
    SignalBlock& operator=(const SignalBlock&) = delete;

  private:
    sigset_t saved_{};
};

}  // namespace

Error StartDetachedProcess(const std::string& commandLine) {
    std::vector<std::string> arguments;
    std::vector<char*> argv;
    try {
        arguments = SplitCommandLine(commandLine);
        if (arguments.empty() || arguments.front().empty()) {
            return kErrorInvalidParameter;
        }
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }

    rlimit limit{};
    const int highestFd = (getrlimit(RLIMIT_NOFILE, &limit) == 0 &&
                           limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < 65536)
                              ? static_cast<int>(limit.rlim_cur) - 1
                              : 65535;

    const int nullFd = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nullFd < 0) {
        return ErrorOf(errno);
    }
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        const auto error = ErrorOf(errno);
        CloseQuietly(nullFd);
        return error;
    }

    pid_t child = -1;
    int forkError = 0;
    {
        const SignalBlock block;
        child = fork();
        if (child == 0) {
            // The short-lived child: start the program and end at once, so that the
            // program is adopted by init (or the nearest subreaper) and the caller
            // reaps only this child.
            const pid_t grandchild = fork();
            if (grandchild == 0) {
                RunProgram(argv[0], argv.data(), nullFd, report[1], highestFd);
            }
            if (grandchild < 0) {
                Report(report[1], errno);
            }
            _exit(0);
        }
        forkError = errno;
    }
    CloseQuietly(nullFd);
    CloseQuietly(report[1]);
    if (child < 0) {
        CloseQuietly(report[0]);
        return ErrorOf(forkError);
    }
    // ECHILD means the caller's SIGCHLD disposition has reaped the child already.
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    // The report pipe closes without data once the program has been executed.
    int error = 0;
    size_t received = 0;
    while (received < sizeof error) {
        const ssize_t got =
            read(report[0], reinterpret_cast<char*>(&error) + received, sizeof error - received);
        if (got > 0) {
            received += static_cast<size_t>(got);
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    CloseQuietly(report[0]);
    return received == sizeof error ? ErrorOf(error) : kOk;
}

}  // namespace zv::platform
