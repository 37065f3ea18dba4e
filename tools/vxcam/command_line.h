// A command's own arguments: its words and the options it takes ("--name=value" reaches it as
// "--name value").
#pragma once

#include <map>
#include <string>
#include <vector>

#include "commands.h"

namespace vxcam {

struct OptionSpec {
    enum class Value { kNone, kRequired, kOptional };
    const char* name;  // "-o", "--filename"
    Value value = Value::kNone;
    const char* what = "a value";  // what a missing value should have been: "a file name"
};

struct CommandLine {
    Arguments words;
    std::map<std::string, std::string> options;  // name -> value ("" for a switch)

    [[nodiscard]] bool Has(const std::string& name) const { return options.count(name) != 0; }
    [[nodiscard]] std::string Value(const std::string& name) const {
        const auto found = options.find(name);
        return found == options.end() ? std::string() : found->second;
    }
};

// Splits arguments into words and the options of specs. An optional value is the next argument
// when that is no option. Returns false after reporting an unknown option or a missing value.
[[nodiscard]] bool ParseCommandLine(const Arguments& arguments,
                                    const std::vector<OptionSpec>& specs, CommandLine& parsed);

}  // namespace vxcam
