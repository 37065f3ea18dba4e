// Attaching to the camera server through the control channel: a first launch-and-attach (Open
// starts REZORUZO from this program's folder, a private installation) and an attach to a server
// that is already running. Each iteration is one Open and one Close; the time is the wall clock's
// (the CPU time is this process's alone), and min, median and max of the iterations are reported
// beside the mean. Beside them run their raw baselines: an empty program's start, and a connect
// with one handshake-sized exchange over a Unix-domain socket.
//
//   attach_bench [--benchmark_filter=...]
//
// Every launch gets a runtime directory of its own, so that no iteration meets another's server.
// Once a server is no longer needed the program ends it (SIGTERM, outside the timed part) and
// waits until it and its named objects are gone; should the program itself die first, the server
// ends on its own after a short idle time. No server outlives the run.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/module.h"
#include "platform/shared_memory.h"
#include "platform/time.h"
#include "transport/control_block.h"
#include "transport/install.h"
#include "transport/mailslot_control_channel.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// How long a server has to end after SIGTERM, and its named objects to go.
constexpr uint32_t kServerExitWaitMs = 5000;
// The servers end on their own this long after their last line closed, should this program end
// before it has ended them.
constexpr uint32_t kIdleExitMs = 2000;

// Set up in main: the folder that holds this run's files and the server's executable.
std::string gRoot;
std::string gServerPath;

// The entries of a folder, "." and ".." left out.
std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* directory = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(directory)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        closedir(directory);
    }
    return names;
}

// The camera servers started from this program's folder with runtime as their runtime directory:
// those whose executable is ours and whose environment names runtime.
std::vector<pid_t> ServersOf(const std::string& runtime) {
    const std::string marker = "ZIVODIZU_RUNTIME_DIR=" + runtime;
    std::vector<pid_t> pids;
    for (const std::string& name : Entries("/proc")) {
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const std::string process = "/proc/" + name;
        char target[4096];
        const ssize_t length = readlink((process + "/exe").c_str(), target, sizeof target - 1);
        if (length <= 0 || std::string(target, static_cast<size_t>(length)) != gServerPath) {
            continue;
        }
        std::ifstream environment(process + "/environ", std::ios::binary);
        std::string variable;
        while (std::getline(environment, variable, '\0')) {
            if (variable == marker) {
                pids.push_back(static_cast<pid_t>(std::stoi(name)));
                break;
            }
        }
    }
    return pids;
}

// Polls every 2 ms until done() holds; false when timeoutMs passed first.
template <typename Done>
bool WaitFor(Done done, uint32_t timeoutMs) {
    const uint32_t start = zv::platform::TickCount();
    while (!done()) {
        if (zv::platform::TickCount() - start >= timeoutMs) {
            return false;
        }
        zv::platform::SleepMs(2);
    }
    return true;
}

// A runtime directory of its own for the servers that the control channel starts, made current
// for this process (and so for the servers it starts) while the object lives. The destructor ends
// those servers (SIGTERM: a server withdraws and ends; SIGKILL for one that outlives the wait),
// waits for their named objects to go and removes the directory.
class RuntimeDirectory {
  public:
    explicit RuntimeDirectory(const std::string& name) : path_(gRoot + "/" + name) {
        if (mkdir(path_.c_str(), 0700) != 0) {
            std::perror(path_.c_str());
            std::abort();
        }
        setenv("ZIVODIZU_RUNTIME_DIR", path_.c_str(), 1);
    }
    ~RuntimeDirectory() {
        EndServers();
        if (!WaitFor([this] { return Entries(path_).empty(); }, kServerExitWaitMs)) {
            std::fprintf(stderr, "attach_bench: named objects left in %s\n", path_.c_str());
        }
        unsetenv("ZIVODIZU_RUNTIME_DIR");
        for (const std::string& name : Entries(path_)) {
            unlink((path_ + "/" + name).c_str());
        }
        rmdir(path_.c_str());
    }
    RuntimeDirectory(const RuntimeDirectory&) = delete;
    RuntimeDirectory& operator=(const RuntimeDirectory&) = delete;

