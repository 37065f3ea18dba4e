/*
 * Writes the library's diagnostic lines to the output named by the environment, which is read
 * once, when Get first builds the log.
 */
#include "transport/library_log.h"

#include <cstdlib>
#include <cstring>

namespace zv {

LibraryLog& LibraryLog::Get() {
    static LibraryLog log;
    return log;
}

LibraryLog::LibraryLog() {
    const char* setting = std::getenv(kLogVariable);
    if (setting == nullptr || setting[0] == '\0') {
        return;
    }
    const char* level = std::getenv(kLogLevelVariable);
    all_ = level == nullptr || std::strcmp(level, "failures") != 0;
    platform::LogOutputHandle output = nullptr;
    // If the open fails, output_ stays empty, so On and Wants answer false and the library runs on
    // without a log.
    if (platform::OpenLogOutput(setting, &output) == platform::kOk) {
        output_.Reset(output);
    }
}

void LibraryLog::Write(const std::string& text) const {
    std::string line = platform::LogTimestamp();
    line += " zivodizu[";
    line += std::to_string(platform::CurrentProcessId());
    line += '/';
    line += std::to_string(platform::CurrentThreadId());
    line += "] ";
    line += text;
    platform::WriteLogOutput(output_.Get(), line);
}

std::string LogHex(uint32_t value, int digits) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text = "0x";
    // Takes the highest digit first: 0x1009 with 4 digits shifts by 12, 8, 4 and 0. Digits must
    // not exceed 8, since a shift by 32 is undefined.
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
        text += kDigits[(value >> shift) & 0xF];
    }
    return text;
}

}  // namespace zv
