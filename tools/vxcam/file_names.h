// How downloads are named here: the camera's names made safe as file names, --filename
// patterns, and shell-style wildcards on camera paths.
#pragma once

#include <cstdint>
#include <string>

#include "camera_records.h"

namespace vxcam {

// A name the camera gave, made safe to use as a file name here: its last part, never "." or
// "..". Empty when nothing usable remains.
[[nodiscard]] std::string LocalName(const std::string& name);

// The file name that pattern gives an object: %f its name without the extension, %C the
// extension (without the dot), %n number, %Y %m %d %H %M %S its capture date (else its
// modification date; zeros when it has neither), %% a '%'. Anything else stays as it is.
// Empty when the result is no usable file name (LocalName of it differs) or pattern has an
// unknown %-sequence.
[[nodiscard]] std::string PatternName(const std::string& pattern, const ObjectInfo& info,
                                      uint32_t number);

// Whether a command-line word is a wildcard pattern: it has '*', '?' or '['.
[[nodiscard]] bool IsWildcard(const std::string& word);

// Whether path matches pattern: '*' any run of characters but '/', '?' one character but '/',
// "[abc]" and "[a-z]" one of a set ("[!...]" none of it); anything else itself.
[[nodiscard]] bool WildcardMatch(const std::string& pattern, const std::string& path);

}  // namespace vxcam