  private:
    void EndServers() const {
        for (const pid_t pid : ServersOf(path_)) {
            kill(pid, SIGTERM);
        }
        if (WaitFor([this] { return ServersOf(path_).empty(); }, kServerExitWaitMs)) {
            return;
        }
        std::fprintf(stderr, "attach_bench: a server in %s ignored SIGTERM\n", path_.c_str());
        for (const pid_t pid : ServersOf(path_)) {
            kill(pid, SIGKILL);
        }
        static_cast<void>(WaitFor([this] { return ServersOf(path_).empty(); }, 1000));
    }

    std::string path_;
};

// Writes the configuration that the servers read and names it to them.
void ConfigureServer() {
    const std::string file = gRoot + "/camera_server.cfg";
    std::ofstream out(file, std::ios::trunc);
    out << "[server]\nidle-exit-ms = " << kIdleExitMs << "\n";
    if (!out.good()) {
        std::perror(file.c_str());
        std::abort();
    }
    setenv("ZIVODIZU_SERVER_CONFIG", file.c_str(), 1);
}

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Min, median and max of the iterations' times, in milliseconds.
void ReportSpread(benchmark::State& state, std::vector<double> ms) {
    if (ms.empty()) {
        return;
    }
    std::sort(ms.begin(), ms.end());
    state.counters["min_ms"] = ms.front();
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["max_ms"] = ms.back();
}

// Open and Close of the control channel; holder receives the control block's handle that Open
// yields. Returns the time taken in seconds, or a negative value when Open failed (its result
// then in *result).
double TimedAttach(zv::CMailslotControlChannel& channel, zv::platform::SharedMemoryHandle* holder,
                   uint32_t* result) {
    const Clock::time_point start = Clock::now();
    *result = channel.Open(nullptr, zv::kControlChannelName, holder, zv::Remote::kNo).value();
    static_cast<void>(channel.Close());
    return *result == 0 ? SecondsSince(start) : -1.0;
}

void SkipWithResult(benchmark::State& state, const char* what, uint32_t result) {
    char text[96];
    std::snprintf(text, sizeof text, "%s: result 0x%X", what, result);
    state.SkipWithError(text);
}

// No server runs: Open creates the control block, starts REZORUZO, waits for it to publish its
// main mailslot, obtains a command line and handshakes. Ending the server after the Close and
// making the next iteration's runtime directory are not timed.
void BM_FirstLaunchAndAttach(benchmark::State& state) {
    std::vector<double> ms;
    uint32_t run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            const RuntimeDirectory runtime("launch-" + std::to_string(run++));
            zv::CMailslotControlChannel channel;
            zv::platform::SharedMemoryHandle raw = nullptr;
            uint32_t result = 0;
            state.ResumeTiming();
            const double seconds = TimedAttach(channel, &raw, &result);
            state.PauseTiming();
            const zv::platform::SharedMemory block(raw);
            if (seconds < 0) {
                SkipWithResult(state, "first launch-and-attach failed", result);
                break;
            }
            ms.push_back(seconds * 1000.0);
        }
        state.ResumeTiming();
    }
    ReportSpread(state, ms);
}

// One server stays up (started before the timed part); each iteration reopens the same channel
// object, as the client does for each enumeration and session open, while the block handle of the
// previous Open is kept until the new one replaces it. The server's main mailslot id must not
// change: a relaunch would be timed as an attach.
void BM_AttachToRunningServer(benchmark::State& state) {
    const RuntimeDirectory runtime("running");
    zv::CMailslotControlChannel channel;
    zv::platform::SharedMemoryHandle raw = nullptr;
    uint32_t result = 0;
    if (TimedAttach(channel, &raw, &result) < 0) {
        SkipWithResult(state, "starting the server failed", result);
        return;
    }
    zv::platform::SharedMemory block(raw);
    const std::string blockName = zv::GetControlBlockName(zv::kControlChannelName);
    uint32_t mainId = 0;
    static_cast<void>(zv::ReadFileMap(block.Get(), blockName, zv::kSlotServerMailslotId, &mainId));
    std::vector<double> ms;
    for (auto _ : state) {
        raw = nullptr;
        const double seconds = TimedAttach(channel, &raw, &result);
        block.Reset(raw);
        if (seconds < 0) {
            SkipWithResult(state, "attach failed", result);
            break;
        }
        ms.push_back(seconds * 1000.0);
    }
    uint32_t mainIdAfter = 0;
    static_cast<void>(
        zv::ReadFileMap(block.Get(), blockName, zv::kSlotServerMailslotId, &mainIdAfter));
    if (mainIdAfter != mainId) {
        state.SkipWithError("the server was relaunched during the run");
    }
    ReportSpread(state, ms);
}

