// The library's log for support: off unless the environment asks for it when the library first
// logs.
//
//   ZIVODIZU_LOG=stderr          lines on standard error
//   ZIVODIZU_LOG=FILE            lines appended to FILE (created when missing)
//   ZIVODIZU_LOG_LEVEL=all       every line (the default)
//   ZIVODIZU_LOG_LEVEL=failures  only the lines of what failed
//
// One line per attach, server launch, exchange, event and close, never a data byte:
//
//   2025-01-31T09:15:02.153Z zivodizu[4711/4712] exchange 0x1009 transaction 7 result 0
//       sent 47 received 1065 in 0.412 ms
//
// (one line in the log). Off, a call site costs one test of a flag that is set once.
#pragma once

#include <cstdint>
#include <string>

#include "platform/log_output.h"
#include "streams/result.h"

namespace zv {

inline constexpr const char* kLogVariable = "ZIVODIZU_LOG";
inline constexpr const char* kLogLevelVariable = "ZIVODIZU_LOG_LEVEL";

class LibraryLog {
  public:
    // The process's log, opened from the environment at the first call.
    [[nodiscard]] static LibraryLog& Get();

    // Whether a line of that result is written: the log is on, and its level takes every line or
    // the result is a failure.
    [[nodiscard]] bool Wants(Result result) const {
        return static_cast<bool>(output_) && (all_ || result != VX_OK);
    }
    [[nodiscard]] bool On() const { return static_cast<bool>(output_); }

    // Writes the line's text after the time, the process and the thread.
    void Write(const std::string& text) const;

    LibraryLog(const LibraryLog&) = delete;
    LibraryLog& operator=(const LibraryLog&) = delete;
    ~LibraryLog() = default;

  private:
    LibraryLog();

    platform::LogOutput output_;
    bool all_ = true;
};

// The hexadecimal form the log gives codes in ("0x1009").
[[nodiscard]] std::string LogHex(uint32_t value, int digits);

}  // namespace zv
