/*
 * Turns camera object names into local file names and matches camera paths against wildcards.
 * PatternName fills a pattern with the object's name, number and DateField's parts of its date,
 * and uses LocalName both to reduce the name and to judge the result; empty means that no usable
 * name came out. WildcardMatch walks pattern and path together in MatchFrom, which hands bracket
 * sets to MatchSet and calls itself for each length a star may take.
 */
#include "file_names.h"

namespace vxcam {
namespace {

// The date fields of "20261222T210000" by their letter, or zeros.
std::string DateField(const std::string& date, char letter) {
    // Checks only the length and the T, not the digits; text after the seconds is ignored.
    const bool valid = date.size() >= 15 && date[8] == 'T';
    switch (letter) {
        case 'Y':
            return valid ? date.substr(0, 4) : "0000";
        case 'm':
            return valid ? date.substr(4, 2) : "00";
        case 'd':
            return valid ? date.substr(6, 2) : "00";
        case 'H':
            return valid ? date.substr(9, 2) : "00";
        case 'M':
            return valid ? date.substr(11, 2) : "00";
        default:
            return valid ? date.substr(13, 2) : "00";
    }
}

// Matches a bracket set at pattern[at] ('[' there) against c; at moves past the set. False for
// a set without its ']' (then '[' matches itself).
bool MatchSet(const std::string& pattern, size_t& at, char c, bool& matched) {
    size_t i = at + 1;
    const bool negated = i < pattern.size() && pattern[i] == '!';
    if (negated) {
        ++i;
    }
    bool found = false;
    bool first = true;
    // A ] in first place is an ordinary member, so []a] matches ] or a. A - makes a range only
    // between two members: [a-c] takes b, while [a-] takes a or -.
    for (; i < pattern.size() && (first || pattern[i] != ']'); ++i, first = false) {
        if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
            found = found || (c >= pattern[i] && c <= pattern[i + 2]);
            i += 2;
        } else {
            found = found || c == pattern[i];
        }
    }
    if (i >= pattern.size()) {
        return false;
    }
    at = i + 1;
    matched = found != negated;
    return true;
}

bool MatchFrom(const std::string& pattern, size_t p, const std::string& path, size_t s) {
    while (p < pattern.size()) {
        const char c = pattern[p];
        if (c == '*') {
            for (size_t end = s;; ++end) {
                if (MatchFrom(pattern, p + 1, path, end)) {
                    return true;
                }
                if (end == path.size() || path[end] == '/') {
                    return false;
                }
            }
        }
        if (s == path.size()) {
            return false;
        }
        if (c == '?') {
            if (path[s] == '/') {
                return false;
            }
            ++p;
        } else if (c == '[') {
            bool matched = false;
            if (path[s] == '/') {
                return false;
            }
            // A failed MatchSet leaves p on the [, which is then compared as an ordinary character
            // and stepped over here.
            if (!MatchSet(pattern, p, path[s], matched)) {
                if (path[s] != '[') {
                    return false;
                }
                ++p;
            } else if (!matched) {
                return false;
            }
        } else {
            if (c != path[s]) {
                return false;
            }
            ++p;
        }
        ++s;
    }
    return s == path.size();
}

}  // namespace

std::string LocalName(const std::string& name) {
    // Both slashes and the colon separate on every system, so DCIM\100:A.JPG gives A.JPG. A name
    // that ends in one gives an empty result, as do . and .. below.
    const size_t cut = name.find_last_of("/\\:");
    const std::string leaf = cut == std::string::npos ? name : name.substr(cut + 1);
    return leaf == "." || leaf == ".." ? std::string() : leaf;
}

std::string PatternName(const std::string& pattern, const ObjectInfo& info, uint32_t number) {
    const std::string name = LocalName(info.filename);
    const size_t dot = name.find_last_of('.');
    // A dot in first place starts no extension, so .A is all %f. A.B.JPG splits at the last dot
    // into A.B and JPG.
    const bool hasExtension = dot != std::string::npos && dot > 0;
    const std::string& date = info.captureDate.empty() ? info.modificationDate : info.captureDate;
    std::string result;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            result += pattern[i];
            continue;
        }
        if (++i == pattern.size()) {
            return {};
        }
        switch (pattern[i]) {
            case 'f':
                result += hasExtension ? name.substr(0, dot) : name;
                break;
            case 'C':
                result += hasExtension ? name.substr(dot + 1) : std::string();
                break;
            case 'n':
                result += std::to_string(number);
                break;
            case 'Y':
            case 'm':
            case 'd':
            case 'H':
            case 'M':
            case 'S':
                result += DateField(date, pattern[i]);
                break;
            case '%':
                result += '%';
                break;
            default:
                return {};
        }
    }
    // Refuses a result that holds a separator or is . or .. itself. %f_%n.%C with IMG0001.JPG and
    // number 7 passes as IMG0001_7.JPG.
    return LocalName(result) == result ? result : std::string();
}

bool IsWildcard(const std::string& word) {
    return word.find_first_of("*?[") != std::string::npos;
}

bool WildcardMatch(const std::string& pattern, const std::string& path) {
    return MatchFrom(pattern, 0, path, 0);
}

}  // namespace vxcam
