// Operations through the client object against a running camera server, in local mode (the
// library launches the server and talks through mailslots) and in network mode (the server runs
// standalone with --listen on loopback and DUVAVAZI.INI points the library at it), each beside a
// raw baseline that moves the same bytes over the same kind of transport in the same run:
//
//  - a simple operation's round trip (VendorOp9003: a 47-byte request, a 41-byte response)
//    against a Unix-socket and a TCP loopback ping-pong of the same sizes;
//  - a 256 MiB chunked download (1 MiB chunks, into a stream that discards) and a 256 MiB
//    chunked upload (SendObjectInfo, then SendObject in 1 MiB chunks from a stream that supplies
//    without copying), into the storage and into a camera whose storage discards uploads
//    (storage-discard), against the same request and response messages over a raw socket;
//  - a whole-object GetObject (mode 1) of 512 MiB in one data phase, with the peak resident size
//    of this process and of the server, against one raw message of that size;
//  - 8 sessions downloading 256 MiB each at once, against 8 raw peers at once;
//  - the 256 MiB chunked download at chunk sizes from 64 KiB to 16 MiB, each against the raw
//    exchanges of that size;
//  - events per second through one session's listener, each acknowledged, against a ping-pong of
//    an event and its 13-byte reply;
//  - operator new calls per chunk of a download, counted in this process (the library's side);
//  - for reference, what the server's storage alone costs: reading and writing 256 MiB of file.
//
// The transfers also report the processor time that this process and the server spend per
// iteration (client_cpu_ms, server_cpu_ms), which tells where the time of a transfer goes.
//
//   client_bench [--benchmark_filter=...]
//
// The raw peers are child processes, as the server is. Everything lives in a temporary folder
// (the runtime directory, the configurations, the storages with their 256 and 512 MiB files),
// removed at the end once both servers have ended.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client/ptp_client.h"
#include "client/socket_library.h"
#include "module/settings.h"
#include "platform/module.h"
#include "zivodizu/codes.h"

extern char** environ;

// Every operator new of this process while counting is on: the library's allocations during a
// transfer (the server's are in its own process). Not inlined, so that the compiler never sees a
// new expression meet free.
namespace {
std::atomic<bool> gCounting{false};
std::atomic<uint64_t> gAllocations{0};

void* CountedAllocation(size_t size) noexcept {
    if (gCounting.load(std::memory_order_relaxed)) {
        gAllocations.fetch_add(1, std::memory_order_relaxed);
    }
    return std::malloc(size == 0 ? 1 : size);
}
}  // namespace

[[gnu::noinline]] void* operator new(size_t size) {
    if (void* p = CountedAllocation(size)) {
        return p;
    }
    throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new[](size_t size) {
    return operator new(size);
}
[[gnu::noinline]] void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return CountedAllocation(size);
}
[[gnu::noinline]] void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return CountedAllocation(size);
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete[](void* p) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, size_t) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete[](void* p, size_t) noexcept {
    std::free(p);
}

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kChunk = 1u << 20;
constexpr uint32_t kBulkSize = 256u << 20;
constexpr uint32_t kBulkChunks = kBulkSize / kChunk;
// A request message and a response message without data.
constexpr uint32_t kRequestMessage = 47;
constexpr uint32_t kResponseMessage = 41;
// The scripted event of the event camera and its repeats: 4 data bytes, so 13-byte messages.
constexpr uint32_t kEvents = 2000;
constexpr uint32_t kEventMessage = 13;
constexpr uint32_t kEventReply = 13;
constexpr uint32_t kStorageId = 0x00010001;
// The downloaded file is the only object of its storage.
constexpr uint32_t kDownloadHandle = 1;
// The object of the whole-object download, alone in a storage of its own, on a camera whose
// maxIncomingDataSize takes it in one data phase.
constexpr uint32_t kWholeSize = 512u << 20;
// Sessions downloading at once, each the 256 MiB object in 1 MiB chunks.
constexpr uint32_t kConcurrentSessions = 8;
// The chunk sizes of the sweep, each a camera of its own (a session's maxIncomingDataSize is the
// camera's), each downloading the 256 MiB object.
constexpr std::array<uint32_t, 5> kSweepChunks = {64u << 10, 256u << 10, 1u << 20, 4u << 20,
                                                  16u << 20};
// The sources in the order of the configuration: the download camera, the event camera, the
// discarding camera, the whole-object camera, then the sweep's cameras.
constexpr uint32_t kDownloadSource = 0;
constexpr uint32_t kEventSource = 1;
constexpr uint32_t kDiscardSource = 2;
constexpr uint32_t kWholeSource = 3;
constexpr uint32_t kSweepSource = 4;
constexpr uint32_t kSources = kSweepSource + kSweepChunks.size();

enum class Mode { kLocal, kNetwork };

// --- Stream tables of the transfers ---

uint32_t ZV_CDECL StreamOpen(uintptr_t, uint32_t, uint32_t* error) {
    *error = 0;
    return 0;
}
uint32_t ZV_CDECL StreamClose(uintptr_t, uint32_t* error) {
    *error = 0;
    return 0;
}
uint32_t ZV_CDECL DiscardWrite(uintptr_t context, const void*, uint32_t* length, uint32_t* error) {
    *reinterpret_cast<uint64_t*>(context) += *length;
    *error = 0;
    return 0;
}
// Supplies what is asked for and leaves the bytes as they are, the mirror of DiscardWrite.
uint32_t ZV_CDECL SupplyRead(uintptr_t, void*, uint32_t*, uint32_t* error) {
    *error = 0;
    return 0;
}

