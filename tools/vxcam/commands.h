// The commands of vxcam and the text of vxcam --help.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vxcam {

// Exit codes.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;  // the library, the camera or a file failed
inline constexpr int kExitUsage = 2;    // the command line is wrong

using Arguments = std::vector<std::string>;

// The options before the command.
struct Options {
    uint32_t camera = 0;  // --camera N: the camera's number in 'vxcam list'
};

struct Command {
    const char* name;       // one or two words: "models", "prop get"
    const char* arguments;  // what follows the name, as shown in the help
    const char* summary;
    int (*run)(const Options& options, const Arguments& arguments);  // null: not available yet
};

// Every command vxcam has or will have, in the order of the help.
[[nodiscard]] const std::vector<Command>& Commands();

void PrintHelp(std::FILE* out);

// Runs the command line (without the program name); returns the exit code.
[[nodiscard]] int Run(const Arguments& arguments);

}  // namespace vxcam
