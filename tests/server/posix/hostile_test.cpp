// The camera server under hostile peers and conditions, where a test can start it with limits of
// its own, read its use of memory and processor time, and run a client as another user: length
// fields that claim far more than arrives, memory that runs out, open files that run out (a low
// limit inherited from the client that started it, or a limit it cannot raise), and another
// user on the port of a server that a client started.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "environment.h"
#include "platform/errors.h"
#include "platform/socket.h"
#include "platform/time.h"
#include "raw_client.h"
#include "server_fixture.h"
#include "tcp_client.h"

namespace zv::server_test {
namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// The address sanitizer's build also checks vtable pointers for undefined behaviour. That check
// reads the memory through a pipe: with no descriptor free it fails, reports the valid object of
// a starting thread as invalid and ends the process.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kVtableChecked = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kVtableChecked = true;
#else
constexpr bool kVtableChecked = false;
#endif
#else
constexpr bool kVtableChecked = false;
#endif

constexpr const char* kCamera =
    "[camera]\n"
    "model = VX-100\n"
    "port = usb\\VX100-0001\n";
constexpr uint32_t kMiB = 1024 * 1024;
// The user that a client of another user runs as.
constexpr uid_t kNobody = 65534;

// A field of /proc/PID/status ("VmRSS"), in KiB.
uint64_t StatusKiB(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) {
            return std::stoull(line.substr(field.size() + 1));
        }
    }
    return 0;
}

// The processor time the process has used, user and system, in milliseconds.
uint64_t ProcessorMs(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat{std::istreambuf_iterator<char>(file), {}};
    // The fields after the command's closing parenthesis start with the third, the state; utime
    // and stime are the 14th and 15th.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    uint64_t ticks = 0;
    for (int number = 3; number <= 15 && fields >> field; ++number) {
        if (number >= 14) {
            ticks += std::stoull(field);
        }
    }
    return ticks * 1000 / static_cast<uint64_t>(sysconf(_SC_CLK_TCK));
}

// The number of descriptors the process holds, once it has stayed the same for a while (a line
// that is ending, or a connection being accepted, holds some only for a moment).
rlim_t SettledDescriptors(pid_t pid) {
    const fs::path folder = "/proc/" + std::to_string(pid) + "/fd";
    rlim_t count = 0;
    int same = 0;
    const uint32_t start = platform::TickCount();
    while (same < 4 && platform::TickCount() - start < kWaitMs) {
        const auto now = static_cast<rlim_t>(std::distance(fs::directory_iterator(folder), {}));
        same = now == count ? same + 1 : 0;
        count = now;
        platform::SleepMs(50);
    }
    return count;
}

// A port of the loopback address that nothing listens on at the moment.
uint16_t FreePort() {
    platform::SocketHandle handle = nullptr;
    if (platform::CreateStreamSocket(&handle) != platform::kOk) {
        return 0;
    }
    const platform::Socket probe(handle);
    platform::Ipv4Endpoint bound;
    if (platform::ListenSocket(probe.Get(), {{127, 0, 0, 1}, 0}) != platform::kOk ||
        platform::GetLocalEndpoint(probe.Get(), &bound) != platform::kOk) {
        return 0;
    }
    return bound.port;
}

// A server process that this test starts with fork and exec: the test knows its pid, chooses its
// limit on open files and reads what it logs (its standard output and error, in one file).
class ServerProcess {
  public:
    ~ServerProcess() { Stop(); }