StreamTable DiscardingStream(uint64_t* delivered) {
    StreamTable stream{};
    stream.context = reinterpret_cast<uintptr_t>(delivered);
    stream.open = StreamOpen;
    stream.close = StreamClose;
    stream.write = DiscardWrite;
    return stream;
}

struct Items {
    std::vector<SourceRecord> records;
};
uint32_t ZV_CDECL ItemWrite(uintptr_t context, const void* buffer, uint32_t* length,
                            uint32_t* error) {
    SourceRecord record{};
    if (*length == sizeof(SourceItem)) {
        std::memcpy(&record, static_cast<const uint8_t*>(buffer) + 12, sizeof record);
    }
    reinterpret_cast<Items*>(context)->records.push_back(record);
    *error = 0;
    return 0;
}

// --- Events ---

struct EventCount {
    std::atomic<uint32_t> count{0};
    Clock::time_point first;
    Clock::time_point last;
};

uint32_t ZV_CDECL IgnoreEvent(uint32_t, const void*, uint32_t, uintptr_t) {
    return 0;
}
uint32_t ZV_CDECL CountEvent(uint32_t, const void*, uint32_t, uintptr_t context) {
    auto& events = *reinterpret_cast<EventCount*>(context);
    const Clock::time_point now = Clock::now();
    if (events.count.load() == 0) {
        events.first = now;
    }
    events.last = now;
    events.count.fetch_add(1);
    return 0;
}

// --- Raw peers: a child process that answers every request of one size with one response of
// another, over a Unix-domain stream socket or a TCP loopback connection ---

bool WriteAll(int fd, const uint8_t* bytes, size_t size) {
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

bool ReadAll(int fd, uint8_t* bytes, size_t size) {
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

// A connected TCP loopback pair.
bool TcpPair(int pair[2]) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    pair[0] = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool made =
        listener >= 0 && pair[0] >= 0 &&
        bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        listen(listener, 1) == 0 &&
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
        connect(pair[0], reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        (pair[1] = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;
    if (listener >= 0) {
        close(listener);
    }
    return made;
}

class RawPeer {
  public:
    RawPeer(Mode mode, uint32_t requestSize, uint32_t responseSize)
        : request_(requestSize, 0x5A), response_(responseSize) {
        int pair[2] = {-1, -1};
        const bool made = mode == Mode::kLocal
                              ? socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0
                              : TcpPair(pair);
        std::vector<uint8_t> answer(responseSize, 0xA5);
        std::vector<uint8_t> incoming(requestSize);
        child_ = made ? fork() : -1;
        if (child_ < 0) {
            for (const int fd : pair) {
                if (fd >= 0) {
                    close(fd);
                }
            }
            return;
        }
        if (child_ == 0) {
            // The peer keeps its end of the pair alone, none of the client's lines.
            constexpr int kLine = 3;
            if (pair[1] != kLine && dup2(pair[1], kLine) != kLine) {
                _exit(1);
            }
            close_range(kLine + 1, ~0u, 0);
            while (ReadAll(kLine, incoming.data(), incoming.size()) &&
                   WriteAll(kLine, answer.data(), answer.size())) {
            }
            _exit(0);
        }
        close(pair[1]);
        fd_ = pair[0];
    }
    ~RawPeer() {
        if (fd_ >= 0) {
            shutdown(fd_, SHUT_RDWR);
            close(fd_);
        }
        if (child_ > 0) {
            int status = 0;
            waitpid(child_, &status, 0);
        }
    }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    [[nodiscard]] bool ready() const { return fd_ >= 0 && child_ > 0; }
    [[nodiscard]] bool Exchange() {
        return WriteAll(fd_, request_.data(), request_.size()) &&
               ReadAll(fd_, response_.data(), response_.size());
    }

  private:
    std::vector<uint8_t> request_;
    std::vector<uint8_t> response_;
    int fd_ = -1;
    pid_t child_ = -1;
};

// --- The servers and the two clients ---

std::string ProgramFolder() {
    std::string path;
    return zv::platform::GetOwnModulePath(path) ? zv::platform::FolderOf(path) : std::string();
}

bool WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::trunc);
    out << text;
    return out.good();
}

// --- Processor time of this process and of a server ---

double OwnCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// User and system time of another process, from /proc (0 once it is gone).
double ProcessCpuMs(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    const size_t end = stat.rfind(')');
    if (end == std::string::npos) {
        return 0;
    }
    // After the name: the state is field 3, utime field 14 and stime field 15.
    std::istringstream fields(stat.substr(end + 1));
    std::string field;
    double ticks = 0;
    for (int n = 3; n <= 15 && fields >> field; ++n) {
        if (n >= 14) {
            ticks += std::atof(field.c_str());
        }
    }
    return ticks * 1e3 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The camera server of this process's runtime directory: the REZORUZO beside this program whose
// environment names that directory.
pid_t LocalServer(const std::string& runtime) {
    std::error_code error;
    const fs::path server = fs::canonical(ProgramFolder() + "REZORUZO", error);
    const std::string marker = "ZIVODIZU_RUNTIME_DIR=" + runtime;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos ||
            fs::read_symlink(entry.path() / "exe", error) != server) {
            continue;
        }
        std::ifstream environment(entry.path() / "environ", std::ios::binary);
        for (std::string variable; std::getline(environment, variable, '\0');) {
            if (variable == marker) {
                return static_cast<pid_t>(std::stoi(name));
            }
        }
    }
    return -1;
}

