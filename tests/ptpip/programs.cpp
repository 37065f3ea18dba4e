/*
 * Starts programs with their output on pipes and collects what they write. Both ways of running
 * one go through Spawn, which builds the environment and hands back the pipes' reading ends.
 * RunProgram reads two pipes until they end or time runs out, then reaps the process. Background
 * keeps one pipe and a growing text: Fill appends to the text, ReadLine hands out lines from it,
 * and Wait keeps filling it while it polls for the exit. Stop and Kill send a signal and then rely
 * on Wait to reap the process.
 */
#include "programs.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/time.h"

extern char** environ;

namespace zv::ptpip_test {
namespace {

// The test's environment with the changes made.
std::vector<std::string> EnvironmentWith(const Environment& changes) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        if (changes.count(text.substr(0, text.find('='))) == 0) {
            entries.push_back(text);
        }
    }
    for (const auto& [name, value] : changes) {
        if (!value.empty()) {
            entries.push_back(name + "=" + value);
        }
    }
    return entries;
}

// The pointers lead into the strings passed in, so these must outlive the result and stay
// unchanged. The null at the end marks where the list stops for posix_spawnp.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// Starts argv with its standard output (and standard error, when errors is not null) on pipes
// whose reading ends are returned; 0 when it could not be started.
pid_t Spawn(const std::vector<std::string>& argv, const Environment& environment, int& output,
            int* errors) {
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    // Close-on-exec keeps the pipes' original descriptors out of the started programs. The copies
    // made by dup2 below do not carry the flag, so the program keeps just those.
    if (pipe2(out, O_CLOEXEC) != 0 || (errors != nullptr && pipe2(err, O_CLOEXEC) != 0)) {
        return 0;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (errors != nullptr) {
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    }
    std::vector<std::string> arguments = argv;
    std::vector<std::string> variables = EnvironmentWith(environment);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, arguments[0].c_str(), &actions, nullptr,
                                     Pointers(arguments).data(), Pointers(variables).data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its writing end, or a read would never report the end of the output
    // after the program has gone.
    close(out[1]);
    output = out[0];
    if (errors != nullptr) {
        close(err[1]);
        *errors = err[0];
    }
    return spawned == 0 ? pid : 0;
}

int StatusOf(int raw) {
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

}  // namespace

std::string FindInPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= folders.size()) {
        // The last folder has no colon after it, so the end is capped at the size. With "/a:/b"
        // the folders are cut at 0 to 2 and 3 to 5, then start becomes 6 and the loop ends.
        const size_t end = std::min(folders.find(':', start), folders.size());
        const std::filesystem::path candidate =
            std::filesystem::path(folders.substr(start, end - start)) / name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate.string();
        }
        start = end + 1;
    }
    return {};
}

Finished RunProgram(const std::vector<std::string>& argv, const Environment& environment,
                    uint32_t timeoutMs) {
    Finished finished;
    int output = -1;
    int errors = -1;
    const pid_t pid = Spawn(argv, environment, output, &errors);
    const uint32_t start = platform::TickCount();
    // Both pipes are watched together, since a program that fills one while only the other is read
    // would block for good. An end that is finished is set to -1, which poll ignores.
    pollfd ends[2] = {{output, POLLIN, 0}, {errors, POLLIN, 0}};
    std::string* texts[2] = {&finished.output, &finished.errors};
    while (pid != 0 && (ends[0].fd >= 0 || ends[1].fd >= 0)) {
        // Unsigned subtraction gives the right span even if the tick count wraps to zero in
        // between.
        const uint32_t spent = platform::TickCount() - start;
        if (spent >= timeoutMs) {
            kill(pid, SIGKILL);
            break;
        }
        const int ready = poll(ends, 2, static_cast<int>(timeoutMs - spent));
        if (ready < 0 && errno != EINTR) {
            break;
        }
        for (int i = 0; i < 2 && ready > 0; ++i) {
            // Any event leads to a read, a hang-up included: what is left in the pipe is read
            // first, and then a read of 0 bytes marks the end.
            if (ends[i].fd < 0 || ends[i].revents == 0) {
                continue;
            }
            char chunk[4096];
            const ssize_t got = read(ends[i].fd, chunk, sizeof chunk);
            if (got > 0) {
                texts[i]->append(chunk, static_cast<size_t>(got));
            } else {
                close(ends[i].fd);
                ends[i].fd = -1;
            }
        }
    }
    for (const pollfd& end : ends) {
        if (end.fd >= 0) {
            close(end.fd);
        }
    }
    int raw = 0;
    // The process is reaped even after it was killed, so no zombie stays behind. If the time was
    // used up, the status keeps its initial -1.
    if (pid != 0 && waitpid(pid, &raw, 0) == pid && platform::TickCount() - start < timeoutMs) {
        finished.status = StatusOf(raw);
    }
    return finished;
}

