// The camera server, built as REZORUZO (the control channel's server) and as RAVUZE (a server for
// the channel named on its command line).
//
//   REZORUZO
//   RAVUZE CHANNEL-NAME
//   REZORUZO --listen [ADDRESS:]PORT
//
// It serves the cameras of its configuration (server/README.md) until it has been idle for the
// configured time, then withdraws from the control block and ends. SIGINT and SIGTERM end it the
// same way. Beside its mailslots it serves this host's network clients on a free port of the
// address that its host name looks up to, which it publishes in the control block. With --listen
// it runs standalone for network clients instead: control lines connect to PORT of ADDRESS (a
// numeric IPv4 address; 127.0.0.1 when none is given, port 0 picks a free one), each session gets
// a port of its own, and it prints where it listens.

#include <algorithm>
#include <atomic>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/server_core.h"
#include "core/server_log.h"
#include "host/open_files.h"
#include "mailslot/front_end.h"
#include "mailslot/names.h"
#include "platform/module.h"
#include "platform/socket.h"
#include "server_config.h"
#include "tcp/front_end.h"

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
    zv::server::LogLine(why);
    return 1;
}

// "ADDRESS:PORT", or "PORT" alone on the loopback address.
bool ParseListenEndpoint(const std::string& text, zv::platform::Ipv4Endpoint& out) {
    const std::string full = text.find(':') == std::string::npos ? "127.0.0.1:" + text : text;
    return zv::platform::ParseIpv4Endpoint(full.c_str(), &out) == 0;
}

// The configuration file: the one the environment names, else the one beside the executable.
bool LoadConfig(const std::string& modulePath, zv::server::ServerConfig& config,
                std::string& error) {
    using namespace zv::server;
    const char* configured = std::getenv(kConfigVariable);
    const bool named = configured != nullptr && configured[0] != '\0';
    const std::string configPath =
        named ? std::string(configured) : zv::platform::FolderOf(modulePath) + kConfigFileName;
    return LoadServerConfig(configPath, named, config, error);
}

void CatchStopSignals() {
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
}

// Standalone for network clients until idle, stopped or failed.
int ServeNetwork(const std::string& modulePath, const std::string& listen) {
    using namespace zv::server;
    zv::platform::Ipv4Endpoint endpoint;
    if (!ParseListenEndpoint(listen, endpoint)) {
        return Fail("--listen takes a numeric IPv4 address and port, or a port: \"" + listen +
                    "\"");
    }
    ServerConfig config;
    std::string error;
    if (!LoadConfig(modulePath, config, error)) {
        return Fail(error);
    }
    uint16_t obtained = 0;
    if (zv::platform::StartSocketLibrary(zv::platform::kSocketVersion20, &obtained) != 0) {
        return Fail("the socket library cannot be started");
    }
    CatchStopSignals();
    StopReason reason = StopReason::kFailed;
    {
        ServerCore core({config.handshakeVersion, config.handshakeStatus}, config.cameras);
        TcpFrontEnd frontEnd(core, config, endpoint, TcpPeers::kAny);
        const uint32_t listening = frontEnd.Listen();
        if (listening == 0) {
            std::printf("camera server: listening on %s\n",
                        EndpointText(frontEnd.Endpoint()).c_str());
            std::fflush(stdout);
            reason = frontEnd.Run(gStop);
        } else {
            LogLine("cannot listen on " + EndpointText(endpoint) + ": " + ErrorText(listening));
        }
    }
    zv::platform::StopSocketLibrary();
    return reason == StopReason::kFailed ? 1 : 0;
}

// Every line and connection holds files: a limit inherited from the client that started this
// server (a shell's "ulimit -n 64") is raised to the most the system allows.
void RaiseOpenFileLimit() {
    uint64_t limit = 0;
    const uint32_t error = zv::server::host::RaiseOpenFileLimit(limit);
    if (error != 0) {
        zv::server::LogLine("cannot raise its limit on open files (" + std::to_string(limit) +
                            "): " + zv::server::ErrorText(error));
    }
}

}  // namespace

int main(int argc, char** argv) {
    using namespace zv::server;
    RaiseOpenFileLimit();
    std::string modulePath;
    if (!zv::platform::GetOwnModulePath(modulePath)) {
        return Fail("cannot find its own executable");
    }

    if (argc >= 2 && std::string(argv[1]) == "--listen") {
        if (argc != 3) {
            return Fail("usage: REZORUZO --listen [ADDRESS:]PORT");
        }
        return ServeNetwork(modulePath, argv[2]);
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
    if (!LoadConfig(modulePath, config, error)) {
        // A client waiting for this server learns at once that none will serve it.
        ReportStartFailure(names, kServerCannotStart);
        return Fail(error);
    }

    CatchStopSignals();

    // Network clients of this host only: the socket control channel finds the server through the
    // control block, and nobody else is to reach what it serves there.
    uint16_t obtained = 0;
    const bool sockets =
        zv::platform::StartSocketLibrary(zv::platform::kSocketVersion20, &obtained) == 0;
    zv::platform::Ipv4Endpoint local;
    const uint32_t found = sockets ? ThisHostEndpoint(local) : 0;
    if (!sockets || found != 0) {
        LogLine("no address for network clients: " + ErrorText(found));
    }
    StopReason reason = StopReason::kFailed;
    {
        ServerCore core({config.handshakeVersion, config.handshakeStatus}, config.cameras);
        TcpFrontEnd network(core, config, local, TcpPeers::kThisUser);
        MailslotFrontEnd frontEnd(core, config, names, family < 0,
                                  sockets && found == 0 ? &network : nullptr);
        reason = frontEnd.Run(gStop);
    }
    if (sockets) {
        zv::platform::StopSocketLibrary();
    }
    return reason == StopReason::kFailed ? Fail("the rendezvous could not be set up") : 0;
}
