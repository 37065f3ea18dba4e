// A child process of the network-fault tests, with its standard input and output on pipes: the
// tests write commands to it and read its answers line by line, each read with a deadline, so
// that a child that hangs fails the test instead of holding it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zv::test {

class ChildProcess {
  public:
    ChildProcess() = default;
    // A child that still runs is killed and reaped.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Where the child's standard error goes: this process's, or the child's standard output.
    enum ErrorOutput { kOwnError, kJoinError };

    // Starts argv[0] (looked up in PATH) with this process's environment plus environment
    // ("NAME=VALUE" each). False with the reason in error.
    [[nodiscard]] bool Start(const std::vector<std::string>& argv,
                             const std::vector<std::string>& environment, std::string& error,
                             ErrorOutput errorOutput = kOwnError);

    [[nodiscard]] pid_t pid() const { return pid_; }

    // Writes text to the child's standard input; false when the child no longer reads it.
    bool Write(const std::string& text);
    // Closes the child's standard input: it sees the end of its input.
    void CloseInput();

    // The next line of the child's standard output, without its newline (the last one may have
    // none); nothing when none came within timeoutMs or the output ended.
    [[nodiscard]] std::optional<std::string> ReadLine(uint32_t timeoutMs);

    // True once the child's standard output has ended (it closed it, or ended).
    [[nodiscard]] bool OutputEnded() const { return outputEnded_ || output_ < 0; }

    // Waits at most timeoutMs for the child to end: its exit status (-1 when a signal ended it),
    // or nothing while it still runs.
    [[nodiscard]] std::optional<int> Wait(uint32_t timeoutMs);
    // Sends the signal (when the child still runs).
    void Signal(int signal);
    // Kills the child and reaps it.
    void Kill();

  private:
    pid_t pid_ = -1;
    int input_ = -1;   // the writing end of the child's standard input
    int output_ = -1;  // the reading end of its standard output
    std::string pending_;
    bool outputEnded_ = false;
};

// Runs argv to its end (at most timeoutMs) with input on its standard input; its exit status,
// -1 when it could not be run, did not end in time (it is then killed) or a signal ended it. What
// it printed is in output.
int RunProgram(const std::vector<std::string>& argv, const std::string& input, uint32_t timeoutMs,
               std::string& output);

// Milliseconds on a monotonic clock, and what is left of them until a deadline (0 once past).
[[nodiscard]] int64_t NowMs();
[[nodiscard]] uint32_t TimeLeft(int64_t deadline);

}  // namespace zv::test