// The processor time that this process (all its threads) and the server spend in the timed part
// of a benchmark, reported per iteration: where the time of a transfer goes.
class CpuMeter {
  public:
    explicit CpuMeter(pid_t server) : server_(server) { Resume(); }
    void Pause() {
        own_ += OwnCpuMs() - ownStart_;
        served_ += ProcessCpuMs(server_) - serverStart_;
    }
    void Resume() {
        ownStart_ = OwnCpuMs();
        serverStart_ = ProcessCpuMs(server_);
    }
    void Report(benchmark::State& state) {
        Pause();
        state.counters["client_cpu_ms"] =
            benchmark::Counter(own_, benchmark::Counter::kAvgIterations);
        state.counters["server_cpu_ms"] =
            benchmark::Counter(served_, benchmark::Counter::kAvgIterations);
    }

  private:
    pid_t server_;
    double own_ = 0;
    double served_ = 0;
    double ownStart_ = 0;
    double serverStart_ = 0;
};

// The server configuration of one mode: a camera with the mode's storage (the operations and
// transfers) and a camera that sends one scripted event kEvents times to every session.
std::string ServerConfiguration(const std::string& storage, const std::string& wholeStorage) {
    std::string config =
        "idle-exit-ms = 1000\n[camera]\nmodel = BENCH-1\nport = usb\\1\nstorage = ";
    config.append(storage);
    config.append(
        "\n[camera]\nmodel = BENCH-EVENTS\nport = usb\\2\n[event]\ncode = 0x4006\n"
        "data = 2E D0 00 00\nrepeat = ");
    config.append(std::to_string(kEvents));
    config.append(
        "\n[camera]\nmodel = BENCH-DISCARD\nport = usb\\3\nstorage-discard = yes\nstorage = ");
    config.append(storage);
    config.append("\n[camera]\nmodel = BENCH-WHOLE\nport = usb\\4\nstorage = ");
    config.append(wholeStorage);
    config.append("\nproperty = 0xD02E u32 ");
    config.append(std::to_string(kWholeSize));
    config.append("\n");
    for (uint32_t i = 0; i < kSweepChunks.size(); ++i) {
        config.append("[camera]\nmodel = BENCH-CHUNK-");
        config.append(std::to_string(kSweepChunks[i]));
        config.append("\nport = usb\\");
        config.append(std::to_string(kSweepSource + i + 1));
        config.append("\nstorage = ");
        config.append(storage);
        config.append("\nproperty = 0xD02E u32 ");
        config.append(std::to_string(kSweepChunks[i]));
        config.append("\n");
    }
    return config;
}

// One mode's client with an open session on each camera, made on first use and kept for the run.
class Setup {
  public:
    explicit Setup(Mode mode) : mode_(mode) {}
    ~Setup() { End(); }
    Setup(const Setup&) = delete;
    Setup& operator=(const Setup&) = delete;

    // An empty text when the client and its session are ready, else what failed.
    std::string Start(const std::string& root) {
        const std::string name = mode_ == Mode::kLocal ? "local" : "network";
        const std::string storage = root + "/" + name + "-storage";
        const std::string config = root + "/" + name + ".cfg";
        fs::create_directories(storage);
        const std::string wholeStorage = storage + "-whole";
        fs::create_directories(wholeStorage);
        std::error_code error;
        fs::create_hard_link(root + "/download.bin", storage + "/download.bin", error);
        if (!error) {
            fs::create_hard_link(root + "/whole.bin", wholeStorage + "/whole.bin", error);
        }
        if (error || !WriteFile(config, ServerConfiguration(storage, wholeStorage))) {
            return "cannot lay out " + storage;
        }
        std::string folder = ProgramFolder();
        if (mode_ == Mode::kNetwork) {
            const std::string started = StartStandaloneServer(folder, config);
            if (!started.empty()) {
                return started;
            }
            folder = root + "/network-library/";
            fs::create_directories(folder);
            for (const char* file : {"lmCamDat.so", "lmCamDat.dat"}) {
                fs::copy_file(ProgramFolder() + file, folder + file, error);
            }
            if (error || !WriteFile(folder + "DUVAVAZI.INI",
                                    "[Communication]\nAddress=127.0.0.1\n"
                                    "PortNumber=" +
                                        std::to_string(port_) + "\n")) {
                return "cannot lay out " + folder;
            }
        } else {
            // The library starts the local server, which inherits the configuration's name.
            setenv("ZIVODIZU_SERVER_CONFIG", config.c_str(), 1);
        }
        client_ = std::make_unique<zv::CPTPClient>(zv::ReadSettingsFile, folder,
                                                   zv::SystemSocketLibrary());
        if (client_->Initialise() != zv::VX_OK) {
            return "the client did not initialise";
        }
        StreamTable stream{};
        stream.context = reinterpret_cast<uintptr_t>(&items_);
        stream.open = StreamOpen;
        stream.close = StreamClose;
        stream.write = ItemWrite;
        uint32_t count = 0;
        if (client_->EnumSources(&count, &stream) != VX_OK || items_.records.size() != kSources) {
            return "enumeration failed";
        }
        sessions_.assign(kSources, nullptr);
        if (OpenOn(kDownloadSource, &sessions_[kDownloadSource]) != VX_OK) {
            return "the session did not open";
        }
        serverPid_ = mode_ == Mode::kNetwork ? server_ : LocalServer(root + "/run");
        return {};
    }

