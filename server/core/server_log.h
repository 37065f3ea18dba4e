// The one place where the server says what it does and what it could not do: its start, a
// configuration it cannot use, each session's open and close, a line it cannot make. One line
// each, on standard error as "camera server: TEXT", and appended to the server's log file, which
// survives the server that a client started (its standard error goes nowhere):
//
//   2025-01-31T09:15:02.153Z REZORUZO[4711] camera.cfg, line 1: expected key = value
//
// The time in UTC, the program's name and its process id, then the text. The file lies where
// ServerLogPath says; when it grows beyond kServerLogLimit bytes it becomes server.log.1 (the one
// before it goes) and a new server.log begins, so that the two take at most twice the limit. A
// log that cannot be written costs only its file line. Any thread and any number of servers at
// once may write.
#pragma once

#include <cstdint>
#include <string>

#include "platform/errors.h"

namespace zv::server {

// Beyond this size the log is rotated.
inline constexpr uint64_t kServerLogLimit = 1024 * 1024;

// The log file by the documented rule: on POSIX $XDG_STATE_HOME/zivodizu/server.log, with
// ~/.local/state where XDG_STATE_HOME is unset or not an absolute path; on Win32
// %LOCALAPPDATA%\zivodizu\server.log. Empty when neither the variable nor a home folder is set.
[[nodiscard]] std::string ServerLogPath();

// Names the program and its process in the lines that follow (once, at start).
void SetServerLogName(const std::string& program, uint32_t processId);

// Writes one line on standard error and into the log.
void LogLine(const std::string& text);
// Writes one line into the log alone (what a server does in its normal course: its start, a
// session opened and closed).
void LogNote(const std::string& text);

// An error number of the platform layer as the log names it: what it means where it is a shortage
// of the system's resources, and its number ("too many open files (error 4)", "error 87").
[[nodiscard]] std::string ErrorText(platform::Error error);

}  // namespace zv::server
