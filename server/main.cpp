// The camera server, built as REZORUZO (the control channel's server) and as RAVUZE (a server for
// the channel named on its command line).
//
//   REZORUZO
//   RAVUZE CHANNEL-NAME
//   REZORUZO [--listen [ADDRESS:]PORT] [--ptpip [ADDRESS:]PORT]
//   REZORUZO --help | --version
//
// It serves the cameras of its configuration (server/README.md) until it has been idle for the
// configured time, then withdraws from the control block and ends. SIGINT and SIGTERM end it the
// same way. Beside its mailslots it serves this host's network clients on a free port of the
// address that its host name looks up to, which it publishes in the control block. With --listen
// or --ptpip (or both) it runs standalone for network clients instead: with --listen, control
// lines connect to PORT of ADDRESS (a numeric IPv4 address; 127.0.0.1 when none is given, port 0
// picks a free one) and each session gets a port of its own; with --ptpip, PTP/IP initiators
// reach the first camera on PORT of ADDRESS, the next one on the port after it (port 0: each on a
// free port). It prints where it listens.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "core/server_core.h"
#include "core/server_log.h"
#include "host/broken_pipes.h"
#include "host/open_files.h"
#include "mailslot/front_end.h"
#include "mailslot/names.h"
#include "platform/log_output.h"
#include "platform/module.h"
#include "platform/socket.h"
#include "platform/time.h"
#include "ptpip/front_end.h"
#include "server_config.h"
#include "tcp/front_end.h"
#include "zivodizu/version.h"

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

// The log's line of a server that ends.
std::string StopText(zv::server::StopReason reason) {
    using zv::server::StopReason;
    switch (reason) {
        case StopReason::kIdle:
            return "ends: idle";
        case StopReason::kExitAfter:
            return "ends: its lifetime has passed";
        case StopReason::kRequested:
            return "ends: asked to stop";
        case StopReason::kOtherServer:
            return "ends: another server serves the channel";
        case StopReason::kFailed:
            break;
    }
    return "ends: failed";
}

// What --help prints.
void PrintHelp() {
    std::printf(
        "Usage: REZORUZO                  serve the control channel (the library starts it)\n"
        "       RAVUZE CHANNEL-NAME       serve the channel of that name\n"
        "       REZORUZO [--listen [ADDRESS:]PORT] [--ptpip [ADDRESS:]PORT]\n"
        "                                 serve network clients, standalone\n"
        "       REZORUZO --help | --version\n"
        "\n"
        "The camera server of the ZIVODIZU library. It serves the cameras of its\n"
        "configuration until no client has been connected for its idle time (60 s by\n"
        "default), and ends early on SIGINT or SIGTERM. Started by the library it serves\n"
        "local clients over mailslots, and this host's network clients on a free TCP port.\n"
        "\n"
        "Options:\n"
        "    --listen [ADDRESS:]PORT   control lines connect to PORT of the numeric IPv4\n"
        "                              ADDRESS (127.0.0.1 when none is given; port 0 picks\n"
        "                              a free one); the server prints where it listens\n"
        "    --ptpip [ADDRESS:]PORT    serve the virtual cameras over PTP/IP, the first on\n"
        "                              PORT, the next on PORT+1 and so on (port 0: free\n"
        "                              ports); the server prints where each listens\n"
        "    --help                    show this text\n"
        "    --version                 show the server's version\n"
        "\n"
        "Configuration: the file that the environment variable %s names,\n"
        "else %s beside the executable (no cameras when there is none).\n",
        zv::server::kConfigVariable, zv::server::kConfigFileName);
}