    // Ends the client and the server (network: SIGTERM; local: the server's idle exit).
    void End() {
        if (client_ != nullptr) {
            client_->Terminate();
            client_.reset();
        }
        if (server_ > 0) {
            kill(server_, SIGTERM);
            int status = 0;
            waitpid(server_, &status, 0);
            server_ = -1;
        }
        if (serverOutput_ >= 0) {
            close(serverOutput_);
            serverOutput_ = -1;
        }
    }

    [[nodiscard]] zv::CPTPClient& client() { return *client_; }
    [[nodiscard]] SessionHandle session() const { return sessions_[kDownloadSource]; }
    // The session on the given source (not the event camera's), opened on first use and kept.
    SessionHandle SessionOf(uint32_t source) {
        if (sessions_[source] == nullptr && OpenOn(source, &sessions_[source]) != VX_OK) {
            sessions_[source] = nullptr;
        }
        return sessions_[source];
    }
    // A further session on the given source, which the caller closes.
    uint32_t OpenOn(uint32_t source, SessionHandle* session) {
        return client_->OpenSession(&items_.records[source], IgnoreEvent, 0, session, nullptr);
    }
    [[nodiscard]] pid_t serverPid() const { return serverPid_; }
    [[nodiscard]] const SourceRecord& eventSource() const { return items_.records[kEventSource]; }

  private:
    // Starts REZORUZO --listen on a free loopback port with the configuration and learns the
    // port from the line it prints.
    std::string StartStandaloneServer(const std::string& folder, const std::string& config) {
        int output[2];
        if (pipe2(output, O_CLOEXEC) != 0) {
            return "pipe failed";
        }
        const std::string program = folder + "REZORUZO";
        std::string variable = "ZIVODIZU_SERVER_CONFIG=" + config;
        std::vector<char*> environment;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            if (std::strncmp(*entry, "ZIVODIZU_SERVER_CONFIG=", 23) != 0) {
                environment.push_back(*entry);
            }
        }
        environment.push_back(variable.data());
        environment.push_back(nullptr);
        char listen[] = "--listen";
        char address[] = "127.0.0.1:0";
        std::string path = program;
        char* const arguments[] = {path.data(), listen, address, nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        const int spawned = posix_spawn(&server_, program.c_str(), &actions, nullptr, arguments,
                                        environment.data());
        posix_spawn_file_actions_destroy(&actions);
        close(output[1]);
        serverOutput_ = output[0];
        if (spawned != 0) {
            server_ = -1;
            return "cannot start " + program;
        }
        std::string line;
        char c = 0;
        while (read(serverOutput_, &c, 1) == 1 && c != '\n') {
            line += c;
        }
        const size_t colon = line.rfind(':');
        port_ = colon == std::string::npos ? 0 : std::atoi(line.c_str() + colon + 1);
        return port_ > 0 ? std::string() : "the server printed no port: " + line;
    }

    Mode mode_;
    std::unique_ptr<zv::CPTPClient> client_;
    Items items_;
    std::vector<SessionHandle> sessions_;
    pid_t server_ = -1;  // the standalone server that this setup started
    pid_t serverPid_ = -1;
    int serverOutput_ = -1;
    int port_ = 0;
};

// The run's folder with the 256 and 512 MiB files that both modes' storages hold, and the two
// setups.
class Run {
  public:
    Run() {
        char pattern[] = "/tmp/zv-client-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            return;
        }
        root_ = pattern;
        const std::string runtime = root_ + "/run";
        mkdir(runtime.c_str(), 0700);
        setenv("ZIVODIZU_RUNTIME_DIR", runtime.c_str(), 1);
        std::ofstream file(root_ + "/download.bin", std::ios::binary);
        std::vector<char> block(kChunk);
        for (uint32_t i = 0; i < kBulkChunks; ++i) {
            std::memset(block.data(), static_cast<int>(i), block.size());
            file.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
        std::ofstream whole(root_ + "/whole.bin", std::ios::binary);
        for (uint32_t i = 0; i < kWholeSize / kChunk; ++i) {
            std::memset(block.data(), static_cast<int>(i), block.size());
            whole.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
        made_ = file.good() && whole.good();
    }
    // Ends both clients and servers, waits for the local server to withdraw, removes the folder.
    ~Run() {
        local_.End();
        network_.End();
        if (!root_.empty()) {
            const fs::path runtime = fs::path(root_) / "run";
            std::error_code error;
            for (int i = 0; i < 1000 && !fs::is_empty(runtime, error); ++i) {
                usleep(5000);
            }
            fs::remove_all(root_, error);
        }
    }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    [[nodiscard]] const std::string& Root() const { return root_; }
    [[nodiscard]] std::string DownloadPath() const { return root_ + "/download.bin"; }

    // The mode's setup, started on first use; null (with the reason in state) when it failed.
    Setup* Get(Mode mode, benchmark::State& state) {
        Setup& setup = mode == Mode::kLocal ? local_ : network_;
        std::string& failure = mode == Mode::kLocal ? localFailure_ : networkFailure_;
        bool& started = mode == Mode::kLocal ? localStarted_ : networkStarted_;
        if (!started) {
            started = true;
            failure = made_ ? setup.Start(root_) : "cannot write the objects' files";
        }
        if (!failure.empty()) {
            state.SkipWithError(failure.c_str());
            return nullptr;
        }
        return &setup;
    }

  private:
    std::string root_;
    bool made_ = false;
    Setup local_{Mode::kLocal};
    Setup network_{Mode::kNetwork};
    bool localStarted_ = false;
    bool networkStarted_ = false;
    std::string localFailure_;
    std::string networkFailure_;
};

Run* gRun = nullptr;

// --- Round trip ---

// VendorOp9003: a simple operation without parameters or data, which the server answers with
// success.
void ClientRoundTrip(benchmark::State& state, Mode mode) {
    Setup* setup = gRun->Get(mode, state);
    if (setup == nullptr) {
        return;
    }
    for (auto _ : state) {
        if (setup->client().VendorOp9003(setup->session()) != VX_OK) {
            state.SkipWithError("the operation failed");
            break;
        }
    }
}

void RawRoundTrip(benchmark::State& state, Mode mode) {
    RawPeer peer(mode, kRequestMessage, kResponseMessage);
    if (!peer.ready()) {
        state.SkipWithError("no raw peer");
        return;
    }
    for (auto _ : state) {
        if (!peer.Exchange()) {
            state.SkipWithError("the raw exchange failed");
            break;
        }
    }
}

void BM_LocalRoundTrip(benchmark::State& state) {
    ClientRoundTrip(state, Mode::kLocal);
}
void BM_UnixRoundTrip(benchmark::State& state) {
    RawRoundTrip(state, Mode::kLocal);
}
void BM_NetworkRoundTrip(benchmark::State& state) {
    ClientRoundTrip(state, Mode::kNetwork);
}
void BM_TcpRoundTrip(benchmark::State& state) {
    RawRoundTrip(state, Mode::kNetwork);
}

// --- Bulk transfers ---

void ClientDownload(benchmark::State& state, Mode mode) {
    Setup* setup = gRun->Get(mode, state);
    if (setup == nullptr) {
        return;
    }
    uint64_t delivered = 0;
    StreamTable stream = DiscardingStream(&delivered);
    CpuMeter cpu(setup->serverPid());
    for (auto _ : state) {
        delivered = 0;
        if (setup->client().VendorOp901BChunked(setup->session(), kDownloadHandle, 0, kBulkSize,
                                                &stream) != VX_OK ||
            delivered != kBulkSize) {
            state.SkipWithError("the download failed");
            break;
        }
    }
    cpu.Report(state);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBulkSize);
}

