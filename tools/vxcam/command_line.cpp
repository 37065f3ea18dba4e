/*
 * Sorts a command's arguments into plain words and the options its specs allow, reporting the
 * first error through UsageError.
 */
#include "command_line.h"

namespace vxcam {

bool ParseCommandLine(const Arguments& arguments, const std::vector<OptionSpec>& specs,
                      CommandLine& parsed) {
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        // "-" alone is a word (standard output for -o).
        if (word.size() < 2 || word[0] != '-') {
            parsed.words.push_back(word);
            continue;
        }
        const OptionSpec* spec = nullptr;
        for (const OptionSpec& candidate : specs) {
            if (word == candidate.name) {
                spec = &candidate;
            }
        }
        if (spec == nullptr) {
            (void)UsageError("unknown option '" + word + "'");
            return false;
        }
        std::string value;
        if (spec->value == OptionSpec::Value::kRequired) {
            if (i + 1 == arguments.size()) {
                (void)UsageError(word + " needs " + spec->what);
                return false;
            }
            // A required value is taken as it stands, even when it begins with a dash.
            value = arguments[++i];
        } else if (spec->value == OptionSpec::Value::kOptional && i + 1 < arguments.size() &&
                   (arguments[i + 1].size() < 2 || arguments[i + 1][0] != '-')) {
            // The optional value must not look like an option: "-" is accepted, "-5" is left for
            // the next round.
            value = arguments[++i];
        }
        // A repeated option keeps its last value.
        parsed.options[word] = value;
    }
    return true;
}

}  // namespace vxcam
