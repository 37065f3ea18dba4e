// The camera server in network mode, started standalone with --listen and spoken to over TCP with
// the platform layer's sockets: control lines on the listening port, each session on a port of its
// own that both of its lines connect to.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <random>
#include <string>
#include <utility>

#include "environment.h"
#include "platform/errors.h"
#include "platform/process.h"
#include "platform/socket.h"
#include "platform/time.h"
#include "raw_client.h"
#include "tcp_client.h"

namespace zv::server_test {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kWaitMs = 5000;
constexpr uint32_t kQuietMs = 200;
constexpr const char* kConfig =
    "idle-exit-ms = 300\n"
    "exit-after-ms = 20000\n"
    "[camera]\n"
    "model = VX-100\n"
    "port = usb\\VX100-0001\n"
    "property = 0x5001 u16 3\n";
constexpr const char* kSessionName = "VX-100_VX100-0001";
const Bytes kEndMarker = {9, 0, 0, 0, 0, 0x03, 0x10, 0, 0};

// The OpenSession request as the client builds it: the session name as its data; Parameter5 1
// registers an event line.
Bytes OpenSessionRequest(uint32_t parameter5 = 0) {
    Bytes data(256, 0);
    std::memcpy(data.data(), kSessionName, std::strlen(kSessionName));
    Bytes message = RequestMessage(0x1002, data, 1, 0);
    PutU32(message, 35, parameter5);
    return message;
}

// The command line that starts the server program standalone on port of the loopback address.
// GCC 12 reports an overlapping copy inside libstdc++ here when optimising (GCC bug 105329): the
// literal and the string's own buffer are distinct objects, so the copy never overlaps.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
std::string ListenCommandLine(const fs::path& server, uint16_t port) {
    return "\"" + server.string() + "\" --listen 127.0.0.1:" + std::to_string(port);
}
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic pop
#endif

class TcpServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::random_device seed;
        root_ = fs::canonical(fs::temp_directory_path()) /
                ("zv-tcp-" + std::to_string(seed()) + std::to_string(seed()));
        fs::create_directories(root_ / "run");
        fs::permissions(root_ / "run", fs::perms::owner_all, fs::perm_options::replace);
        SetEnvironment("ZIVODIZU_RUNTIME_DIR", (root_ / "run").string());
        uint16_t obtained = 0;
        ASSERT_EQ(platform::StartSocketLibrary(platform::kSocketVersion20, &obtained),
                  platform::kOk);
        socketsStarted_ = true;
    }

    void TearDown() override {
        for (TcpClient* client : {&control_, &command_, &event_, &other_}) {
            client->Close();
        }
        if (port_ != 0) {
            // Nothing outlives a test: idle, the server ends and its port refuses connections.
            EXPECT_TRUE(PortClosed(port_));
        }
        if (socketsStarted_) {
            platform::StopSocketLibrary();
        }
        SetEnvironment("ZIVODIZU_RUNTIME_DIR", "");
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // Lays out the server with its configuration beside it and starts it on a free port of the
    // loopback address; returns once it accepts connections.
    void StartServer(const std::string& config = kConfig) {
        const fs::path source = ZV_REZORUZO_PATH;
        const fs::path server = root_ / source.filename();
        fs::copy_file(source, server);
        std::ofstream(root_ / "camera_server.cfg") << config;
        port_ = FreePort();
        ASSERT_NE(port_, 0);
        ASSERT_EQ(platform::StartDetachedProcess(ListenCommandLine(server, port_)), platform::kOk);
        const uint32_t start = platform::TickCount();
        while (control_.Connect(port_) != platform::kOk) {
            ASSERT_LT(platform::TickCount() - start, kWaitMs) << "the server does not listen";
            platform::SleepMs(5);
        }
    }

    // The handshake a network client sends: its address and the port of its command connection.
    static Bytes Handshake(uint16_t commandPort) {
        return HandshakeMessage("127.0.0.1", commandPort);
    }

    static void ExpectAccepted(const Bytes& answer) {
        ASSERT_EQ(answer.size(), 273u);
        EXPECT_EQ(answer[4], 3);
        EXPECT_EQ(U32At(answer, 5), 0x01000001u);
        EXPECT_EQ(U32At(answer, 269), 0u);
    }

    // The control connection made by StartServer, handshaken.
    void HandshakeControl() {
        Bytes answer;
        ASSERT_TRUE(control_.Exchange(Handshake(control_.LocalPort()), answer));
        ASSERT_NO_FATAL_FAILURE(ExpectAccepted(answer));
    }

    // OpenSession on the control line: the session's port, given as both line ids.
    uint16_t OpenSessionPort() {
        Bytes answer;
        EXPECT_TRUE(control_.Exchange(OpenSessionRequest(), answer));
        EXPECT_EQ(answer.size(), 54u);
        EXPECT_EQ(U32At(answer, 7), 0u);
        EXPECT_EQ(U32At(answer, 46), U32At(answer, 50));
        return static_cast<uint16_t>(U32At(answer, 46));
    }

    // Both lines of the session connected to its port, in the client's order, and handshaken.
    void Attach(uint16_t port) {
        ASSERT_EQ(command_.Connect(port), platform::kOk);
        ASSERT_EQ(event_.Connect(port), platform::kOk);
        const Bytes handshake = Handshake(command_.LocalPort());
        for (TcpClient* line : {&command_, &event_}) {
            Bytes answer;
            ASSERT_TRUE(line->Exchange(handshake, answer));
            ASSERT_NO_FATAL_FAILURE(ExpectAccepted(answer));
        }
    }

    fs::path root_;
    bool socketsStarted_ = false;
    uint16_t port_ = 0;
    TcpClient control_;
    TcpClient command_;
    TcpClient event_;
    TcpClient other_;
};

