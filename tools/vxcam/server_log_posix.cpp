/*
 * Finds the server log through environment variables, accepting only absolute paths, and turns on
 * the library's logging through the environment.
 */
#include <cstdlib>

#include "server_log.h"

namespace vxcam {

std::string ServerLogPath() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') {
        return std::string(state) + "/zivodizu/server.log";
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        return {};
    }
    return std::string(home) + "/.local/state/zivodizu/server.log";
}

void LogLibraryToStandardError() {
    // The 0 tells setenv not to overwrite an existing value.
    setenv("ZIVODIZU_LOG", "stderr", 0);
}

}  // namespace vxcam
