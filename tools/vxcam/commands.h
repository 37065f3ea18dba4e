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

// The options that every command takes, before or after its name.
struct Options {
    std::string camera;     // --camera NAME|NUMBER; empty: the first camera
    bool json = false;      // --json: one JSON document instead of the text
    bool progress = false;  // --progress: draw progress bars also when stderr is no terminal
    bool quiet = false;     // --quiet: no progress bars, no lines about what was done
    Arguments invocation;   // the command line as given, to repeat it in hints
};

struct Command {
    const char* name;       // one or two words: "models", "prop get"
    const char* arguments;  // what follows the name, as shown in the help
    const char* summary;
    int (*run)(const Options& options, const Arguments& arguments);
    bool json = false;  // takes --json
};

// Every command vxcam has, in the order of the help.
[[nodiscard]] const std::vector<Command>& Commands();

void PrintHelp(std::FILE* out);

// Whether transfers draw progress bars: on a terminal, or when --progress asks for them.
[[nodiscard]] bool WantsProgress(const Options& options);

// Prints bytes on stdout, 16 a line after their offset: "00000010  01 02 ...".
void PrintHexDump(const unsigned char* data, size_t size);

// Prints a line about what was done on stdout, unless --quiet.
#if defined(__MINGW32__)
__attribute__((format(gnu_printf, 2, 3)))
#elif defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void Say(const Options& options, const char* format, ...);

// Whether file is a regular file that can be read, with its size; reports why not ("vxcam:
// cannot read FILE: the system's message").
[[nodiscard]] bool ReadableFile(const std::string& file, uintmax_t& size);

// Reports a wrong command line ("vxcam: MESSAGE; see 'vxcam --help'"); returns kExitUsage.
[[nodiscard]] int UsageError(const std::string& message);

// Runs the command line (without the program name); returns the exit code.
[[nodiscard]] int Run(const Arguments& arguments);

}  // namespace vxcam