// The object information of the upload: a 256 MiB file named upload.bin.
ObjectInfoRecord UploadInfo() {
    ObjectInfoRecord info{};
    const uint16_t format = 0x3000;
    const uint32_t size = kBulkSize;
    const char name[] = "upload.bin";
    std::memcpy(info.bytes + 4, &format, sizeof format);
    std::memcpy(info.bytes + 8, &size, sizeof size);
    info.bytes[52] = sizeof name - 1;
    std::memcpy(info.bytes + 53, name, sizeof name);
    return info;
}

// An upload to the download camera's storage, deleted after each iteration (untimed), or to the
// discarding camera, whose storage writes nothing and keeps no object.
void ClientUpload(benchmark::State& state, Mode mode, bool discarding) {
    Setup* setup = gRun->Get(mode, state);
    if (setup == nullptr) {
        return;
    }
    const SessionHandle session = discarding ? setup->SessionOf(kDiscardSource) : setup->session();
    if (session == nullptr) {
        state.SkipWithError("the discarding camera's session did not open");
        return;
    }
    zv::CPTPClient& client = setup->client();
    const ObjectInfoRecord info = UploadInfo();
    StreamTable stream{};
    stream.open = StreamOpen;
    stream.close = StreamClose;
    stream.read = SupplyRead;
    CpuMeter cpu(setup->serverPid());
    for (auto _ : state) {
        uint32_t storage = 0;
        uint32_t parent = 0;
        uint32_t handle = 0;
        if (client.SendObjectInfo(session, kStorageId, 0, &info, &storage, &parent, &handle) !=
                VX_OK ||
            client.SendObject(session, kBulkSize, &stream, 0) != VX_OK) {
            state.SkipWithError("the upload failed");
            break;
        }
        if (discarding) {
            continue;
        }
        state.PauseTiming();
        cpu.Pause();
        const uint32_t deleted = client.DeleteObject(session, handle, 0);
        cpu.Resume();
        state.ResumeTiming();
        if (deleted != VX_OK) {
            state.SkipWithError("the uploaded object could not be deleted");
            break;
        }
    }
    cpu.Report(state);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBulkSize);
}

