/*
 * Starts child processes with posix_spawnp, talks to them over pipes and reaps them, with time
 * limits on reading and on waiting for the end. Spawn builds the two pipes and hands the parent's
 * ends to ChildProcess, whose process number and descriptors are -1 once released. ReadLine
 * gathers raw bytes in pending_ and cuts lines from them, while Wait and Kill reap the child and
 * close both pipes. RunProgram joins these steps: start, write, close the input, then read to the
 * end and wait under one shared deadline.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

extern char** environ;

namespace zv::test {
namespace {

// The environment of this process with the given "NAME=VALUE" entries added or replaced.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& more) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const size_t equals = text.find('=');
        bool replaced = false;
        for (const std::string& added : more) {
            // Compares the name together with its '=', so that A= does not match AB=. For A=1 and
            // an added A=2, the first two characters agree and the inherited entry is dropped; the
            // added ones follow after the loop.
            replaced = replaced || (equals != std::string::npos &&
                                    added.compare(0, equals + 1, text, 0, equals + 1) == 0);
        }
        if (!replaced) {
            result.push_back(text);
        }
    }
    result.insert(result.end(), more.begin(), more.end());
    return result;
}

// The pointers lead into texts, which must stay alive and unchanged while they are used. The
// closing null marks the end of the list for posix_spawnp.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

void CloseIfOpen(int& fd) {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

// Spawns argv with its standard input and output on new pipes and its standard error where
// errorOutput says; the parent's ends are handed out, close-on-exec.
bool Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
           ChildProcess::ErrorOutput errorOutput, pid_t& pid, int& input, int& output,
           std::string& error) {
    int in[2];
    int out[2];
    // Close-on-exec keeps these ends out of the child, and the dup2 copies below do not carry the
    // flag. A child holding the writing end of its own input would never see that input end.
    if (pipe2(in, O_CLOEXEC) != 0) {
        error = std::string("no pipe: ") + std::strerror(errno);
        return false;
    }
    if (pipe2(out, O_CLOEXEC) != 0) {
        error = std::string("no pipe: ") + std::strerror(errno);
        close(in[0]);
        close(in[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (errorOutput == ChildProcess::kJoinError) {
        posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    }
    // The tests ignore SIGPIPE (a child that ended must not end them); their children do not.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    std::vector<std::string> arguments = argv;
    std::vector<std::string> variables = EnvironmentWith(environment);
    const int spawned = posix_spawnp(&pid, arguments[0].c_str(), &actions, &attributes,
                                     Pointers(arguments).data(), Pointers(variables).data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // The child has its own copies. While the parent kept out[1] open, reading out[0] would never
    // reach the end of the output.
    close(in[0]);
    close(out[1]);
    if (spawned != 0) {
        error = "cannot start " + argv[0] + ": " + std::strerror(spawned);
        close(in[1]);
        close(out[0]);
        return false;
    }
    input = in[1];
    output = out[0];
    return true;
}

}  // namespace

uint32_t TimeLeft(int64_t deadline) {
    const int64_t left = deadline - NowMs();
    return left > 0 ? static_cast<uint32_t>(left) : 0;
}

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

ChildProcess::~ChildProcess() {
    Kill();
}

bool ChildProcess::Start(const std::vector<std::string>& argv,
                         const std::vector<std::string>& environment, std::string& error,
                         ErrorOutput errorOutput) {
    // Affects the whole process: writing to a child that has ended then fails with EPIPE, and
    // Write returns false. The object must hold no child yet, since pid_ and both descriptors are
    // overwritten.
    std::signal(SIGPIPE, SIG_IGN);
    return Spawn(argv, environment, errorOutput, pid_, input_, output_, error);
}

bool ChildProcess::Write(const std::string& text) {
    size_t done = 0;
    while (input_ >= 0 && done < text.size()) {
        const ssize_t wrote = write(input_, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return false;
        }
        done += static_cast<size_t>(wrote);
    }
    return done == text.size();
}

void ChildProcess::CloseInput() {
    CloseIfOpen(input_);
}

std::optional<std::string> ChildProcess::ReadLine(uint32_t timeoutMs) {
    const int64_t deadline = NowMs() + timeoutMs;
    while (true) {
        // Lines already buffered come first, before the clock is looked at, so even a timeout of 0
        // delivers them. If one read brings ab, a newline and cd, this call returns ab, and cd
        // waits in pending_ for its newline or the end of the output.
        const size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        if ((outputEnded_ || output_ < 0) && !pending_.empty()) {
            std::string last;
            last.swap(pending_);
            return last;
        }
        const int64_t left = deadline - NowMs();
        if (outputEnded_ || output_ < 0 || left <= 0) {
            return std::nullopt;
        }
        pollfd ready{output_, POLLIN, 0};
        const int polled = poll(&ready, 1, static_cast<int>(left));
        if (polled < 0 && errno != EINTR) {
            return std::nullopt;
        }
        if (polled <= 0) {
            continue;
        }
        char buffer[4096];
        const ssize_t got = read(output_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // A read error counts as the end of the output; the next round then returns what is left
        // in pending_, or nothing.
        if (got <= 0) {
            outputEnded_ = true;
            continue;
        }
        pending_.append(buffer, static_cast<size_t>(got));
    }
}

std::optional<int> ChildProcess::Wait(uint32_t timeoutMs) {
    const int64_t deadline = NowMs() + timeoutMs;
    while (pid_ > 0) {
        int status = 0;
        // waitpid has no timeout of its own, so it is polled every 5 ms; a timeout of 0 still
        // checks once.
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_ || (done < 0 && errno != EINTR)) {
            const bool exited = done == pid_ && WIFEXITED(status);
            // Once reaped, the process number can be reused, so it must not be signalled again.
            // Output still in the pipe is lost when output_ is closed, so read it before calling
            // Wait.
            pid_ = -1;
            CloseIfOpen(input_);
            CloseIfOpen(output_);
            return exited ? WEXITSTATUS(status) : -1;
        }
        if (NowMs() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
}

void ChildProcess::Signal(int signal) {
    if (pid_ > 0) {
        kill(pid_, signal);
    }
}

void ChildProcess::Kill() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        int status = 0;
        // SIGKILL cannot be caught or ignored, so this wait needs no deadline; it is repeated only
        // when a signal interrupts it.
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
    CloseIfOpen(input_);
    CloseIfOpen(output_);
}

int RunProgram(const std::vector<std::string>& argv, const std::string& input, uint32_t timeoutMs,
               std::string& output) {
    output.clear();
    ChildProcess child;
    if (!child.Start(argv, {}, output, ChildProcess::kJoinError)) {
        return -1;
    }
    child.Write(input);
    child.CloseInput();
    const int64_t deadline = NowMs() + timeoutMs;
    while (const std::optional<std::string> line = child.ReadLine(TimeLeft(deadline))) {
        output += *line + "\n";
    }
    // When the loop ran out of time, this checks just once, and a child that still runs is killed
    // by its destructor on return.
    const std::optional<int> status = child.Wait(TimeLeft(deadline));
    return status ? *status : -1;
}

}  // namespace zv::test
