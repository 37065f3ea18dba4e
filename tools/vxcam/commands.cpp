/*
 * Holds the table of commands and the driver that runs one of them. Run first takes the global
 * options out of the arguments, wherever they stand, then matches the remaining words against the
 * table and calls the command's function. PrintHelp reads the same table, so an entry added there
 * is both runnable and listed. When a command fails or --debug is given, Run may also show what
 * the camera server logged since the command began. The other functions are the models and log
 * commands and small helpers for output, file checks and usage errors.
 */
#include "commands.h"

#include <cerrno>
#include <cstdarg>
#include <filesystem>
#include <string>
#include <system_error>

#include "camera_commands.h"
#include "client.h"
#include "library_files.h"
#include "result_text.h"
#include "server_log.h"
#include "terminal.h"
#include "zivodizu/model_data.h"
#include "zivodizu/version.h"

namespace vxcam {
namespace {

// Takes the source of the result as well, because DescribeResult needs it to explain the number;
// RunModels passes kModelData for the listing itself.
void Fail(const std::string& what, uint32_t result, ResultSource source = ResultSource::kLibrary) {
    std::fprintf(stderr, "vxcam: %s: %s\n", what.c_str(), DescribeResult(result, source).c_str());
}

// ---- models ----

uint32_t ZV_CDECL PrintModelName(const char* name, uintptr_t context) {
    // The context is the stream that RunModels sent through the library as an integer, so it must
    // be cast back to the same pointer type.
    auto* out = reinterpret_cast<std::FILE*>(context);
    return std::fprintf(out, "%s\n", name) < 0 ? VX_ERR_COMMUNICATION : 0;
}

int RunModels(const Options&, const Arguments& arguments) {
    if (!arguments.empty()) {
        std::fprintf(stderr, "vxcam: models takes no arguments\n");
        return kExitUsage;
    }
    Client client;
    const uint32_t opened = client.Open();
    if (opened != VX_OK) {
        ReportInitialisationFailure(opened);
        return kExitFailure;
    }
    // Assigning to the typed pointer first makes the compiler check PrintModelName's signature and
    // calling convention; the cast to an integer below would accept any function.
    const VXModelNameCallback print = &PrintModelName;
    const uint32_t result = client->EnumModelNames(reinterpret_cast<uintptr_t>(print),
                                                   reinterpret_cast<uintptr_t>(stdout));
    if (result != VX_OK) {
        Fail("cannot list the models", result, ResultSource::kModelData);
        return kExitFailure;
    }
    return kExitSuccess;
}

int RunLog(const Options&, const Arguments& arguments) {
    if (!arguments.empty()) {
        return UsageError("log takes no arguments");
    }
    return PrintServerLog();
}

// Run applies this to the first remaining word only, so "ls --help" goes on to the ls command.
bool IsHelp(const std::string& word) {
    return word == "--help" || word == "-h" || word == "help";
}

}  // namespace

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid. The order is the order of the help text. A name may have two words, as in "prop get", and
// the final true lets Run accept --json for that command.
const std::vector<Command>& Commands() {
    static const std::vector<Command> commands = {
        {"list", "",
         "list the cameras that the camera server sees: the number that --camera\n"
         "                               takes, the model, the port and its kind",
         &RunList, true},
        {"info", "", "show the camera's device information", &RunInfo, true},
        {"storages", "", "list the camera's storages", &RunStorages, true},
        {"ls", "[-R] [PATH]", "list a folder's objects (-R: everything beneath it)", &RunLs, true},
        {"get", "OBJECT... [-R] [--all] [-d FOLDER] [-o FILE] [NAMING] [--resume]",
         "download objects, with progress bars", &RunGet},
        {"put", "FILE [FOLDER]", "upload FILE into a folder (default: the root)", &RunPut},
        {"rm", "OBJECT... [-y]", "delete objects (asks first when there are several)", &RunRm},
        {"thumb", "OBJECT [-o FILE]", "save an object's thumbnail", &RunThumb},
        {"protect", "OBJECT on|off", "make an object read-only, or writable again", &RunProtect},
        {"capture", "[--download [--keep|--delete]] [-d FOLDER] [NAMING]",
         "take a picture and show (or download) the new object", &RunCapture},
        {"props", "", "list every device property with its value and form", &RunProps, true},
        {"prop get", "PROPERTY", "show a device property's description and value", &RunPropGet},
        {"prop set", "PROPERTY VALUE", "set a device property", &RunPropSet},
        {"raw", "OPCODE [PARAMETER...] [--in N] [--out FILE]",
         "send an operation, show the response", &RunRaw},
        {"vendor", "OPCODE [VALUE...] [--in N] [--data FILE] [--text TEXT] [--out FILE]",
         "call the vendor method of an operation code", &RunVendor},
        {"push", "[-o FILE]", "receive the file the camera pushes (default push.bin)", &RunPush},
        {"pull", "FILE NAME", "let the camera pull FILE and keep it as NAME", &RunPull},
        {"watch", "[CAMERA] [--download [FOLDER]] [NAMING] [--count N] [--timeout S]",
         "print the camera's events (and download new objects) until interrupted", &RunWatch},
        {"models", "", "list the camera models that lmCamDat knows", &RunModels},
        {"log", "", "show the camera server's log", &RunLog},
    };
    return commands;
}

void PrintHelp(std::FILE* out) {
    std::fprintf(out,
                 "Usage: vxcam [OPTIONS] COMMAND [ARGUMENTS]\n"
                 "\n"
                 "Talks to cameras through the ZIVODIZU library beside it, which starts the\n"
                 "camera server when none runs.\n"
                 "\n"
                 "Commands:\n");
    for (const Command& command : Commands()) {
        std::string synopsis = std::string(command.name);
        if (command.arguments[0] != '\0') {
            synopsis += std::string(" ") + command.arguments;
        }
        // The synopsis column is 26 characters wide. "ls [-R] [PATH]" has 14 and shares its line
        // with the summary; a longer synopsis gets its own line, and the summary follows below at
        // column 31 (4 + 26 + 1), where the continuation lines in the text also start.
        if (synopsis.size() > 26) {
            std::fprintf(out, "    %s\n    %-26s %s\n", synopsis.c_str(), "", command.summary);
        } else {
            std::fprintf(out, "    %-26s %s\n", synopsis.c_str(), command.summary);
        }
    }
    // The text is itself the format string, so a literal percent sign must be doubled: "%%f"
    // prints as "%f" and "%%%%" as "%%".
    std::fprintf(
        out,
        "\n"
        "Options, before or after the command:\n"
        "    --camera CAMERA            the camera to use: its number in 'vxcam list', its\n"
        "                               model or its port (default: the first camera;\n"
        "                               watch also takes it as its argument)\n"
        "    --json                     list, info, storages, ls, props: print one JSON\n"
        "                               document instead of the text\n"
        "    --progress                 draw progress bars also when stderr is no terminal\n"
        "    --quiet, -q                print only errors: no progress bars, no lines\n"
        "                               about what was done\n"
        "    --debug                    log the library's attaches, exchanges, events and\n"
        "                               closes on stderr (ZIVODIZU_LOG=stderr), then show\n"
        "                               what the camera server logged meanwhile\n"
        "    --help, -h                 show this text\n"
        "    --version                  show vxcam's version\n"
        "\n"
        "OBJECT is a handle (a number, as 'vxcam ls' shows it) or a path from a storage's\n"
        "root such as DCIM/IMG0001.JPG (a leading '/' makes a number a path: /1234).\n"
        "FOLDER and PATH name folders the same way. get and rm also take ranges of handles\n"
        "(1-20) and wildcards on paths (DCIM/*/IMG*.JPG: '*' and '?' stay within a folder).\n"
        "\n"
        "get writes each object into its own name in the current folder (or -d FOLDER);\n"
        "-o FILE names the one object's file, -o - writes it to standard output. -R FOLDER\n"
        "downloads everything beneath a folder, keeping its folders; --all downloads every\n"
        "file of the camera, keeping its folders. A download goes to NAME.part, renamed to\n"
        "NAME when complete; an interrupted one keeps its .part, and --resume continues\n"
        "it once the last 64 KiB of it match the camera's bytes (a file that does not is\n"
        "refused). An existing NAME is never overwritten silently. NAMING is:\n"
        "    --new                      skip what the folder already has (same name, size)\n"
        "    --skip-existing            skip every existing file\n"
        "    --overwrite                replace existing files\n"
        "    --filename PATTERN         name files: %%f the object's name without its\n"
        "                               extension, %%C the extension, %%n a running number,\n"
        "                               %%Y %%m %%d %%H %%M %%S the capture date, %%%% a '%%'\n"
        "\n"
        "capture --download downloads what the capture made and keeps it on the camera\n"
        "(--keep) or deletes it there (--delete). watch --download [FOLDER] downloads each\n"
        "object that the camera announces; --count N ends watch after N events (with\n"
        "--download: N downloads), --timeout S after S seconds.\n"
        "\n"
        "PROPERTY is a code or its PTP name (BatteryLevel, ExposureTime); an ExposureTime\n"
        "VALUE may be a time in seconds (1/125, 0.5). CODE, OPCODE and PARAMETER are\n"
        "numbers, decimal or 0x-prefixed; raw --in N receives up\n"
        "to N data bytes (shown, or written to --out FILE). vendor OPCODE calls the vendor\n"
        "method of that code with the VALUEs as its parameters: --in N sizes the buffer\n"
        "it fills, --data FILE holds the bytes it sends, --text TEXT its text; what it\n"
        "receives is shown, or written to --out FILE.\n"
        "\n"
        "Options take their values as '--name VALUE' or '--name=VALUE'.\n"
        "\n"
        "When the camera server may know why an operation failed, vxcam shows what its\n"
        "log says of the moment (the log: $XDG_STATE_HOME/zivodizu/server.log, by default\n"
        "~/.local/state; %%LOCALAPPDATA%%\\zivodizu\\server.log on Windows); in network mode\n"
        "it names the server's address from DUVAVAZI.INI beside the library.\n"
        "\n"
        "Exit status: 0 on success, 1 when the library, a camera or a file fails (the\n"
        "message gives the reason), 2 for a wrong command line or an unknown camera,\n"
        "object or property value, 130 when interrupted.\n");
}

// Each row starts with its offset in hexadecimal. 20 bytes give the rows 00000000 and 00000010,
// the second with four bytes; a size of 0 prints nothing.
void PrintHexDump(const unsigned char* data, size_t size) {
    constexpr size_t kWidth = 16;
    for (size_t at = 0; at < size; at += kWidth) {
        std::printf("%08zx ", at);
        for (size_t i = at; i < at + kWidth && i < size; ++i) {
            std::printf(" %02x", data[i]);
        }
        std::printf("\n");
    }
}

// --quiet wins over --progress. The terminal test is on stderr, so redirecting standard output
// does not turn the bars off.
bool WantsProgress(const Options& options) {
    return !options.quiet && (options.progress || IsTerminal(stderr));
}

// The values go to vprintf unchecked, so they must match format. Only standard output is silenced;
// errors are written to stderr directly and still appear under --quiet.
void Say(const Options& options, const char* format, ...) {
    if (options.quiet) {
        return;
    }
    va_list values;
    va_start(values, format);
    std::vprintf(format, values);
    va_end(values);
}

// Opening the file tests that it can really be read, which its type and size would not show. The
// type is checked as well because fopen can succeed on a folder on some systems. size is
// meaningful only when the result is true.
bool ReadableFile(const std::string& file, uintmax_t& size) {
    std::FILE* in = std::fopen(file.c_str(), "rb");
    if (in == nullptr) {
        std::fprintf(stderr, "vxcam: cannot read %s: %s\n", file.c_str(),
                     std::error_code(errno, std::generic_category()).message().c_str());
        return false;
    }
    std::fclose(in);
    std::error_code failed;
    if (!std::filesystem::is_regular_file(file, failed)) {
        // A false answer has two causes: with failed set, the file's status could not be read;
        // without it, the file is of another kind, such as a folder.
        std::fprintf(stderr, "vxcam: cannot read %s: %s\n", file.c_str(),
                     failed ? failed.message().c_str() : "it is no regular file");
        return false;
    }
    size = std::filesystem::file_size(file, failed);
    if (failed) {
        std::fprintf(stderr, "vxcam: cannot read %s: %s\n", file.c_str(), failed.message().c_str());
        return false;
    }
    return true;
}

// Returns the exit code so that a command can report and leave in one statement; ParseCommandLine,
// which returns a bool, discards it.
int UsageError(const std::string& message) {
    std::fprintf(stderr, "vxcam: %s; see 'vxcam --help'\n", message.c_str());
    return kExitUsage;
}

int Run(const Arguments& arguments) {
    Options options;
    options.invocation = arguments;
    bool debug = false;
    Arguments commandLine;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        if (word == "--camera" || word.rfind("--camera=", 0) == 0) {
            // "--camera" has 8 characters, so a longer word here is the "--camera=" form and its
            // value starts at index 9: "--camera=0" gives "0".
            const bool joined = word.size() > 8;
            if (!joined && i + 1 == arguments.size()) {
                return UsageError("--camera needs a camera's number, model or port");
            }
            options.camera = joined ? word.substr(9) : arguments[++i];
            // CameraSession::Open takes an empty name for the first camera, so an empty value
            // given explicitly is refused here instead of silently choosing one.
            if (options.camera.empty()) {
                return UsageError("--camera needs a camera's number, model or port");
            }
        } else if (word == "--json") {
            options.json = true;
        } else if (word == "--progress") {
            options.progress = true;
        } else if (word == "--quiet" || word == "-q") {
            options.quiet = true;
        } else if (word == "--debug") {
            debug = true;
        } else if (const size_t equals = word.find('=');
                   word.rfind("--", 0) == 0 && equals != std::string::npos) {
            // --name=value is --name value.
            commandLine.push_back(word.substr(0, equals));
            // The split is at the first '=', so "--filename=a=b" gives "--filename" and "a=b". The
            // value is passed on without being compared with the global options: "--text=--json"
            // hands "--json" to the command, whereas "--text --json" would switch JSON output on.
            commandLine.push_back(word.substr(equals + 1));
        } else {
            commandLine.push_back(word);
        }
    }
    if (commandLine.empty()) {
        // Help that nobody asked for goes to stderr with a usage error, which keeps it out of
        // piped output; requested help goes to standard output and succeeds.
        PrintHelp(stderr);
        return kExitUsage;
    }
    if (IsHelp(commandLine[0])) {
        PrintHelp(stdout);
        return kExitSuccess;
    }
    if (commandLine[0] == "--version") {
        std::printf("vxcam %s\n", ZIVODIZU_VERSION_STRING);
        return kExitSuccess;
    }
    for (const Command& command : Commands()) {
        // A name has one or two words; the command line must begin with all of them.
        const std::string name = command.name;
        const size_t blank = name.find(' ');
        size_t words = 1;
        if (blank == std::string::npos) {
            if (commandLine[0] != name) {
                continue;
            }
        } else {
            // Both words must match. "prop" alone therefore matches no entry and ends as an
            // unknown command.
            if (commandLine.size() < 2 || commandLine[0] != name.substr(0, blank) ||
                commandLine[1] != name.substr(blank + 1)) {
                continue;
            }
            words = 2;
        }
        // Can only be checked once the command is known, and must come before it runs so that a
        // refused command line has no effect on the camera.
        if (options.json && !command.json) {
            return UsageError(std::string(command.name) + " has no --json output");
        }
        if (debug) {
            // Comes before the command runs, so that logging is already on when the command opens
            // the library.
            LogLibraryToStandardError();
        }
        // Taken before the run, because it marks the point from which the server's log is shown; a
        // later time would miss what the command itself caused.
        const std::string since = LogTime();
        // The command gets only what follows its name: for "prop set ExposureTime 1/125", words is
        // 2 and the arguments are "ExposureTime" and "1/125".
        const int status = command.run(
            options,
            Arguments(commandLine.begin() + static_cast<std::ptrdiff_t>(words), commandLine.end()));
        // A failure that the server may explain takes precedence over the plain log of --debug, so
        // the two are not shown together. With --debug, a success or any other failure still shows
        // the log.
        if (status != kExitSuccess && ServerMayExplain()) {
            ShowServerSide(since);
        } else if (debug) {
            ShowServerLogSince(since);
        }
        return status;
    }
    // A lone "-" counts as a command here, in line with ParseCommandLine, which treats it as a
    // word.
    const bool option = commandLine[0].size() > 1 && commandLine[0][0] == '-';
    return UsageError(std::string(option ? "unknown option '" : "unknown command '") +
                      commandLine[0] + "'");
}

}  // namespace vxcam
