/*
 * Starts, waits for and kills the helper process that plays the other side in the IPC tests, and
 * sets up the directory they run in. Start spawns the helper that lies beside the running
 * executable; Wait or Kill reaps it. They share the pid in State, where -1 means there is no child
 * to signal or reap.
 */
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/ipc_support.h"

extern char** environ;

namespace zv::test {

struct Child::State {
    pid_t pid = -1;
};

namespace {

std::string HelperPath() {
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        return {};
    }
    std::string path(self, static_cast<size_t>(length));
    // Keeps everything up to the last slash: /b/unit_tests gives /b/platform_helper_ipc_peer.
    return path.substr(0, path.rfind('/') + 1) + "platform_helper_ipc_peer";
}

}  // namespace

Child::~Child() {
    Kill();
    delete state_;
}

bool Child::Start(const std::vector<std::string>& arguments) {
    Kill();
    std::vector<std::string> words{HelperPath()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into the strings of words, so words must be complete before this loop and stay
    // unchanged until the spawn.
    for (auto& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return false;
    }
    if (state_ == nullptr) {
        state_ = new State;
    }
    state_->pid = pid;
    return true;
}

void Child::Kill() {
    if (state_ == nullptr || state_->pid < 0) {
        return;
    }
    kill(state_->pid, SIGKILL);
    int status = 0;
    waitpid(state_->pid, &status, 0);
    // Once reaped, the pid may be reused; -1 keeps a later Kill, such as the destructor's, from
    // signalling another process.
    state_->pid = -1;
}

int Child::Wait(uint32_t timeoutMs) {
    if (state_ == nullptr || state_->pid < 0) {
        return -1;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(state_->pid, &status, WNOHANG);
        if (done == state_->pid) {
            state_->pid = -1;
            // A death by signal is reported as 128 plus its number: SIGKILL gives 128 + 9 = 137.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (std::chrono::steady_clock::now() > end) {
            // The child is left running and its pid kept, so Wait can be repeated or Kill called.
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::string MakeTemporaryDirectory() {
    char pattern[] = "/tmp/zv-ipc-test-XXXXXX";
    const char* made = mkdtemp(pattern);
    return made == nullptr ? std::string() : std::string(made);
}

void SetRuntimeDirectory(const std::string& path) {
    setenv("ZIVODIZU_RUNTIME_DIR", path.c_str(), 1);
}

std::string RunPrefix() {
    return "t";
}

bool RunningUnderWine() {
    return false;
}

}  // namespace zv::test
