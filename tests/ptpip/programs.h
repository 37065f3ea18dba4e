// Programs that the PTP/IP tests run: a program run to its end with its output, and a program
// (a camera server, a client that waits for events) that runs beside the test and is read line
// by line. Each gets the test's environment with some variables changed.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zv::ptpip_test {

// Variables to set in a started program's environment (an empty value removes one).
using Environment = std::map<std::string, std::string>;

struct Finished {
    int status = -1;     // the exit status; -1 when a signal ended it or it ran out of time
    std::string output;  // standard output
    std::string errors;  // standard error
};

// Runs the program (argv[0] a path, or a name looked up in PATH) to its end, at most timeoutMs.
[[nodiscard]] Finished RunProgram(const std::vector<std::string>& argv,
                                  const Environment& environment, uint32_t timeoutMs);

// The full path of a program found in PATH; empty when there is none.
[[nodiscard]] std::string FindInPath(const std::string& name);

class Background {
  public:
    Background() = default;
    // A program that still runs is stopped.
    ~Background();
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    [[nodiscard]] bool Start(const std::vector<std::string>& argv, const Environment& environment);
    // The next line of its standard output (without its newline); false when none came within
    // timeoutMs or the output ended.
    [[nodiscard]] bool ReadLine(std::string& line, uint32_t timeoutMs);
    // Everything it wrote to standard output so far, the lines read included.
    [[nodiscard]] const std::string& Output() const { return text_; }
    // Waits at most timeoutMs for it to end; its exit status (-1 for a signal), or false while it
    // runs.
    [[nodiscard]] bool Wait(uint32_t timeoutMs, int& status);
    // SIGTERM, then SIGKILL if it has not ended within five seconds: its exit status (-1 for a
    // signal; 0 when it was not running).
    int Stop();
    // SIGKILL: the program disappears at once.
    void Kill();
    [[nodiscard]] bool Running() const { return process_ > 0; }

  private:
    enum class Filled { kRead, kNothing, kEnded };
    // Reads what has arrived, waiting at most timeoutMs for something.
    Filled Fill(uint32_t timeoutMs);

    long process_ = 0;
    int pipe_ = -1;  // the reading end of its standard output
    std::string text_;
    size_t read_ = 0;  // how much of text_ ReadLine has handed out
};

}  // namespace zv::ptpip_test
