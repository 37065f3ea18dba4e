/*
 * Sorts failed opens into those worth retrying and the rest, and builds the command line that
 * starts a server from the private or the shared installation.
 */
#include "transport/launch.h"

#include "platform/module.h"
#include "streams/result.h"
#include "transport/channel.h"
#include "transport/install.h"

namespace zv {

bool IsRetryableOpenFailure(Result code) {
    // Bit 31 is outside the mask, so it does not stop a retry by itself: 0x80000005 passes,
    // 0x01000005 does not.
    return (code.value() & 0x7F000000u) == 0 && code != VX_ERR_NO_MEMORY &&
           code != VX_ERR_TIMEOUT_OR_CLOSED;
}

std::string CChannel::GetLocalServerPath() {
    std::string modulePath;
    if (!platform::GetOwnModulePath(modulePath)) {
        return std::string();
    }
    return platform::FolderOf(modulePath) + ServerFileName(GetServerName());
}

std::string CChannel::BuildServerCommandLine(const std::string& argument) {
    const std::string server = GetServerName();
    std::string path;
    std::string programFiles;
    if (IsPrivateInstall() == 1) {
        path = GetLocalServerPath();
    } else if (GetProgramFilesDir(programFiles)) {
        path = SharedServerPath(programFiles, server);
    }
    if (path.empty()) {
        return std::string();
    }
    // The quotes keep a path with spaces in one piece.
    std::string commandLine = '"' + path + '"';
    if (server != kControlServerName) {
        commandLine += ' ';
        commandLine += argument;
    }
    return commandLine;
}

}  // namespace zv
