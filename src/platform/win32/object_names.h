// The system names of the named objects of the Win32 backend.
//
// Windows keeps named objects in one namespace per session. With $ZIVODIZU_RUNTIME_DIR set (the
// POSIX backend's runtime directory, which tests give each test of their own), every name gets a
// prefix made from that value, so that processes of different runtime directories never meet;
// a process that the library starts inherits the variable and meets its starter.
#pragma once

#include <string>

namespace zv::platform::win32 {

// name with the prefix of the current runtime directory, after a "Global\" or "Local\"
// namespace when name has one; name unchanged when the variable is unset or empty.
[[nodiscard]] std::string ObjectName(const std::string& name);

}  // namespace zv::platform::win32