Background::~Background() {
    static_cast<void>(Stop());
}

bool Background::Start(const std::vector<std::string>& argv, const Environment& environment) {
    // An object holds one program at a time, so an earlier one is stopped before its text and
    // reading position are reset.
    static_cast<void>(Stop());
    text_.clear();
    read_ = 0;
    process_ = Spawn(argv, environment, pipe_, nullptr);
    return process_ > 0;
}

Background::Filled Background::Fill(uint32_t timeoutMs) {
    if (pipe_ < 0) {
        return Filled::kEnded;
    }
    pollfd end{pipe_, POLLIN, 0};
    // A failed or interrupted poll counts as nothing read, so ReadLine tries again as long as it
    // has time left.
    if (poll(&end, 1, static_cast<int>(timeoutMs)) <= 0) {
        return Filled::kNothing;
    }
    char chunk[4096];
    const ssize_t got = read(pipe_, chunk, sizeof chunk);
    if (got <= 0) {
        close(pipe_);
        pipe_ = -1;
        return Filled::kEnded;
    }
    text_.append(chunk, static_cast<size_t>(got));
    return Filled::kRead;
}

bool Background::ReadLine(std::string& line, uint32_t timeoutMs) {
    const uint32_t start = platform::TickCount();
    for (;;) {
        // The search starts after the last line handed out. With "ab\ncd" in text_, the first call
        // gives "ab" and moves read_ to 3; "cd" stays there until its newline arrives.
        const size_t end = text_.find('\n', read_);
        if (end != std::string::npos) {
            line = text_.substr(read_, end - read_);
            read_ = end + 1;
            return true;
        }
        const uint32_t spent = platform::TickCount() - start;
        if (spent >= timeoutMs || Fill(timeoutMs - spent) == Filled::kEnded) {
            return false;
        }
    }
}

// If no program is running, this returns true at once and leaves status as the caller set it; Stop
// relies on that for its 0.
bool Background::Wait(uint32_t timeoutMs, int& status) {
    const uint32_t start = platform::TickCount();
    while (process_ > 0) {
        // Its output is read meanwhile, so that it never waits for room in the pipe.
        while (Fill(0) == Filled::kRead) {
        }
        int raw = 0;
        const pid_t done = waitpid(static_cast<pid_t>(process_), &raw, WNOHANG);
        // A waitpid error other than an interruption means there is no such child to wait for, so
        // the program counts as ended with status -1.
        if (done == static_cast<pid_t>(process_) || (done < 0 && errno != EINTR)) {
            status = done > 0 ? StatusOf(raw) : -1;
            process_ = 0;
            // The program may have written more between the last read and its exit, so the pipe is
            // emptied once again before it is closed.
            while (Fill(0) == Filled::kRead) {
            }
            break;
        }
        if (platform::TickCount() - start >= timeoutMs) {
            return false;
        }
        platform::SleepMs(5);
    }
    if (pipe_ >= 0) {
        close(pipe_);
        pipe_ = -1;
    }
    return true;
}

int Background::Stop() {
    int status = 0;
    if (process_ > 0) {
        kill(static_cast<pid_t>(process_), SIGTERM);
        // Wait returns false while the program still runs after five seconds. The status is then
        // -1, whatever Kill finds.
        if (!Wait(5000, status)) {
            Kill();
            status = -1;
        }
    }
    return status;
}

void Background::Kill() {
    if (process_ > 0) {
        kill(static_cast<pid_t>(process_), SIGKILL);
        int status = 0;
        // The wait reaps the killed process and clears process_, so that Running turns false and
        // no later signal goes to a reused process id.
        static_cast<void>(Wait(5000, status));
    }
}

}  // namespace zv::ptpip_test
