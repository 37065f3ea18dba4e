// Starting another program, detached from the caller.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/errors.h"

namespace zv::platform {

// Starts the program that a Windows-style command line names: the program's path first (in
// double quotes when it holds blanks), then its arguments. The new process runs hidden (POSIX: in
// a session of its own, without a terminal, its standard streams on /dev/null, default signal
// dispositions and an empty signal mask), inherits no handle or descriptor of the caller, and
// gets the caller's environment. The call does not wait for it and leaves no zombie process
// behind (POSIX: the program is the grandchild of a short-lived child that is reaped at once, so
// that it belongs to the init process; a SIGCHLD disposition of the caller makes no difference).
// POSIX: the path is used as it stands, never searched for.
//
// Returns 0 when the program was started, else the error number of the failure: 2 when the
// program does not exist, 5 when it may not be executed, 193 when the file is no program, 87 for
// an empty command line.
[[nodiscard]] Error StartDetachedProcess(const std::string& commandLine);

// Splits a command line into arguments by the rules of the Windows C runtime: the program name
// ends at the closing quote or the first blank; in the arguments, blanks outside quotes separate,
// 2n backslashes before a quote give n backslashes and the quote opens or closes a quoted part,
// 2n + 1 backslashes before a quote give n backslashes and a literal quote, other backslashes are
// literal, and "" inside a quoted part is a literal quote.
[[nodiscard]] std::vector<std::string> SplitCommandLine(const std::string& commandLine);

}  // namespace zv::platform