TEST_F(TcpServerTest, EnumeratesOnAControlLine) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    ASSERT_NO_FATAL_FAILURE(HandshakeControl());
    Bytes answer;
    ASSERT_TRUE(control_.Exchange(RequestMessage(0x9D10, {}, 0, 0), answer));
    ASSERT_EQ(answer.size(), 41u + 328);
    EXPECT_EQ(U32At(answer, 0), 41u + 328);
    EXPECT_EQ(U16At(answer, 5), 0x9D10);
    EXPECT_EQ(U32At(answer, 7), 0u);
    EXPECT_EQ(U32At(answer, 21), 1u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(answer.data() + 41)), "VX-100");

    // A second control line at the same time gets the same answer.
    ASSERT_EQ(other_.Connect(port_), platform::kOk);
    Bytes second;
    ASSERT_TRUE(other_.Exchange(Handshake(other_.LocalPort()), second));
    ASSERT_NO_FATAL_FAILURE(ExpectAccepted(second));
    ASSERT_TRUE(other_.Exchange(RequestMessage(0x9D10, {}, 0, 0), second));
    EXPECT_EQ(second, answer);
}

TEST_F(TcpServerTest, ServesASessionOnAPortOfItsOwn) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    ASSERT_NO_FATAL_FAILURE(HandshakeControl());
    const uint16_t port = OpenSessionPort();
    ASSERT_NE(port, 0);
    EXPECT_NE(port, port_);
    ASSERT_NO_FATAL_FAILURE(Attach(port));

    Bytes answer;
    ASSERT_TRUE(command_.Exchange(OpenSessionRequest(), answer));
    ASSERT_EQ(answer.size(), 41u);
    EXPECT_EQ(U32At(answer, 7), 0u);
    EXPECT_EQ(U16At(answer, 11), 0x2001);
    // The registration is answered on the event line.
    ASSERT_TRUE(event_.Exchange(OpenSessionRequest(1), answer));
    ASSERT_EQ(answer.size(), 41u);
    EXPECT_EQ(U32At(answer, 7), 0u);

    Bytes read = OpenSessionRequest(1);
    read[9] = 0x15;  // GetDevicePropValue 0x5001
    read[10] = 0x10;
    PutU32(read, 19, 0x5001);
    ASSERT_TRUE(command_.Exchange(read, answer));
    ASSERT_EQ(answer.size(), 43u);
    EXPECT_EQ(U32At(answer, 7), 0u);
    EXPECT_EQ(U16At(answer, 41), 3);

    // CloseSession: answered on the command line, the end marker on the event line; then the
    // server ends both connections and the session's port.
    ASSERT_TRUE(command_.Exchange(RequestMessage(0x1003, {}, 0, 0), answer));
    ASSERT_EQ(answer.size(), 41u);
    EXPECT_EQ(U32At(answer, 7), 0u);
    ASSERT_TRUE(event_.Exchange(RequestMessage(0x1003, {}, 0, 0), answer));
    EXPECT_EQ(answer, kEndMarker);
    command_.Close();
    event_.Close();
    EXPECT_TRUE(PortClosed(port));
}

