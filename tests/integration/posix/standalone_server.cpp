/*
 * Runs the camera server as a child process and learns its port from the first line it prints.
 * Start spawns the program with its standard output on a pipe and reads until that line is
 * complete or the time is up. WaitForExit polls for the end and reaps the child, while Stop forces
 * the end if asking does not help. The process id, the pipe's reading end and the port are the
 * shared state, and an id of 0 means that there is no child to signal or wait for.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/time.h"
#include "standalone_server.h"

extern char** environ;

namespace zv::test {

StandaloneServer::~StandaloneServer() {
    Stop();
}

bool StandaloneServer::Start(const std::string& program, uint32_t timeoutMs, std::string& error) {
    int pipeEnds[2];
    // Close-on-exec keeps both pipe ends out of the server; the copy that dup2 makes as its
    // standard output does not carry the flag and survives.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        error = "no pipe: " + std::string(std::strerror(errno));
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    std::string listen = "--listen";
    // Port 0 lets the system choose a free port, so the real one is known only from the server's
    // output.
    std::string endpoint = "127.0.0.1:0";
    std::string path = program;
    std::vector<char*> argv = {path.data(), listen.data(), endpoint.data(), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The server must hold the only writing end, or its exit would not show up as end of file
    // below.
    close(pipeEnds[1]);
    output_ = pipeEnds[0];
    if (spawned != 0) {
        CloseOutput();
        // posix_spawn returns the error number itself, so errno is not consulted.
        error = "cannot start " + program + ": " + std::strerror(spawned);
        return false;
    }
    process_ = pid;

    std::string line;
    const uint32_t start = platform::TickCount();
    while (true) {
        // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10
        // gives 32 ms.
        const uint32_t spent = platform::TickCount() - start;
        if (spent >= timeoutMs) {
            error = "the server printed no \"listening on\" line in time";
            Stop();
            return false;
        }
        pollfd ready{output_, POLLIN, 0};
        const int polled = poll(&ready, 1, static_cast<int>(timeoutMs - spent));
        if (polled < 0 && errno == EINTR) {
            continue;
        }
        char c = 0;
        // Reading single bytes takes nothing beyond the newline out of the pipe. A poll that timed
        // out gives 0 here and is told from end of file by polled.
        const ssize_t got = polled > 0 ? read(output_, &c, 1) : 0;
        if (polled > 0 && got <= 0) {
            int status = 0;
            (void)WaitForExit(kStopWaitMs, status);
            error = "the server ended without listening (status " + std::to_string(status) + ")";
            Stop();
            return false;
        }
        if (got == 1 && c != '\n') {
            line.push_back(c);
        } else if (got == 1) {
            port_ = ListeningPort(line);
            if (port_ == 0) {
                error = "unexpected output of the server: " + line;
                Stop();
                return false;
            }
            // The reading end stays open while the server runs, so that a later line of its output
            // never meets a closed pipe.
            return true;
        }
    }
}

bool StandaloneServer::WaitForExit(uint32_t timeoutMs, int& status) {
    // Returns true at once and leaves status as the caller set it.
    if (process_ <= 0) {
        return true;
    }
    const uint32_t start = platform::TickCount();
    while (true) {
        int raw = 0;
        const pid_t done = waitpid(static_cast<pid_t>(process_), &raw, WNOHANG);
        // An error other than an interruption, such as the child already being reaped, also counts
        // as ended. Status is then -1, as it is for a child killed by a signal.
        if (done == static_cast<pid_t>(process_) || (done < 0 && errno != EINTR)) {
            status = done > 0 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
            // Once the child is reaped its id may be reused, so clearing it keeps Stop from
            // signalling a stranger.
            process_ = 0;
            CloseOutput();
            return true;
        }
        if (platform::TickCount() - start >= timeoutMs) {
            return false;
        }
        platform::SleepMs(5);
    }
}

void StandaloneServer::Stop() {
    // May be called repeatedly: with no child left it only closes the pipe, if open, and clears
    // the port.
    if (process_ > 0) {
        kill(static_cast<pid_t>(process_), SIGTERM);
        int status = 0;
        if (!WaitForExit(kStopWaitMs, status)) {
            kill(static_cast<pid_t>(process_), SIGKILL);
            (void)WaitForExit(kStopWaitMs, status);
        }
    }
    CloseOutput();
    port_ = 0;
}

void StandaloneServer::CloseOutput() {
    if (output_ >= 0) {
        close(output_);
        output_ = -1;
    }
}

}  // namespace zv::test
