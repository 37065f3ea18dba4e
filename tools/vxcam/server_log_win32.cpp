/*
 * Finds the server log below an absolute LOCALAPPDATA and sets the library's log variable for this
 * process.
 */
#include <cstdlib>
#include <filesystem>

#include "server_log.h"

namespace vxcam {

std::string ServerLogPath() {
    const char* local = std::getenv("LOCALAPPDATA");
    if (local == nullptr || !std::filesystem::path(local).is_absolute()) {
        return {};
    }
    return std::string(local) + "\\zivodizu\\server.log";
}

void LogLibraryToStandardError() {
    const char* chosen = std::getenv("ZIVODIZU_LOG");
    // _putenv_s always overwrites, so an existing choice is tested for first.
    if (chosen == nullptr || chosen[0] == '\0') {
        _putenv_s("ZIVODIZU_LOG", "stderr");
    }
}

}  // namespace vxcam
