#include "commands.h"

#include <string>

#include "camera_commands.h"
#include "client.h"
#include "library_files.h"
#include "result_text.h"
#include "terminal.h"
#include "zivodizu/model_data.h"
#include "zivodizu/version.h"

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
        ReportInitialisationFailure(opened);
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

}  // namespace

const std::vector<Command>& Commands() {
    static const std::vector<Command> commands = {
        {"list", "", "list the cameras that the camera server sees", &RunList, true},
        {"info", "", "show the camera's device information", &RunInfo, true},
        {"storages", "", "list the camera's storages", &RunStorages, true},
        {"ls", "[-R] [PATH]", "list a folder's objects (-R: everything beneath it)", &RunLs, true},
        {"get", "OBJECT [-o FILE] [--resume]", "download an object, with a progress bar", &RunGet},
        {"put", "FILE [FOLDER]", "upload FILE into a folder (default: the root)", &RunPut},
        {"rm", "OBJECT", "delete an object", &RunRm},
        {"protect", "OBJECT on|off", "make an object read-only, or writable again", &RunProtect},
        {"capture", "", "take a picture and show the new object", &RunCapture},
        {"props", "", "list every device property with its value and form", &RunProps, true},
        {"prop get", "CODE", "show a device property's description and value", &RunPropGet},
        {"prop set", "CODE VALUE", "set a device property", &RunPropSet},
        {"raw", "OPCODE [PARAMETER...] [--in N] [--out FILE]",
         "send an operation, show the response", &RunRaw},
        {"vendor", "OPCODE [VALUE...] [--in N] [--data FILE] [--text TEXT] [--out FILE]",
         "call the vendor method of an operation code", &RunVendor},
        {"push", "[-o FILE]", "receive the file the camera pushes (default push.bin)", &RunPush},
        {"pull", "FILE NAME", "let the camera pull FILE and keep it as NAME", &RunPull},
        {"watch", "[CAMERA]", "print the camera's events until interrupted", &RunWatch},
        {"models", "", "list the camera models that lmCamDat knows", &RunModels},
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
        if (synopsis.size() > 26) {
            std::fprintf(out, "    %s\n    %-26s %s\n", synopsis.c_str(), "", command.summary);
        } else {
            std::fprintf(out, "    %-26s %s\n", synopsis.c_str(), command.summary);
        }
    }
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
        "    --help, -h                 show this text\n"
        "    --version                  show vxcam's version\n"
        "\n"
        "OBJECT is a handle (a number, as 'vxcam ls' shows it) or a path from a storage's\n"
        "root such as DCIM/IMG0001.JPG (a leading '/' makes a number a path: /1234).\n"
        "FOLDER and PATH name folders the same way. get writes into the object's own name\n"
        "unless -o FILE is given; --resume continues a partial FILE from its size. CODE,\n"
        "OPCODE and PARAMETER are numbers, decimal or 0x-prefixed; raw --in N receives up\n"
        "to N data bytes (shown, or written to --out FILE). vendor OPCODE calls the vendor\n"
        "method of that code with the VALUEs as its parameters: --in N sizes the buffer\n"
        "it fills, --data FILE holds the bytes it sends, --text TEXT its text; what it\n"
        "receives is shown, or written to --out FILE.\n"
        "\n"
        "Exit status: 0 on success, 1 when the library, a camera or a file fails (the\n"
        "message gives the result code), 2 for a wrong command line or an unknown camera,\n"
        "object or property value.\n");
}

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

bool WantsProgress(const Options& options) {
    return options.progress || IsTerminal(stderr);
}

int UsageError(const std::string& message) {
    std::fprintf(stderr, "vxcam: %s; see 'vxcam --help'\n", message.c_str());
    return kExitUsage;
}

int Run(const Arguments& arguments) {
    Options options;
    Arguments commandLine;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        if (word == "--camera") {
            if (i + 1 == arguments.size() || arguments[i + 1].empty()) {
                return UsageError("--camera needs a camera's number, model or port");
            }
            options.camera = arguments[++i];
        } else if (word == "--json") {
            options.json = true;
        } else if (word == "--progress") {
            options.progress = true;
        } else {
            commandLine.push_back(word);
        }
    }
    if (commandLine.empty()) {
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
            if (commandLine.size() < 2 || commandLine[0] != name.substr(0, blank) ||
                commandLine[1] != name.substr(blank + 1)) {
                continue;
            }
            words = 2;
        }
        if (options.json && !command.json) {
            return UsageError(std::string(command.name) + " has no --json output");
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
