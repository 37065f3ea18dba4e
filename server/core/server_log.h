// The one place where the server says what it could not do or refused to do: a configuration it
// cannot use, a line it cannot make, a peer it turns away. One line each, "camera server: " and
// the text, on standard error. Any thread may write.
#pragma once

#include <cstdint>
#include <string>

namespace zv::server {

void LogLine(const std::string& text);

// An error number of the platform layer as the log names it: what it means where it is a shortage
// of the system's resources, and its number ("too many open files (error 4)", "error 87").
[[nodiscard]] std::string ErrorText(uint32_t error);

}  // namespace zv::server