// "ADDRESS:PORT", or "PORT" alone on the loopback address.
bool ParseListenEndpoint(const std::string& text, zv::platform::Ipv4Endpoint& out) {
    const std::string full = text.find(':') == std::string::npos ? "127.0.0.1:" + text : text;
    return zv::platform::ParseIpv4Endpoint(full.c_str(), &out) == zv::platform::kOk;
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

// How often the standalone server looks at its clocks and at the stop request.
constexpr uint32_t kStandalonePollMs = 20;

// Serves until stopped, past the configured lifetime, or once no front end has had a client for
// the idle time.
zv::server::StopReason ServeUntilDone(const zv::server::ServerConfig& config,
                                      const std::function<bool()>& busy) {
    using zv::server::StopReason;
    const uint32_t start = zv::platform::TickCount();
    uint32_t idleSince = start;
    for (;;) {
        if (gStop) {
            return StopReason::kRequested;
        }
        const uint32_t now = zv::platform::TickCount();
        if (config.exitAfterMs != 0 && now - start >= config.exitAfterMs) {
            return StopReason::kExitAfter;
        }
        if (busy()) {
            idleSince = now;
        } else if (config.idleExitMs != 0 && now - idleSince >= config.idleExitMs) {
            return StopReason::kIdle;
        }
        zv::platform::SleepMs(kStandalonePollMs);
    }
}

// Standalone for network clients (our own protocol, PTP/IP or both) until idle, stopped or
// failed.
int ServeStandalone(const std::string& modulePath, const std::optional<std::string>& listen,
                    const std::optional<std::string>& ptpip) {
    using namespace zv::server;
    zv::platform::Ipv4Endpoint listenOn;
    if (listen && !ParseListenEndpoint(*listen, listenOn)) {
        return Fail("--listen takes a numeric IPv4 address and port, or a port: \"" + *listen +
                    "\"");
    }
    zv::platform::Ipv4Endpoint ptpipOn;
    if (ptpip && !ParseListenEndpoint(*ptpip, ptpipOn)) {
        return Fail("--ptpip takes a numeric IPv4 address and port, or a port: \"" + *ptpip + "\"");
    }
    ServerConfig config;
    std::string error;
    if (!LoadConfig(modulePath, config, error)) {
        return Fail(error);
    }
    LogNote("serves network clients, version " ZIVODIZU_VERSION_STRING);
    uint16_t obtained = 0;
    if (zv::platform::StartSocketLibrary(zv::platform::kSocketVersion20, &obtained) !=
        zv::platform::kOk) {
        return Fail("the socket library cannot be started");
    }
    CatchStopSignals();
    StopReason reason = StopReason::kFailed;
    {
        ServerCore core({config.handshakeVersion, config.handshakeStatus}, config.cameras);
        std::optional<TcpFrontEnd> network;
        std::optional<PtpipFrontEnd> ptpipFace;
        bool ready = true;
        if (listen) {
            network.emplace(core, config, listenOn, TcpPeers::kAny);
            const auto listening = network->Listen();
            if (listening == zv::platform::kOk) {
                std::printf("camera server: listening on %s\n",
                            EndpointText(network->Endpoint()).c_str());
            } else {
                std::string text = "cannot listen on ";
                text += EndpointText(listenOn);
                text += ": ";
                text += ErrorText(listening);
                LogLine(text);
                ready = false;
            }
        }
        if (ready && ptpip) {
            ptpipFace.emplace(core, config, ptpipOn);
            const auto listening = ptpipFace->Listen();
            if (listening == zv::platform::kOk) {
                for (const PtpipListener& listener : ptpipFace->Listeners()) {
                    std::printf("camera server: PTP/IP on %s for \"%s\"\n",
                                EndpointText(listener.endpoint).c_str(), listener.model.c_str());
                }
            } else if (core.NamedCameras().empty()) {
                LogLine("no camera to serve over PTP/IP");
                ready = false;
            } else {
                std::string text = "cannot serve PTP/IP on ";
                text += EndpointText(ptpipOn);
                text += ": ";
                text += ErrorText(listening);
                LogLine(text);
                ready = false;
            }
        }
        std::fflush(stdout);
        if (ready && (!network || network->StartServing()) &&
            (!ptpipFace || ptpipFace->StartServing())) {
            reason = ServeUntilDone(config, [&] {
                // Both are asked: each drops its finished connections as it answers.
                const bool networkBusy = network && network->Busy();
                const bool ptpipBusy = ptpipFace && ptpipFace->Busy();
                return networkBusy || ptpipBusy;
            });
        }
        if (network) {
            network->Close();
        }
        if (ptpipFace) {
            ptpipFace->Close();
        }
    }
    zv::platform::StopSocketLibrary();
    LogNote(StopText(reason));
    return reason == StopReason::kFailed ? 1 : 0;
}

// Every line and connection holds files: a limit inherited from the client that started this
// server (a shell's "ulimit -n 64") is raised to the most the system allows.
void RaiseOpenFileLimit() {
    uint64_t limit = 0;
    const auto error = zv::server::host::RaiseOpenFileLimit(limit);
    if (error != zv::platform::kOk) {
        zv::server::LogLine("cannot raise its limit on open files (" + std::to_string(limit) +
                            "): " + zv::server::ErrorText(error));
    }
}

}  // namespace

