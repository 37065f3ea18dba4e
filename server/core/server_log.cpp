/*
 * Builds each log line and appends it to the log file, and for LogLine also prints the text on
 * standard error. LogLine and LogNote both go through Write, which holds gMutex from reading the
 * program's name to the last output, so lines of different threads do not mix. The path is worked
 * out and the file opened anew for each line.
 */
#include "core/server_log.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "platform/errors.h"
#include "platform/log_output.h"

namespace zv::server {
namespace {

namespace fs = std::filesystem;

// Guards gName and keeps append and rotation together among this process's threads; it does
// nothing for other processes.
std::mutex gMutex;
std::string gName = "camera server";

// The folder a variable names when it holds an absolute path.
bool AbsoluteFolder(const char* variable, fs::path& folder) {
    const char* value = std::getenv(variable);
    // folder is set only on success, so a caller can try the next variable with the same object.
    if (value == nullptr || value[0] == '\0' || !fs::path(value).is_absolute()) {
        return false;
    }
    folder = value;
    return true;
}

// Appends the line to the log, then rotates the log once it has passed its limit. Called with
// the mutex held; another server may append beside it, each line a single write.
void AppendToFile(const std::string& line) {
    const std::string path = ServerLogPath();
    if (path.empty()) {
        return;
    }
    std::error_code error;
    // A failure here is not looked at: without the folder the open below fails and the file line
    // is dropped.
    fs::create_directories(fs::path(path).parent_path(), error);
    platform::LogOutputHandle raw = nullptr;
    if (platform::OpenLogOutput(path, &raw) != platform::kOk) {
        return;
    }
    const platform::LogOutput output(raw);
    platform::WriteLogOutput(output.Get(), line);
    // file_size sets error afresh, so a failure of create_directories does not carry over into the
    // test below.
    const uintmax_t size = fs::file_size(path, error);
    // The size is taken after the write, so the line that crosses the limit stays in the old file.
    // At 1048576 bytes nothing happens yet; at 1048577 the file is renamed.
    if (!error && size > kServerLogLimit) {
        fs::rename(path, path + ".1", error);
    }
}

void Write(const std::string& text, bool onStandardError) {
    std::string line = platform::LogTimestamp();
    const std::lock_guard lock(gMutex);
    line += ' ';
    line += gName;
    line += ' ';
    line += text;
    AppendToFile(line);
    if (onStandardError) {
        std::fprintf(stderr, "camera server: %s\n", text.c_str());
        std::fflush(stderr);
    }
}

}  // namespace

std::string ServerLogPath() {
    fs::path folder;
#ifdef _WIN32
    if (!AbsoluteFolder("LOCALAPPDATA", folder)) {
        return {};
    }
#else
    // With HOME=/root and no usable XDG_STATE_HOME the result is
    // /root/.local/state/zivodizu/server.log.
    if (!AbsoluteFolder("XDG_STATE_HOME", folder)) {
        if (!AbsoluteFolder("HOME", folder)) {
            return {};
        }
        folder = folder / ".local" / "state";
    }
#endif
    return (folder / "zivodizu" / "server.log").string();
}

void SetServerLogName(const std::string& program, uint32_t processId) {
    const std::lock_guard lock(gMutex);
    gName = program;
    gName += '[';
    gName += std::to_string(processId);
    gName += ']';
}

void LogLine(const std::string& text) {
    Write(text, true);
}

void LogNote(const std::string& text) {
    Write(text, false);
}

std::string ErrorText(platform::Error error) {
    const char* meaning = nullptr;
    // The system and the socket numbers of the same shortage share one text; the number appended
    // below still tells them apart.
    switch (error.value()) {
        case platform::kErrorTooManyOpenFiles.value():
        case platform::kWsaTooManySockets.value():
            meaning = "too many open files";
            break;
        case platform::kErrorNotEnoughMemory.value():
        case platform::kWsaNoBufferSpace.value():
            meaning = "out of memory";
            break;
        case platform::kErrorNoSystemResources.value():
            meaning = "out of system resources";
            break;
        default:
            break;
    }
    std::string number = "error ";
    number += std::to_string(error.value());
    if (meaning == nullptr) {
        return number;
    }
    std::string text = meaning;
    text += " (";
    text += number;
    text += ')';
    return text;
}

}  // namespace zv::server