TEST_F(TcpServerTest, AnswersEveryReadOfARunWithExactlyTheBytesItAsksFor) {
    // Larger than what a session keeps for its answers between requests.
    const fs::path storage = root_ / "storage";
    fs::create_directories(storage);
    Bytes contents(16u * 1024 * 1024 + 4101);
    for (size_t i = 0; i < contents.size(); ++i) {
        contents[i] = static_cast<uint8_t>(i * 31 + i / 4096);
    }
    std::ofstream(storage / "big.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(contents.data()),
               static_cast<std::streamsize>(contents.size()));
    ASSERT_NO_FATAL_FAILURE(StartServer(std::string(kConfig) + "storage = " + storage.string() +
                                        "\nproperty = 0xD02E u32 0x2000000\n"));
    ASSERT_NO_FATAL_FAILURE(HandshakeControl());
    ASSERT_NO_FATAL_FAILURE(Attach(OpenSessionPort()));
    Bytes answer;
    ASSERT_TRUE(command_.Exchange(OpenSessionRequest(), answer));
    ASSERT_EQ(U32At(answer, 7), 0u);

    const auto operation = [](uint16_t code, std::initializer_list<uint32_t> parameters) {
        Bytes message = RequestMessage(code, {}, static_cast<uint32_t>(parameters.size()), 3);
        size_t offset = 19;
        for (const uint32_t parameter : parameters) {
            PutU32(message, offset, parameter);
            offset += 4;
        }
        return message;
    };
    // Handles are given as the camera lists its objects: big.bin's is 1.
    ASSERT_TRUE(command_.Exchange(operation(0x1007, {0xFFFFFFFF, 0, 0}), answer));
    ASSERT_EQ(answer.size(), 49u);
    ASSERT_EQ(U32At(answer, 45), 1u);
    const auto size = static_cast<uint32_t>(contents.size());
    constexpr uint32_t kMiB = 1024 * 1024;
    // Larger and smaller answers in turn, answers without data between them, and the whole object
    // (the largest answer, after which the session keeps less).
    const struct {
        Bytes request;
        uint32_t result;
        uint32_t offset;  // of the bytes expected
        uint32_t length;
    } reads[] = {
        {operation(0x901B, {1, 0, kMiB, 1}), 0, 0, kMiB},
        {operation(0x901B, {1, kMiB, 17, 2}), 0, kMiB, 17},
        {operation(0x901B, {1, size + 1, 4, 2}), 0x201D, 0, 0},
        {operation(0x901B, {1, 3, 2 * kMiB, 2}), 0, 3, 2 * kMiB},
        {operation(0x901B, {1, size - 9, kMiB, 2}), 0, size - 9, 9},
        {operation(0x901B, {1, size, 0, 2}), 0, size, 0},
        {operation(0x1009, {1}), 0, 0, size},
        {operation(0x1009, {7}), 0x2009, 0, 0},
        {operation(0x901B, {1, 100, 1000, 3}), 0, 100, 1000},
    };
    for (const auto& c : reads) {
        const std::string what = std::to_string(U16At(c.request, 9)) + " " +
                                 std::to_string(U32At(c.request, 23)) + " " +
                                 std::to_string(U32At(c.request, 27));
        ASSERT_TRUE(command_.Exchange(c.request, answer)) << what;
        ASSERT_EQ(answer.size(), 41u + c.length) << what;
        EXPECT_EQ(U32At(answer, 0), answer.size()) << what;
        EXPECT_EQ(U32At(answer, 7), c.result) << what;
        EXPECT_TRUE(std::equal(answer.begin() + 41, answer.end(), contents.begin() + c.offset))
            << what;
    }
    ASSERT_TRUE(command_.Exchange(RequestMessage(0x1003, {}, 0, 0), answer));
    EXPECT_EQ(U32At(answer, 7), 0u);
}