    // Starts program with the arguments; softFiles and hardFiles are its limits on open files (0:
    // this process's). It inherits no descriptor but the three standard ones.
    void Start(const fs::path& program, const std::vector<std::string>& arguments,
               const fs::path& log, rlim_t softFiles = 0, rlim_t hardFiles = 0) {
        log_ = log;
        std::vector<std::string> words = {program.string()};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        rlimit files{};
        ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
        files.rlim_cur = softFiles != 0 ? softFiles : files.rlim_cur;
        files.rlim_max = hardFiles != 0 ? hardFiles : files.rlim_max;
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(out, 0);
        pid_ = fork();
        if (pid_ == 0) {
            // Only calls that are safe in the child of a process with threads.
            const int none = open("/dev/null", O_RDONLY);
            if (none < 0 || dup2(none, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0 ||
                close_range(3, ~0u, 0) != 0 || setrlimit(RLIMIT_NOFILE, &files) != 0) {
                _exit(127);
            }
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out);
        ASSERT_GT(pid_, 0);
    }

    [[nodiscard]] pid_t Pid() const { return pid_; }

    // Waits at most timeoutMs for the process to end (asked to with SIGTERM when terminate is
    // set), then kills it.
    void Stop(uint32_t timeoutMs = 5000, bool terminate = false) {
        if (pid_ <= 0) {
            return;
        }
        if (terminate) {
            kill(pid_, SIGTERM);
        }
        const uint32_t start = platform::TickCount();
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (platform::TickCount() - start >= timeoutMs) {
                ADD_FAILURE() << "the server does not end";
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            platform::SleepMs(10);
        }
        pid_ = -1;
    }

    // True once the log holds the text, within timeoutMs.
    [[nodiscard]] bool Logged(const std::string& text, uint32_t timeoutMs = 5000) const {
        const uint32_t start = platform::TickCount();
        for (;;) {
            std::ifstream file(log_);
            const std::string log{std::istreambuf_iterator<char>(file), {}};
            if (log.find(text) != std::string::npos) {
                return true;
            }
            if (platform::TickCount() - start >= timeoutMs) {
                ADD_FAILURE() << "the log has no \"" << text << "\" but:\n" << log;
                return false;
            }
            platform::SleepMs(20);
        }
    }

  private:
    pid_t pid_ = -1;
    fs::path log_;
};

// A server started standalone for network clients (--listen) on a free loopback port.
class HostileNetworkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::random_device seed;
        root_ = fs::canonical(fs::temp_directory_path()) /
                ("zv-hostile-" + std::to_string(seed()) + std::to_string(seed()));
        fs::create_directories(root_ / "run");
        fs::permissions(root_ / "run", fs::perms::owner_all, fs::perm_options::replace);
        SetEnvironment("ZIVODIZU_RUNTIME_DIR", (root_ / "run").string());
        uint16_t obtained = 0;
        ASSERT_EQ(platform::StartSocketLibrary(platform::kSocketVersion20, &obtained),
                  platform::kOk);
        socketsStarted_ = true;
    }

    void TearDown() override {
        server_.Stop(5000, true);
        if (socketsStarted_) {
            platform::StopSocketLibrary();
        }
        SetEnvironment("ZIVODIZU_RUNTIME_DIR", "");
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // Starts the server with the camera and no idling out; returns once it accepts connections.
    void Listen() {
        const fs::path source = ZV_REZORUZO_PATH;
        const fs::path server = root_ / source.filename();
        fs::copy_file(source, server);
        std::ofstream(root_ / "camera_server.cfg") << "idle-exit-ms = 0\nexit-after-ms = 60000\n"
                                                   << kCamera;
        port_ = FreePort();
        ASSERT_NE(port_, 0);
        ASSERT_NO_FATAL_FAILURE(server_.Start(
            server, {"--listen", "127.0.0.1:" + std::to_string(port_)}, root_ / "server.log"));
        const uint32_t start = platform::TickCount();
        TcpClient probe;
        while (probe.Connect(port_) != platform::kOk) {
            ASSERT_LT(platform::TickCount() - start, kWaitMs) << "the server does not listen";
            platform::SleepMs(5);
        }
    }

    // A new control line, handshaken.
    void Handshaken(TcpClient& client) {
        ASSERT_EQ(client.Connect(port_), platform::kOk);
        Bytes answer;
        ASSERT_TRUE(client.Exchange(HandshakeMessage("127.0.0.1", client.LocalPort()), answer));
        ASSERT_EQ(answer.size(), 273u);
        ASSERT_EQ(U32At(answer, 269), 0u);
    }

    // A new control line on which the server enumerates its camera.
    void Served() {
        TcpClient client;
        ASSERT_NO_FATAL_FAILURE(Handshaken(client));
        Bytes answer;
        ASSERT_TRUE(client.Exchange(RequestMessage(0x9D10, {}, 0, 0), answer));
        ASSERT_EQ(answer.size(), 41u + 328);
        EXPECT_EQ(U32At(answer, 21), 1u);
    }

    fs::path root_;
    bool socketsStarted_ = false;
    uint16_t port_ = 0;
    ServerProcess server_;
};

// The first five bytes of a request that claims to be 512 MiB long.
const Bytes kLongHeader = {0x00, 0x00, 0x00, 0x20, 0x00};

TEST_F(HostileNetworkTest, LengthFieldsAloneCommitNoMemory) {
    ASSERT_NO_FATAL_FAILURE(Listen());
    ASSERT_NO_FATAL_FAILURE(Served());
    const auto before = static_cast<int64_t>(StatusKiB(server_.Pid(), "VmRSS"));
    // 24 clients each announce a message of 512 MiB and send nothing more of it.
    std::vector<TcpClient> clients(24);
    for (TcpClient& client : clients) {
        ASSERT_NO_FATAL_FAILURE(Handshaken(client));
        ASSERT_TRUE(client.Send(kLongHeader));
    }
    ASSERT_NO_FATAL_FAILURE(Served());  // by now the headers have been taken in
    platform::SleepMs(200);
    const int64_t grown = static_cast<int64_t>(StatusKiB(server_.Pid(), "VmRSS")) - before;
    // Room committed before the bytes arrive would be 24 times what each message claims; a
    // line's thread and a little room are all the server holds for each.
    EXPECT_LT(grown, 64 * 1024) << "KiB";
    ASSERT_NO_FATAL_FAILURE(Served());
}

