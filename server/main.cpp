// The camera server, built as REZORUZO (the control channel's server) and as RAVUZE (a server for
// the channel named on its command line).
//
//   REZORUZO
//   RAVUZE CHANNEL-NAME
//
// It serves the cameras of its configuration (server/README.md) until it has been idle for the
// configured time, then withdraws from the control block and ends. SIGINT and SIGTERM end it the
// same way.

#include <algorithm>
#include <atomic>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/server_core.h"
#include "mailslot/front_end.h"
#include "mailslot/names.h"
#include "platform/module.h"
#include "server_config.h"

namespace {

// Set by the signal handler, which may touch only lock-free atomics.
std::atomic<bool> gStop{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnSignal(int) {
    gStop = true;
}

std::string UpperBaseName(const std::string& path) {
    std::string name = path.substr(path.find_last_of("/\\") + 1);
    name = name.substr(0, name.find('.'));
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return name;
}

int Fail(const std::string& why) {
    std::fprintf(stderr, "camera server: %s\n", why.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace zv::server;
    std::string modulePath;
    if (!zv::platform::GetOwnModulePath(modulePath)) {
        return Fail("cannot find its own executable");
    }

    // REZORUZO serves the control channel; any other name takes the channel from its arguments
    // (the library passes the name unquoted, so blanks in it separate arguments).
    std::string channel = kControlChannelName;
    if (UpperBaseName(modulePath) != "REZORUZO") {
        if (argc < 2) {
            return Fail("usage: RAVUZE CHANNEL-NAME");
        }
        channel = argv[1];
        for (int i = 2; i < argc; ++i) {
            channel += ' ';
            channel += argv[i];
        }
    }

    const int32_t family = OsFamily();
    if (family == 0) {
        return Fail("this version of the operating system is not supported");
    }
    const ObjectNames names = MakeObjectNames(modulePath, IsPrivateInstall(modulePath), channel);
    if (names.controlBlock.empty()) {
        return Fail("no object names for channel \"" + channel + "\"");
    }

    ServerConfig config;
    std::string error;
    const char* configured = std::getenv(kConfigVariable);
    const bool named = configured != nullptr && configured[0] != '\0';
    const std::string configPath =
        named ? std::string(configured) : zv::platform::FolderOf(modulePath) + kConfigFileName;
    if (!LoadServerConfig(configPath, named, config, error)) {
        // A client waiting for this server learns at once that none will serve it.
        ReportStartFailure(names, kServerCannotStart);
        return Fail(error);
    }

    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);

    ServerCore core({config.handshakeVersion, config.handshakeStatus}, config.cameras);
    MailslotFrontEnd frontEnd(core, config, names, family < 0);
    const StopReason reason = frontEnd.Run(gStop);
    return reason == StopReason::kFailed ? Fail("the rendezvous could not be set up") : 0;
}