TEST_F(TcpServerTest, RefusesConnectionsThatAreNotTheSessionsLines) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    ASSERT_NO_FATAL_FAILURE(HandshakeControl());
    const uint16_t port = OpenSessionPort();
    ASSERT_EQ(command_.Connect(port), platform::kOk);
    const uint16_t commandPort = command_.LocalPort();
    Bytes answer;
    ASSERT_TRUE(command_.Exchange(Handshake(commandPort), answer));
    ASSERT_NO_FATAL_FAILURE(ExpectAccepted(answer));

    // Would-be event lines that are not the command line's partner are refused and ended.
    Bytes truncated = Handshake(commandPort);
    truncated.resize(272);
    PutU32(truncated, 0, 272);
    const struct {
        const char* what;
        Bytes handshake;
    } cases[] = {
        {"another command port", HandshakeMessage("127.0.0.1", commandPort + 1u)},
        {"another address", HandshakeMessage("127.0.0.2", commandPort)},
        {"a malformed handshake", truncated},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(other_.Connect(port), platform::kOk) << c.what;
        ASSERT_TRUE(other_.Exchange(c.handshake, answer)) << c.what;
        ASSERT_EQ(answer.size(), 273u) << c.what;
        EXPECT_EQ(U32At(answer, 269), 2u) << c.what;
        EXPECT_TRUE(other_.Ended()) << c.what;
    }

    // The event line still attaches after them; a third line with the same identity does not.
    ASSERT_EQ(event_.Connect(port), platform::kOk);
    ASSERT_TRUE(event_.Exchange(Handshake(commandPort), answer));
    ASSERT_NO_FATAL_FAILURE(ExpectAccepted(answer));
    ASSERT_EQ(other_.Connect(port), platform::kOk);
    ASSERT_TRUE(other_.Exchange(Handshake(commandPort), answer));
    EXPECT_EQ(U32At(answer, 269), 2u);
    EXPECT_TRUE(other_.Ended());

    // The session's lines are not disturbed.
    ASSERT_TRUE(command_.Exchange(OpenSessionRequest(), answer));
    EXPECT_EQ(U32At(answer, 7), 0u);
}

TEST_F(TcpServerTest, FramesMessagesByTheirLengthsHoweverTheyArrive) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    // A handshake in pieces, its length field cut in two, with pauses between them.
    const Bytes handshake = Handshake(control_.LocalPort());
    for (const auto& [from, to] : {std::pair<size_t, size_t>{0, 2}, {2, 100}, {100, 273}}) {
        ASSERT_TRUE(control_.Send(Bytes(handshake.begin() + from, handshake.begin() + to)));
        platform::SleepMs(30);
    }
    Bytes answer;
    ASSERT_TRUE(control_.Receive(answer));
    ASSERT_NO_FATAL_FAILURE(ExpectAccepted(answer));

    // A message longer than the room that a length field alone is given (its room grows as its
    // bytes arrive), then two messages in one piece: each is answered as a message of its own.
    const Bytes enumerate = RequestMessage(0x9D10, {}, 0, 0);
    ASSERT_TRUE(control_.Exchange(enumerate, answer));
    ASSERT_EQ(answer.size(), 41u + 328);
    const Bytes expected = answer;
    Bytes large = RequestMessage(0x9D10, Bytes(20u * 1024 * 1024 + 3, 0x5A), 0, 0);
    Bytes pair = enumerate;
    pair.insert(pair.end(), enumerate.begin(), enumerate.end());
    for (const Bytes* message : {&large, &pair}) {
        ASSERT_TRUE(control_.Send(*message));
    }
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(control_.Receive(answer)) << i;
        EXPECT_EQ(answer, expected) << i;
    }
}

TEST_F(TcpServerTest, EndsAConnectionWhoseLengthCannotFrameAMessage) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    ASSERT_NO_FATAL_FAILURE(HandshakeControl());
    ASSERT_TRUE(control_.Send({4, 0, 0, 0, 0}));
    EXPECT_TRUE(control_.Ended());
    // Nor does a length beyond the largest message the server takes (512 MiB) get a message.
    TcpClient beyond;
    ASSERT_EQ(beyond.Connect(port_), platform::kOk);
    ASSERT_TRUE(beyond.Send({1, 0, 0, 0x20, 3}));
    EXPECT_TRUE(beyond.Ended());
    // The server goes on serving other clients.
    ASSERT_EQ(other_.Connect(port_), platform::kOk);
    Bytes answer;
    ASSERT_TRUE(other_.Exchange(Handshake(other_.LocalPort()), answer));
    ASSERT_NO_FATAL_FAILURE(ExpectAccepted(answer));
}