TEST_F(HostileNetworkTest, AnAllocationFailureEndsOnlyTheLineThatNeededIt) {
    if (kSanitized) {
        GTEST_SKIP() << "a sanitizer's runtime cannot live under a limit on address space";
    }
    ASSERT_NO_FATAL_FAILURE(Listen());
    TcpClient greedy;
    ASSERT_NO_FATAL_FAILURE(Handshaken(greedy));
    // From now on the server has 256 MiB of address space more than it uses: a message's room
    // cannot double from 128 MiB, so a message of 512 MiB does not fit.
    rlimit space{};
    space.rlim_cur = (StatusKiB(server_.Pid(), "VmSize") * 1024) + 256 * kMiB;
    space.rlim_max = space.rlim_cur;
    ASSERT_EQ(prlimit(server_.Pid(), RLIMIT_AS, &space, nullptr), 0);
    ASSERT_TRUE(greedy.Send(kLongHeader));
    const Bytes piece(kMiB, 0x5A);
    uint32_t sent = 0;
    while (sent < 512 * kMiB && greedy.Send(piece)) {
        sent += kMiB;
    }
    EXPECT_LT(sent, 512 * kMiB);
    EXPECT_TRUE(server_.Logged("the line from 127.0.0.1:" + std::to_string(greedy.LocalPort()) +
                               " ends: out of memory"));
    // The server and its other clients go on.
    ASSERT_NO_FATAL_FAILURE(Served());
}

TEST_F(HostileNetworkTest, RestsInsteadOfSpinningWhileItCannotAccept) {
    ASSERT_NO_FATAL_FAILURE(Listen());
    // Room for four more connections (two descriptors each) and not one descriptor more, so that
    // the fifth stays waiting to be accepted.
    const rlim_t open = SettledDescriptors(server_.Pid());
    const rlimit files{open + 8, open + 8};
    ASSERT_EQ(prlimit(server_.Pid(), RLIMIT_NOFILE, &files, nullptr), 0);
    std::vector<std::unique_ptr<TcpClient>> served;
    std::unique_ptr<TcpClient> waiting;
    while (!waiting && served.size() < 8) {
        auto client = std::make_unique<TcpClient>();
        ASSERT_EQ(client->Connect(port_),
                  platform::kOk);  // the system takes it in; the server has to accept
        ASSERT_TRUE(client->Send(HandshakeMessage("127.0.0.1", client->LocalPort())));
        Bytes answer;
        if (client->Receive(answer, 1000)) {
            served.push_back(std::move(client));
        } else {
            ASSERT_FALSE(client->Ended(0));
            waiting = std::move(client);
        }
    }
    ASSERT_TRUE(waiting) << "the server never ran out of descriptors";
    EXPECT_EQ(served.size(), 4u);
    EXPECT_TRUE(server_.Logged("cannot accept connections on port " + std::to_string(port_) +
                               ": too many open files"));
    // An accept loop that tried again at once would take all of a processor.
    const uint64_t before = ProcessorMs(server_.Pid());
    platform::SleepMs(1000);
    EXPECT_LT(ProcessorMs(server_.Pid()) - before, 250u);
    // Once descriptors come back, the waiting client is served within the longest rest.
    served.pop_back();
    Bytes answer;
    ASSERT_TRUE(waiting->Receive(answer, 3000));
    EXPECT_EQ(answer.size(), 273u);
    EXPECT_EQ(U32At(answer, 269), 0u);
}

// A server that the test starts as a client of the library would, from a shell with limits of
// its own.
class HostileLocalTest : public ServerTest {
  protected:
    void SetUp() override {
        ServerTest::SetUp();
        uint16_t obtained = 0;
        ASSERT_EQ(platform::StartSocketLibrary(platform::kSocketVersion20, &obtained),
                  platform::kOk);
        socketsStarted_ = true;
    }

    void TearDown() override {
        ServerTest::TearDown();
        process_.Stop();
        if (socketsStarted_) {
            platform::StopSocketLibrary();
        }
    }

    void StartAnother() override {
        ASSERT_NO_FATAL_FAILURE(
            process_.Start(serverPath_, {}, root_ / "server.log", softFiles_, hardFiles_));
    }