// kBulkChunks exchanges of the given sizes with a raw peer.
void RawBulk(benchmark::State& state, Mode mode, uint32_t requestSize, uint32_t responseSize) {
    RawPeer peer(mode, requestSize, responseSize);
    if (!peer.ready()) {
        state.SkipWithError("no raw peer");
        return;
    }
    for (auto _ : state) {
        for (uint32_t i = 0; i < kBulkChunks; ++i) {
            if (!peer.Exchange()) {
                state.SkipWithError("the raw exchange failed");
                return;
            }
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBulkSize);
}

// A chunk request and its response with 1 MiB of data; a request with 1 MiB of data (47 bytes of
// message and 38 of request record before it) and its response.
constexpr uint32_t kDownloadResponse = kResponseMessage + kChunk;
constexpr uint32_t kUploadRequest = kRequestMessage + kChunk;

void BM_LocalDownload(benchmark::State& state) {
    ClientDownload(state, Mode::kLocal);
}
void BM_UnixDownload(benchmark::State& state) {
    RawBulk(state, Mode::kLocal, kRequestMessage, kDownloadResponse);
}
void BM_NetworkDownload(benchmark::State& state) {
    ClientDownload(state, Mode::kNetwork);
}
void BM_TcpDownload(benchmark::State& state) {
    RawBulk(state, Mode::kNetwork, kRequestMessage, kDownloadResponse);
}
void BM_LocalUpload(benchmark::State& state) {
    ClientUpload(state, Mode::kLocal, false);
}
void BM_LocalUploadDiscard(benchmark::State& state) {
    ClientUpload(state, Mode::kLocal, true);
}
void BM_UnixUpload(benchmark::State& state) {
    RawBulk(state, Mode::kLocal, kUploadRequest, kResponseMessage);
}
void BM_NetworkUpload(benchmark::State& state) {
    ClientUpload(state, Mode::kNetwork, false);
}
void BM_NetworkUploadDiscard(benchmark::State& state) {
    ClientUpload(state, Mode::kNetwork, true);
}
void BM_TcpUpload(benchmark::State& state) {
    RawBulk(state, Mode::kNetwork, kUploadRequest, kResponseMessage);
}

// What the server's storage costs it, beside the transport: reading the downloaded file and
// writing a file of the same size in 1 MiB pieces, in this process and on the same file system.
void BM_FileRead(benchmark::State& state) {
    std::vector<uint8_t> block(kChunk);
    for (auto _ : state) {
        const int file = open(gRun->DownloadPath().c_str(), O_RDONLY | O_CLOEXEC);
        bool whole = file >= 0;
        for (uint32_t i = 0; whole && i < kBulkChunks; ++i) {
            whole = read(file, block.data(), block.size()) == static_cast<ssize_t>(block.size());
        }
        if (file >= 0) {
            close(file);
        }
        if (!whole) {
            state.SkipWithError("the file could not be read");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBulkSize);
}

void BM_FileWrite(benchmark::State& state) {
    const std::string path = gRun->Root() + "/written.bin";
    std::vector<uint8_t> block(kChunk, 0x5A);
    for (auto _ : state) {
        const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        bool whole = file >= 0;
        for (uint32_t i = 0; whole && i < kBulkChunks; ++i) {
            whole = write(file, block.data(), block.size()) == static_cast<ssize_t>(block.size());
        }
        if (file >= 0) {
            close(file);
        }
        state.PauseTiming();
        unlink(path.c_str());
        state.ResumeTiming();
        if (!whole) {
            state.SkipWithError("the file could not be written");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBulkSize);
}

// --- Events ---

// Each iteration opens a session on the event camera, which sends its kEvents events one after
// the other, each after the reply to the one before. The time is from the first event's callback
// to the last one's; opening and closing the session are not timed.
void ClientEvents(benchmark::State& state, Mode mode) {
    Setup* setup = gRun->Get(mode, state);
    if (setup == nullptr) {
        return;
    }
    for (auto _ : state) {
        EventCount events;
        SessionHandle session = nullptr;
        if (setup->client().OpenSession(&setup->eventSource(), CountEvent,
                                        reinterpret_cast<uintptr_t>(&events), &session,
                                        nullptr) != VX_OK) {
            state.SkipWithError("the event session did not open");
            break;
        }
        const Clock::time_point give_up = Clock::now() + std::chrono::seconds(30);
        while (events.count.load() < kEvents && Clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const uint32_t arrived = events.count.load();
        const uint32_t closed = setup->client().CloseSession(session);
        if (arrived != kEvents || closed != VX_OK) {
            state.SkipWithError("not every event arrived");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(events.last - events.first).count());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * (kEvents - 1));
}

// kEvents - 1 ping-pongs of an event and its reply, as the timed part of ClientEvents holds.
void RawEvents(benchmark::State& state, Mode mode) {
    RawPeer peer(mode, kEventReply, kEventMessage);
    if (!peer.ready()) {
        state.SkipWithError("no raw peer");
        return;
    }
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        for (uint32_t i = 1; i < kEvents; ++i) {
            if (!peer.Exchange()) {
                state.SkipWithError("the raw exchange failed");
                return;
            }
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * (kEvents - 1));
}

void BM_LocalEvents(benchmark::State& state) {
    ClientEvents(state, Mode::kLocal);
}
void BM_UnixEvents(benchmark::State& state) {
    RawEvents(state, Mode::kLocal);
}
void BM_NetworkEvents(benchmark::State& state) {
    ClientEvents(state, Mode::kNetwork);
}
void BM_TcpEvents(benchmark::State& state) {
    RawEvents(state, Mode::kNetwork);
}

// --- Whole-object download ---

// The peak resident size of a process ("self" or a pid) since its last reset, in MiB (VmHWM).
double PeakResidentMib(const std::string& process) {
    std::ifstream status("/proc/" + process + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.compare(0, 6, "VmHWM:") == 0) {
            return std::atof(line.c_str() + 6) / 1024;
        }
    }
    return 0;
}

// Starts a new peak at the process's present resident size.
void ResetPeakResident(const std::string& process) {
    std::ofstream("/proc/" + process + "/clear_refs") << "5";
}

// GetObject in mode 1 of the 512 MiB object into a stream that discards: one data phase, one
// write. Reports the largest peak resident size of this process and of the server over the
// iterations (each peak taken from the resident size just before the call).
void ClientWhole(benchmark::State& state, Mode mode) {
    Setup* setup = gRun->Get(mode, state);
    if (setup == nullptr) {
        return;
    }
    const SessionHandle session = setup->SessionOf(kWholeSource);
    if (session == nullptr) {
        state.SkipWithError("the whole-object camera's session did not open");
        return;
    }
    const std::string server = std::to_string(setup->serverPid());
    uint64_t delivered = 0;
    StreamTable stream = DiscardingStream(&delivered);
    double clientPeak = 0;
    double serverPeak = 0;
    // One untimed call first: what is measured is a call after others, as the raw peer's is.
    if (setup->client().GetObject(session, 1, kWholeSize, &stream, 1) != VX_OK) {
        state.SkipWithError("the download failed");
        return;
    }
    CpuMeter cpu(setup->serverPid());
    for (auto _ : state) {
        state.PauseTiming();
        ResetPeakResident("self");
        ResetPeakResident(server);
        delivered = 0;
        state.ResumeTiming();
        if (setup->client().GetObject(session, 1, kWholeSize, &stream, 1) != VX_OK ||
            delivered != kWholeSize) {
            state.SkipWithError("the download failed");
            break;
        }
        state.PauseTiming();
        clientPeak = std::max(clientPeak, PeakResidentMib("self"));
        serverPeak = std::max(serverPeak, PeakResidentMib(server));
        state.ResumeTiming();
    }
    cpu.Report(state);
    state.counters["client_peak_mib"] = clientPeak;
    state.counters["server_peak_mib"] = serverPeak;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWholeSize);
}

// One request and its response of the object's size with a raw peer, after an untimed one that
// faults both sides' buffers in (warm).
void RawWhole(benchmark::State& state, Mode mode) {
    RawPeer peer(mode, kRequestMessage, kResponseMessage + kWholeSize);
    if (!peer.ready() || !peer.Exchange()) {
        state.SkipWithError("no raw peer");
        return;
    }
    for (auto _ : state) {
        if (!peer.Exchange()) {
            state.SkipWithError("the raw exchange failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWholeSize);
}

void BM_LocalWhole(benchmark::State& state) {
    ClientWhole(state, Mode::kLocal);
}
void BM_UnixWhole(benchmark::State& state) {
    RawWhole(state, Mode::kLocal);
}
void BM_NetworkWhole(benchmark::State& state) {
    ClientWhole(state, Mode::kNetwork);
}
void BM_TcpWhole(benchmark::State& state) {
    RawWhole(state, Mode::kNetwork);
}

// --- Sessions at once ---

// kConcurrentSessions sessions on the download camera, each downloading the 256 MiB object on a
// thread of its own; the sessions are opened before the first iteration and closed after the last.
void ClientSessions(benchmark::State& state, Mode mode) {
    Setup* setup = gRun->Get(mode, state);
    if (setup == nullptr) {
        return;
    }
    std::array<SessionHandle, kConcurrentSessions> sessions{};
    bool opened = true;
    for (SessionHandle& session : sessions) {
        opened = opened && setup->OpenOn(kDownloadSource, &session) == VX_OK;
    }
    std::atomic<bool> failed{!opened};
    for (auto _ : state) {
        if (failed) {
            break;
        }
        std::vector<std::thread> threads;
        for (SessionHandle session : sessions) {
            threads.emplace_back([&setup, &failed, session] {
                uint64_t delivered = 0;
                StreamTable stream = DiscardingStream(&delivered);
                if (setup->client().VendorOp901BChunked(session, kDownloadHandle, 0, kBulkSize,
                                                        &stream) != VX_OK ||
                    delivered != kBulkSize) {
                    failed = true;
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
    }
    for (SessionHandle session : sessions) {
        if (session != nullptr) {
            setup->client().CloseSession(session);
        }
    }
    if (failed) {
        state.SkipWithError("a session failed");
        return;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBulkSize *
                            kConcurrentSessions);
}

// kConcurrentSessions raw peers, each running the download's exchanges on a thread of its own.
void RawSessions(benchmark::State& state, Mode mode) {
    std::vector<std::unique_ptr<RawPeer>> peers;
    bool ready = true;
    for (uint32_t i = 0; i < kConcurrentSessions; ++i) {
        peers.push_back(
            std::make_unique<RawPeer>(mode, kRequestMessage, kResponseMessage + kChunk));
        ready = ready && peers.back()->ready();
    }
    if (!ready) {
        state.SkipWithError("no raw peer");
        return;
    }
    std::atomic<bool> failed{false};
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (const auto& peer : peers) {
            threads.emplace_back([&failed, raw = peer.get()] {
                for (uint32_t i = 0; i < kBulkChunks; ++i) {
                    if (!raw->Exchange()) {
                        failed = true;
                        return;
                    }
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        if (failed) {
            state.SkipWithError("the raw exchange failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBulkSize *
                            kConcurrentSessions);
}

void BM_LocalSessions(benchmark::State& state) {
    ClientSessions(state, Mode::kLocal);
}
void BM_UnixSessions(benchmark::State& state) {
    RawSessions(state, Mode::kLocal);
}
void BM_NetworkSessions(benchmark::State& state) {
    ClientSessions(state, Mode::kNetwork);
}
void BM_TcpSessions(benchmark::State& state) {
    RawSessions(state, Mode::kNetwork);
}

// --- Chunk sizes ---

// The 256 MiB chunked download at the chunk size given as the argument, through the sweep camera
// of that size.
void ClientSweep(benchmark::State& state, Mode mode) {
    Setup* setup = gRun->Get(mode, state);
    if (setup == nullptr) {
        return;
    }
    const auto chunk = static_cast<uint32_t>(state.range(0));
    const auto* found = std::find(kSweepChunks.begin(), kSweepChunks.end(), chunk);
    const SessionHandle session =
        found == kSweepChunks.end()
            ? nullptr
            : setup->SessionOf(kSweepSource + static_cast<uint32_t>(found - kSweepChunks.begin()));
    if (session == nullptr) {
        state.SkipWithError("the sweep camera's session did not open");
        return;
    }
    uint64_t delivered = 0;
    StreamTable stream = DiscardingStream(&delivered);
    for (auto _ : state) {
        delivered = 0;
        if (setup->client().VendorOp901BChunked(session, kDownloadHandle, 0, kBulkSize, &stream) !=
                VX_OK ||
            delivered != kBulkSize) {
            state.SkipWithError("the download failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBulkSize);
}

// The same exchanges with a raw peer: a request and a response of the chunk's size, 256 MiB in
// all.
void RawSweep(benchmark::State& state, Mode mode) {
    const auto chunk = static_cast<uint32_t>(state.range(0));
    RawPeer peer(mode, kRequestMessage, kResponseMessage + chunk);
    if (!peer.ready()) {
        state.SkipWithError("no raw peer");
        return;
    }
    for (auto _ : state) {
        for (uint32_t i = 0; i < kBulkSize / chunk; ++i) {
            if (!peer.Exchange()) {
                state.SkipWithError("the raw exchange failed");
                return;
            }
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBulkSize);
}

void BM_LocalSweep(benchmark::State& state) {
    ClientSweep(state, Mode::kLocal);
}
void BM_UnixSweep(benchmark::State& state) {
    RawSweep(state, Mode::kLocal);
}
void BM_NetworkSweep(benchmark::State& state) {
    ClientSweep(state, Mode::kNetwork);
}
void BM_TcpSweep(benchmark::State& state) {
    RawSweep(state, Mode::kNetwork);
}

// The sweep's chunk sizes as a benchmark's arguments.
void SweepSizes(benchmark::internal::Benchmark* benchmark) {
    for (const uint32_t chunk : kSweepChunks) {
        benchmark->Arg(chunk);
    }
}

// --- Allocations per chunk ---

// Allocations during a download of chunks chunks.
bool CountDownload(Setup& setup, uint32_t chunks, uint64_t* allocations) {
    uint64_t delivered = 0;
    StreamTable stream = DiscardingStream(&delivered);
    gAllocations = 0;
    gCounting = true;
    const uint32_t result = setup.client().VendorOp901BChunked(setup.session(), kDownloadHandle, 0,
                                                               chunks * kChunk, &stream);
    gCounting = false;
    *allocations = gAllocations.load();
    return result == VX_OK && delivered == uint64_t{chunks} * kChunk;
}

// Counts operator new calls during a download of 8 chunks and of 72: per_chunk is the whole
// count of the longer one divided by its chunks, steady_per_chunk the 64 chunks' difference
// divided by 64, which leaves out what a transfer allocates once.
void AllocationsPerChunk(benchmark::State& state, Mode mode) {
    Setup* setup = gRun->Get(mode, state);
    if (setup == nullptr) {
        return;
    }
    constexpr uint32_t kShort = 8;
    constexpr uint32_t kLong = 72;
    uint64_t shortCount = 0;
    uint64_t longCount = 0;
    const std::string server = std::to_string(setup->serverPid());
    CpuMeter cpu(setup->serverPid());
    for (auto _ : state) {
        ResetPeakResident("self");
        ResetPeakResident(server);
        if (!CountDownload(*setup, kShort, &shortCount) ||
            !CountDownload(*setup, kLong, &longCount)) {
            state.SkipWithError("the download failed");
            break;
        }
    }
    // Every counter of the program appears here: the CSV output takes its columns from this run.
    // The peaks are those of the chunked downloads.
    cpu.Report(state);
    state.counters["client_peak_mib"] = PeakResidentMib("self");
    state.counters["server_peak_mib"] = PeakResidentMib(server);
    state.counters["allocations"] = static_cast<double>(longCount);
    state.counters["per_chunk"] = static_cast<double>(longCount) / kLong;
    state.counters["steady_per_chunk"] =
        (static_cast<double>(longCount) - static_cast<double>(shortCount)) / (kLong - kShort);
}

void BM_LocalAllocations(benchmark::State& state) {
    AllocationsPerChunk(state, Mode::kLocal);
}
void BM_NetworkAllocations(benchmark::State& state) {
    AllocationsPerChunk(state, Mode::kNetwork);
}

// The counting runs come first: the CSV output takes its columns from the first run that has
// counters.
BENCHMARK(BM_LocalAllocations)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NetworkAllocations)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LocalRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnixRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NetworkRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TcpRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LocalDownload)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnixDownload)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NetworkDownload)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TcpDownload)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LocalUpload)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnixUpload)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NetworkUpload)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TcpUpload)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LocalUploadDiscard)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NetworkUploadDiscard)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LocalWhole)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnixWhole)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NetworkWhole)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TcpWhole)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LocalSessions)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnixSessions)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NetworkSessions)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TcpSessions)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LocalSweep)->Apply(SweepSizes)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnixSweep)->Apply(SweepSizes)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NetworkSweep)->Apply(SweepSizes)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TcpSweep)->Apply(SweepSizes)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileRead)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileWrite)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LocalEvents)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnixEvents)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NetworkEvents)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TcpEvents)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    Run run;
    gRun = &run;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gRun = nullptr;
    return 0;
}