TEST_F(TcpServerTest, AFloodOfIdleAndHalfOpenConnectionsLeavesAnOpenSessionWorking) {
    // Room for six connections: the session's three, then three of the flood.
    ASSERT_NO_FATAL_FAILURE(
        StartServer("max-connections = 6\nhandshake-wait-ms = 1500\ncontrol-idle-ms = 2000\n" +
                    std::string(kConfig)));
    ASSERT_NO_FATAL_FAILURE(HandshakeControl());
    ASSERT_NO_FATAL_FAILURE(Attach(OpenSessionPort()));
    Bytes answer;
    ASSERT_TRUE(command_.Exchange(OpenSessionRequest(), answer));
    ASSERT_TRUE(event_.Exchange(OpenSessionRequest(1), answer));
    ASSERT_EQ(U32At(answer, 7), 0u);

    // An idle control line, a connection that sent half a length field and one that sent nothing
    // fill the server up; every connection beyond them is closed at once, unanswered.
    TcpClient flood[8];
    ASSERT_EQ(flood[0].Connect(port_), platform::kOk);
    ASSERT_TRUE(flood[0].Exchange(Handshake(flood[0].LocalPort()), answer));
    ASSERT_NO_FATAL_FAILURE(ExpectAccepted(answer));
    ASSERT_EQ(flood[1].Connect(port_), platform::kOk);
    ASSERT_TRUE(flood[1].Send({0x11, 0x01}));
    ASSERT_EQ(flood[2].Connect(port_), platform::kOk);
    for (int i = 3; i < 8; ++i) {
        ASSERT_EQ(flood[i].Connect(port_), platform::kOk) << i;
        static_cast<void>(flood[i].Send(Handshake(flood[i].LocalPort())));
        EXPECT_TRUE(flood[i].Ended(1000)) << i;
    }
    EXPECT_FALSE(flood[2].Ended(50));

    // The session is served all along.
    Bytes read = OpenSessionRequest();
    read[9] = 0x15;  // GetDevicePropValue 0x5001
    read[10] = 0x10;
    PutU32(read, 19, 0x5001);
    ASSERT_TRUE(command_.Exchange(read, answer));
    ASSERT_EQ(answer.size(), 43u);
    EXPECT_EQ(U16At(answer, 41), 3);

    // The half-open connections end once their handshake is overdue, the idle control lines once
    // they have been idle too long; then new clients are served again.
    EXPECT_TRUE(flood[1].Ended(3000));
    EXPECT_TRUE(flood[2].Ended(3000));
    EXPECT_TRUE(flood[0].Ended(3000));
    EXPECT_TRUE(control_.Ended(3000));
    ASSERT_EQ(other_.Connect(port_), platform::kOk);
    ASSERT_TRUE(other_.Exchange(Handshake(other_.LocalPort()), answer));
    ASSERT_NO_FATAL_FAILURE(ExpectAccepted(answer));
    ASSERT_TRUE(other_.Exchange(RequestMessage(0x9D10, {}, 0, 0), answer));
    EXPECT_EQ(U32At(answer, 21), 1u);
    ASSERT_TRUE(command_.Exchange(read, answer));
    EXPECT_EQ(U16At(answer, 41), 3);
}

TEST_F(TcpServerTest, ALinesFaultAnswersAPortThatRefusesConnections) {
    ASSERT_NO_FATAL_FAILURE(StartServer(std::string(kConfig) + "lines-fail = 1\n"));
    ASSERT_NO_FATAL_FAILURE(HandshakeControl());
    const uint16_t refused = OpenSessionPort();
    ASSERT_NE(refused, 0);
    EXPECT_EQ(command_.Connect(refused), platform::kWsaConnectionRefused);
    // The next open has lines.
    const uint16_t port = OpenSessionPort();
    EXPECT_NE(port, refused);
    ASSERT_NO_FATAL_FAILURE(Attach(port));
}

}  // namespace
}  // namespace zv::server_test
