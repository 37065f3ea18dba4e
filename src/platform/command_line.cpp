/*
 * Splits a command line into arguments with Windows-style quoting. The program name is scanned
 * first under simpler rules, then each pass of the outer loop skips blanks and collects one
 * argument, the index i moving forward through both stages.
 */
#include <string>
#include <vector>

#include "platform/process.h"

namespace zv::platform {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
    std::vector<std::string> arguments;
    size_t i = 0;
    const size_t end = commandLine.size();

    // The program name: no escapes, quotes only group.
    std::string program;
    bool quoted = false;
    for (; i < end && (quoted || !IsBlank(commandLine[i])); ++i) {
        if (commandLine[i] == '"') {
            quoted = !quoted;
        } else {
            program.push_back(commandLine[i]);
        }
    }
    // An empty line gives an empty list, whereas a line that starts with a blank gives an empty
    // program name.
    if (end == 0) {
        return arguments;
    }
    arguments.push_back(std::move(program));

    for (;;) {
        while (i < end && IsBlank(commandLine[i])) {
            ++i;
        }
        if (i >= end) {
            break;
        }
        std::string argument;
        bool inQuotes = false;
        while (i < end && (inQuotes || !IsBlank(commandLine[i]))) {
            size_t backslashes = 0;
            while (i < end && commandLine[i] == '\\') {
                ++backslashes;
                ++i;
            }
            // Backslashes are halved only in front of a quote: three and a quote give one
            // backslash and a literal quote, two and a quote give one backslash and switch
            // quoting.
            if (i < end && commandLine[i] == '"') {
                argument.append(backslashes / 2, '\\');
                if (backslashes % 2 == 1) {
                    argument.push_back('"');
                    ++i;
                } else if (inQuotes && i + 1 < end && commandLine[i + 1] == '"') {
                    // A doubled quote inside quotes stands for one literal quote, and quoting
                    // stays on.
                    argument.push_back('"');
                    i += 2;
                } else {
                    inQuotes = !inQuotes;
                    ++i;
                }
            } else {
                argument.append(backslashes, '\\');
                // The backslashes may have run up to the end or to a blank that closes an unquoted
                // argument.
                if (i < end && (inQuotes || !IsBlank(commandLine[i]))) {
                    argument.push_back(commandLine[i]);
                    ++i;
                }
            }
        }
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

}  // namespace zv::platform