// The raw baseline of a first launch: starting an empty program and waiting for its end, the
// share of a launch that the operating system takes.
void BM_RawProcessStart(benchmark::State& state) {
    char program[] = "/bin/true";
    char* const arguments[] = {program, nullptr};
    std::vector<double> ms;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        pid_t pid = 0;
        int status = 0;
        if (posix_spawn(&pid, program, nullptr, nullptr, arguments, environ) != 0 ||
            waitpid(pid, &status, 0) != pid) {
            state.SkipWithError("starting /bin/true failed");
            break;
        }
        ms.push_back(SecondsSince(start) * 1000.0);
    }
    ReportSpread(state, ms);
}

bool SendAll(int fd, const unsigned char* bytes, size_t size) {
    while (size > 0) {
        const ssize_t n = send(fd, bytes, size, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool ReceiveAll(int fd, unsigned char* bytes, size_t size) {
    while (size > 0) {
        const ssize_t n = recv(fd, bytes, size, 0);
        if (n <= 0) {
            return false;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The raw baseline of an attach with its handshake: connect to a Unix-domain socket on which a
// thread of this process accepts, exchange one handshake-sized message each way, close.
void BM_RawSocketAttach(benchmark::State& state) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = gRoot + "/raw.sock";
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0 ||
        bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 16) != 0) {
        state.SkipWithError("cannot listen on a Unix-domain socket");
        if (listener >= 0) {
            close(listener);
        }
        return;
    }
    // accept fails once the listener is shut down, which ends the thread.
    std::thread peer([listener] {
        unsigned char message[zv::kHandshakeSize];
        for (int line; (line = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
            if (ReceiveAll(line, message, sizeof message)) {
                static_cast<void>(SendAll(line, message, sizeof message));
            }
            close(line);
        }
    });
    unsigned char message[zv::kHandshakeSize] = {};
    std::vector<double> ms;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        const int line = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool exchanged =
            line >= 0 &&
            connect(line, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            SendAll(line, message, sizeof message) && ReceiveAll(line, message, sizeof message);
        if (line >= 0) {
            close(line);
        }
        if (!exchanged) {
            state.SkipWithError("the socket exchange failed");
            break;
        }
        ms.push_back(SecondsSince(start) * 1000.0);
    }
    shutdown(listener, SHUT_RDWR);
    peer.join();
    close(listener);
    unlink(path.c_str());
    ReportSpread(state, ms);
}

BENCHMARK(BM_FirstLaunchAndAttach)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AttachToRunningServer)->Iterations(200)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawProcessStart)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawSocketAttach)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    std::string self;
    if (!zv::platform::GetOwnModulePath(self)) {
        std::fprintf(stderr, "attach_bench: cannot find its own executable\n");
        return 1;
    }
    const std::string server = zv::platform::FolderOf(self) + zv::kControlServerName;
    char resolved[PATH_MAX];
    if (zv::IsPrivateInstall() != 1 || realpath(server.c_str(), resolved) == nullptr) {
        std::fprintf(stderr, "attach_bench: %s is missing; build the rezoruzo target\n",
                     server.c_str());
        return 1;
    }
    gServerPath = resolved;
    char directory[] = "/tmp/zv-attach-bench-XXXXXX";
    if (mkdtemp(directory) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    gRoot = directory;
    ConfigureServer();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const std::string& name : Entries(gRoot)) {
        unlink((gRoot + "/" + name).c_str());
    }
    rmdir(gRoot.c_str());
    return 0;
}
