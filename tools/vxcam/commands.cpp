#include "commands.h"

#include <cstring>

#include "camera_commands.h"
#include "client.h"
#include "result_text.h"
#include "zivodizu/model_data.h"

namespace vxcam {
namespace {

void Fail(const std::string& what, uint32_t result, ResultSource source = ResultSource::kLibrary) {
    std::fprintf(stderr, "vxcam: %s: %s\n", what.c_str(), DescribeResult(result, source).c_str());
}

// ---- models ----

uint32_t ZV_CDECL PrintModelName(const char* name, uintptr_t context) {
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
        Fail("cannot initialise the library", opened);
        return kExitFailure;
    }
    const VXModelNameCallback print = &PrintModelName;
    const uint32_t result = client->EnumModelNames(reinterpret_cast<uintptr_t>(print),
                                                   reinterpret_cast<uintptr_t>(stdout));
    if (result != VX_OK) {
        Fail("cannot list the models", result, ResultSource::kModelData);
        return kExitFailure;
    }
    return kExitSuccess;
}

bool IsHelp(const std::string& word) {
    return word == "--help" || word == "-h" || word == "help";
}

// Reads a number: decimal, or hexadecimal after 0x.
bool ParseNumber(const std::string& text, uint32_t& value) {
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    if (digits.empty() || digits.size() > (hex ? 8u : 10u)) {
        return false;
    }
    uint64_t number = 0;
    for (const char c : digits) {
        int digit = -1;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (hex && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (hex && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        }
        if (digit < 0) {
            return false;
        }
        number = number * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
    }
    if (number > UINT32_MAX) {
        return false;
    }
    value = static_cast<uint32_t>(number);
    return true;
}

}  // namespace

const std::vector<Command>& Commands() {
    static const std::vector<Command> commands = {
        {"list", "", "list the cameras that the camera server sees", &RunList},
        {"info", "", "show the camera's device information", nullptr},
        {"storage", "", "list the camera's storages", nullptr},
        {"objects", "[STORAGE]", "list the objects on the camera or one storage", nullptr},
        {"get", "HANDLE FILE", "download an object into FILE, with a progress bar", nullptr},
        {"put", "FILE", "upload FILE to the camera", nullptr},
        {"delete", "HANDLE", "delete an object", nullptr},
        {"prop get", "CODE", "show a device property's description and value", nullptr},
        {"prop set", "CODE VALUE", "set a device property", nullptr},
        {"watch", "[CAMERA]", "print the camera's events until interrupted", &RunWatch},
        {"raw", "OPCODE [PARAMETER...]", "send an operation, show the response", nullptr},
        {"models", "", "list the camera models that lmCamDat knows", &RunModels},
    };
    return commands;
}

void PrintHelp(std::FILE* out) {
    std::fprintf(out,
                 "Usage: vxcam [--camera N] COMMAND [ARGUMENTS]\n"
                 "\n"
                 "Talks to cameras through the ZIVODIZU library beside it, which starts the\n"
                 "camera server when none runs. --camera N picks the camera that 'vxcam list'\n"
                 "shows as N (default 0); CAMERA names one by that number, its model or its\n"
                 "port. HANDLE, STORAGE, CODE and OPCODE are numbers, decimal or 0x-prefixed.\n"
                 "\n"
                 "Commands (* not available yet):\n");
    for (const Command& command : Commands()) {
        std::string synopsis = std::string(command.name);
        if (command.arguments[0] != '\0') {
            synopsis += std::string(" ") + command.arguments;
        }
        std::fprintf(out, "  %c %-26s %s\n", command.run != nullptr ? ' ' : '*', synopsis.c_str(),
                     command.summary);
    }
    std::fprintf(out,
                 "\n"
                 "    --help, -h                 show this text\n"
                 "\n"
                 "Exit status: 0 on success, 1 when the library, a camera or a file fails (the\n"
                 "message gives the result code), 2 for a wrong command line.\n");
}

int Run(const Arguments& arguments) {
    Options options;
    size_t first = 0;
    while (first < arguments.size() && arguments[first] == "--camera") {
        if (first + 1 == arguments.size() || !ParseNumber(arguments[first + 1], options.camera)) {
            std::fprintf(stderr, "vxcam: --camera needs a camera number\n");
            return kExitUsage;
        }
        first += 2;
    }
    const Arguments commandLine(arguments.begin() + static_cast<std::ptrdiff_t>(first),
                                arguments.end());
    if (commandLine.empty()) {
        PrintHelp(stderr);
        return kExitUsage;
    }
    if (IsHelp(commandLine[0])) {
        PrintHelp(stdout);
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
            if (commandLine.size() < 2 || commandLine[0] != name.substr(0, blank) ||
                commandLine[1] != name.substr(blank + 1)) {
                continue;
            }
            words = 2;
        }
        if (command.run == nullptr) {
            std::fprintf(stderr, "vxcam: '%s' is not available yet\n", command.name);
            return kExitFailure;
        }
        return command.run(
            options,
            Arguments(commandLine.begin() + static_cast<std::ptrdiff_t>(words), commandLine.end()));
    }
    std::fprintf(stderr, "vxcam: unknown command '%s'; see 'vxcam --help'\n",
                 commandLine[0].c_str());
    return kExitUsage;
}

}  // namespace vxcam