    // Asks for a line through the main mailslot, which stays open from one request to the next:
    // the line's id, or 0 with error set when the server published a ServerError instead.
    uint32_t AskForLine(uint32_t& error) {
        error = 0;
        const uint32_t mainId = WaitForMainId();
        if (!Published(mainId) || (!asked_ && !main_.Open(MailslotName(mainId, 4), false))) {
            return 0;
        }
        asked_ = true;
        control_.Write(kLineIdAnswer, 0);
        if (!main_.Send(LineRequest(0))) {
            return 0;
        }
        const uint32_t start = platform::TickCount();
        while (platform::TickCount() - start < kWaitMs) {
            error = control_.Read(kServerError);
            const uint32_t id = control_.Read(kLineIdAnswer);
            if (error != 0 || Published(id)) {
                return error != 0 ? 0 : id;
            }
            platform::SleepMs(1);
        }
        return 0;
    }

    rlim_t softFiles_ = 0;
    rlim_t hardFiles_ = 0;
    bool asked_ = false;
    bool socketsStarted_ = false;
    ServerProcess process_;
};

TEST_F(HostileLocalTest, RaisesTheLimitOnOpenFilesThatItInherits) {
    rlimit files{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
    if (files.rlim_max < 1024) {
        GTEST_SKIP() << "the hard limit on open files, " << files.rlim_max
                     << ", leaves too little to raise a limit to";
    }
    softFiles_ = 64;
    StartServer("handshake-wait-ms = 1000\n");
    // Each line holds several files: forty of them need far more than 64.
    for (int i = 0; i < 40; ++i) {
        uint32_t error = 0;
        ASSERT_TRUE(Published(AskForLine(error))) << i << " error " << error;
    }
}

TEST_F(HostileLocalTest, AnswersALineItCannotMakeAtOnceAndSaysWhy) {
    if (kVtableChecked) {
        GTEST_SKIP() << "the sanitizer's check of a vtable pointer needs a free descriptor";
    }
    softFiles_ = 48;
    hardFiles_ = 48;
    // It must not idle out while the lines that it could make end.
    StartServer("handshake-wait-ms = 1000\nidle-exit-ms = 2000\n");
    uint32_t refused = 0;
    for (int i = 0; i < 48 && refused == 0; ++i) {
        const uint32_t start = platform::TickCount();
        const uint32_t id = AskForLine(refused);
        if (refused != 0) {
            EXPECT_LT(platform::TickCount() - start, 2000u) << "answered at once";
        } else {
            ASSERT_TRUE(Published(id)) << i;
        }
    }
    EXPECT_EQ(refused, 2u) << "the server never ran out of files";
    EXPECT_TRUE(process_.Logged("cannot create a line: too many open files (error 4)"));
    // Once the lines that were never handshaken have ended, a client that clears ServerError as
    // it attaches gets a line again.
    platform::SleepMs(1500);
    control_.Write(kServerError, 0);
    uint32_t error = 0;
    EXPECT_TRUE(Published(AskForLine(error))) << error;
}

// What a client run as another user gets from the port: 0 when the server ends the connection
// without an answer, 1 when it answers, 2 when it cannot connect, 3 when it cannot become the
// user. Only calls that are safe in the child of a process with threads.
[[noreturn]] void KnockAsAnotherUser(const platform::Ipv4Endpoint& to, const Bytes& handshake) {
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) {
        _exit(3);
    }
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(to.port);
    std::memcpy(&address.sin_addr, to.address, sizeof to.address);
    if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        _exit(2);
    }
    // Sending may fail once the server has closed the connection.
    static_cast<void>(send(fd, handshake.data(), handshake.size(), MSG_NOSIGNAL));
    pollfd ready{fd, POLLIN, 0};
    unsigned char byte = 0;
    _exit(poll(&ready, 1, 5000) == 1 && recv(fd, &byte, 1, 0) == 1 ? 1 : 0);
}

TEST_F(HostileLocalTest, RefusesAnotherUsersConnectionsOnItsPort) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root can run a client as another user";
    }
    StartServer(kCamera);
    const uint32_t port = control_.WaitFor(kServerPort, Published, kWaitMs);
    ASSERT_TRUE(Published(port));
    platform::Ipv4Endpoint to;
    std::string host;
    ASSERT_EQ(platform::GetOwnHostName(host), platform::kOk);
    ASSERT_EQ(platform::LookUpHostAddress(host.c_str(), &to), platform::kOk);
    to.port = static_cast<uint16_t>(port);
    const Bytes handshake = HandshakeMessage("127.0.0.1", 0);

    const pid_t child = fork();
    if (child == 0) {
        KnockAsAnotherUser(to, handshake);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "0 refused, 1 answered, 2 no connection, 3 no user";
    EXPECT_TRUE(process_.Logged("another user's"));

    // The server's own user is served.
    TcpClient own;
    ASSERT_EQ(own.Connect(to), platform::kOk);
    Bytes answer;
    ASSERT_TRUE(own.Exchange(HandshakeMessage("127.0.0.1", own.LocalPort()), answer));
    EXPECT_EQ(U32At(answer, 269), 0u);
}

}  // namespace
}  // namespace zv::server_test
