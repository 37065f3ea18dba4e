// Where the library's support log goes: standard error or a file that lines are appended to, and
// the clock and the names its lines carry.
#pragma once

#include <cstdint>
#include <string>

#include "platform/errors.h"
#include "platform/owner.h"

namespace zv::platform {

struct LogOutputObject;
using LogOutputHandle = LogOutputObject*;

// Opens the output that a setting names: "stderr" for standard error, else the path of a file
// that is created when missing (readable by its owner alone on POSIX) and appended to. 0, or the
// error number of the failure (87 for an empty setting).
[[nodiscard]] Error OpenLogOutput(const std::string& setting, LogOutputHandle* out);
// Appends one line (its text, a line end added) in one write, whichever thread or process writes
// beside it. What cannot be written is dropped.
void WriteLogOutput(LogOutputHandle handle, const std::string& line);
void CloseLogOutput(LogOutputHandle handle);

struct LogOutputClose {
    using Handle = LogOutputHandle;
    static void Close(Handle handle) { CloseLogOutput(handle); }
};
using LogOutput = UniqueHandle<LogOutputClose>;

// The wall-clock time as the log shows it: "2025-01-31T09:15:02.153Z" (UTC).
[[nodiscard]] std::string LogTimestamp();
// Microseconds of a monotonic clock, for the time an exchange takes.
[[nodiscard]] uint64_t MonotonicMicroseconds();
// The calling process's and thread's ids as the system numbers them.
[[nodiscard]] uint32_t CurrentProcessId();
[[nodiscard]] uint32_t CurrentThreadId();

}  // namespace zv::platform