int main(int argc, char** argv) {
    using namespace zv::server;
    std::string modulePath;
    if (!zv::platform::GetOwnModulePath(modulePath)) {
        return Fail("cannot find its own executable");
    }
    SetServerLogName(UpperBaseName(modulePath), zv::platform::CurrentProcessId());
    RaiseOpenFileLimit();
    zv::server::host::IgnoreBrokenPipes();

    // --help and --version answer and end without serving (a channel of either name would
    // read as the option).
    if (argc == 2 && std::string(argv[1]) == "--help") {
        PrintHelp();
        return 0;
    }
    if (argc == 2 && std::string(argv[1]) == "--version") {
        std::printf("%s %s\n", UpperBaseName(modulePath).c_str(), ZIVODIZU_VERSION_STRING);
        return 0;
    }

    if (argc >= 2 && (std::string(argv[1]) == "--listen" || std::string(argv[1]) == "--ptpip")) {
        std::optional<std::string> listen;
        std::optional<std::string> ptpip;
        for (int i = 1; i < argc; i += 2) {
            const std::string option = argv[i];
            std::optional<std::string>* value = option == "--listen"  ? &listen
                                                : option == "--ptpip" ? &ptpip
                                                                      : nullptr;
            if (value == nullptr || i + 1 >= argc || *value) {
                return Fail("usage: REZORUZO [--listen [ADDRESS:]PORT] [--ptpip [ADDRESS:]PORT]");
            }
            *value = argv[i + 1];
        }
        return ServeStandalone(modulePath, listen, ptpip);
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
        // Logged first, so that a client which learns of the failure finds its reason in the log;
        // a client waiting for this server learns at once that none will serve it.
        LogLine(error);
        ReportStartFailure(names, kServerCannotStart);
        return 1;
    }
    std::string started = "serves channel \"";
    started += channel;
    started += "\", version " ZIVODIZU_VERSION_STRING;
    LogNote(started);

    CatchStopSignals();

    // Network clients of this host only: the socket control channel finds the server through the
    // control block, and nobody else is to reach what it serves there.
    uint16_t obtained = 0;
    const bool sockets = zv::platform::StartSocketLibrary(zv::platform::kSocketVersion20,
                                                          &obtained) == zv::platform::kOk;
    zv::platform::Ipv4Endpoint local;
    const auto found = sockets ? ThisHostEndpoint(local) : zv::platform::kOk;
    if (!sockets || found != zv::platform::kOk) {
        LogLine("no address for network clients: " + ErrorText(found));
    }
    StopReason reason = StopReason::kFailed;
    {
        ServerCore core({config.handshakeVersion, config.handshakeStatus}, config.cameras);
        TcpFrontEnd network(core, config, local, TcpPeers::kThisUser);
        MailslotFrontEnd frontEnd(core, config, names, family < 0,
                                  sockets && found == zv::platform::kOk ? &network : nullptr);
        reason = frontEnd.Run(gStop);
    }
    if (sockets) {
        zv::platform::StopSocketLibrary();
    }
    if (reason == StopReason::kFailed) {
        return Fail("the rendezvous could not be set up");
    }
    LogNote(StopText(reason));
    return 0;
}
