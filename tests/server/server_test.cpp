// The camera server as a client meets it: a real server process, started in a folder of its own
// (a private installation) with its own runtime directory, spoken to byte by byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "environment.h"
#include "platform/module.h"
#include "platform/process.h"
#include "platform/time.h"
#include "raw_client.h"

namespace zv::server_test {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kWaitMs = 5000;
constexpr uint32_t kQuietMs = 200;
// Every test's server idles out quickly and ends after a while whatever happens, unless the test
// configures these keys itself.
constexpr const char* kBaseConfig[] = {"idle-exit-ms = 300\n", "exit-after-ms = 20000\n"};

bool Published(uint32_t id) {
    return id != 0 && id != kNotRunning;
}

// The prefix of object names in a private installation: the folder, separators turned into
// underscores, colons dropped.
std::string FolderPrefix(const std::string& folder) {
    std::string prefix;
    for (const char c : folder) {
        if (c != ':') {
            prefix.push_back(c == '/' || c == '\\' ? '_' : c);
        }
    }
    while (!prefix.empty() && prefix.back() == '_') {
        prefix.pop_back();
    }
    return prefix;
}

class ServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::random_device seed;
        root_ = fs::canonical(fs::temp_directory_path()) /
                ("zv-server-" + std::to_string(seed()) + std::to_string(seed()));
        fs::create_directories(root_ / "run");
        fs::permissions(root_ / "run", fs::perms::owner_all, fs::perm_options::replace);
        SetEnvironment("ZIVODIZU_RUNTIME_DIR", (root_ / "run").string());
    }

    void TearDown() override {
        for (RawLine* line : {&line_, &other_}) {
            line->Close();
        }
        main_.Close();
        if (started_) {
            // Nothing outlives a test: the server withdraws, ends and leaves no object behind.
            EXPECT_EQ(control_.WaitFor(
                          kServerMailslotId, [](uint32_t v) { return v == kNotRunning; }, kWaitMs),
                      kNotRunning);
            EXPECT_EQ(control_.Read(kServerPort), kNotRunning);
            control_.Close();
            EXPECT_TRUE(RuntimeDirectoryEmptied());
        }
        control_.Close();
        SetEnvironment("ZIVODIZU_OS_VERSION", "");
        SetEnvironment("ZIVODIZU_SERVER_CONFIG", "");
        SetEnvironment("ZIVODIZU_RUNTIME_DIR", "");
        SetEnvironment("ZIVODIZU_PROGRAM_FILES", "");
        std::error_code ignored;
        fs::remove_all(root_, ignored);
        if (!shared_.empty()) {
            fs::remove_all(shared_.parent_path(), ignored);
        }
    }

    // Lays out the server in folder (a private installation, unless folder is the shared one) with
    // its configuration beside it and starts it.
    void StartServer(const std::string& config, const std::string& channel = {},
                     const fs::path& folder = {}, bool shared = false) {
        const fs::path source = channel.empty() ? ZV_REZORUZO_PATH : ZV_RAVUZE_PATH;
        const fs::path home = folder.empty() ? root_ : folder;
        serverPath_ = home / source.filename();
        fs::create_directories(home);
        fs::copy_file(source, serverPath_);
        std::ofstream file(home / "camera_server.cfg");
        for (const std::string line : kBaseConfig) {
            if (config.find(line.substr(0, line.find(' '))) == std::string::npos) {
                file << line;
            }
        }
        file << config;
        file.close();
        const std::string name = channel.empty() ? "VXSDK_COM_MAIN" : channel;
        const std::string objects =
            shared ? name
                   : FolderPrefix(home.string()) +
                         name.substr(name.size() - std::min<size_t>(5, name.size()));
        ASSERT_TRUE(control_.Open(objects + "_MAP_FL", objects + "_MAP_MX"));
        arguments_ = channel.empty() ? "" : " " + channel;
        StartAnother();
        started_ = true;
    }

    // Starts the same server once more.
    void StartAnother() {
        ASSERT_EQ(platform::StartDetachedProcess("\"" + serverPath_.string() + "\"" + arguments_),
                  0u);
    }

    uint32_t WaitForMainId() { return control_.WaitFor(kServerMailslotId, Published, kWaitMs); }

    // Asks the server's main mailslot for a line: 0 = command, 1 = event. Returns the answer.
    uint32_t RequestLine(uint8_t which) {
        const uint32_t mainId = WaitForMainId();
        if (!Published(mainId)) {
            return 0;
        }
        main_.Close();
        if (!main_.Open(MailslotName(mainId, 4), win9x_)) {
            return 0;
        }
        control_.Write(kLineIdAnswer, 0);
        if (!main_.Send(LineRequest(which))) {
            return 0;
        }
        return control_.WaitFor(kLineIdAnswer, Published, kWaitMs);
    }

    // A command line that has been handshaken, with the answer checked.
    void OpenCommandLine(RawLine& line) {
        const uint32_t id = RequestLine(0);
        ASSERT_TRUE(Published(id));
        ASSERT_TRUE(line.Connect(id, 0, 1, win9x_));
        Bytes answer;
        ASSERT_TRUE(line.Exchange(HandshakeMessage("VXSDK_COM_MAIN", id), answer));
        ASSERT_EQ(answer.size(), 273u);
        ASSERT_EQ(U32At(answer, 269), 0u);
    }

    bool RuntimeDirectoryEmptied() {
        const uint32_t start = platform::TickCount();
        while (!fs::is_empty(root_ / "run")) {
            if (platform::TickCount() - start >= kWaitMs) {
                return false;
            }
            platform::SleepMs(5);
        }
        return true;
    }

    fs::path root_;
    fs::path serverPath_;
    fs::path shared_;  // the shared installation's folder, when a test lays one out
    std::string arguments_;
    bool win9x_ = false;
    bool started_ = false;
    RawControl control_;
    RawWriter main_;
    RawLine line_;
    RawLine other_;
};

TEST_F(ServerTest, ServesAControlLineFromLineRequestToResponse) {
    StartServer("");
    const uint32_t mainId = WaitForMainId();
    ASSERT_TRUE(Published(mainId));
    const uint32_t id = RequestLine(0);
    ASSERT_TRUE(Published(id));
    EXPECT_NE(id, mainId);

    ASSERT_TRUE(line_.Connect(id, 0, 1, false));
    Bytes answer;
    ASSERT_TRUE(line_.Exchange(HandshakeMessage("VXSDK_COM_MAIN", id), answer));
    ASSERT_EQ(answer.size(), 273u);
    EXPECT_EQ(U32At(answer, 0), 273u);
    EXPECT_EQ(answer[4], 3);
    EXPECT_EQ(U32At(answer, 5), 0x01000001u);
    EXPECT_EQ(U32At(answer, 269), 0u);

    // Enumeration: a response of 41 bytes, result 0, no sources.
    ASSERT_TRUE(line_.Exchange(RequestMessage(0x9D10, {}, 0, 0), answer));
    ASSERT_EQ(answer.size(), 41u);
    EXPECT_EQ(U32At(answer, 0), 41u);
    EXPECT_EQ(U32At(answer, 7), 0u);
    EXPECT_EQ(U16At(answer, 11), 0x2001);
    EXPECT_EQ(U32At(answer, 21), 0u);

    // An operation it does not serve: "operation not supported" as the result.
    ASSERT_TRUE(line_.Exchange(RequestMessage(0x1001), answer));
    ASSERT_EQ(answer.size(), 41u);
    EXPECT_EQ(U32At(answer, 7), 0x2005u);
}

TEST_F(ServerTest, GivesTwoClientsLinesOfTheirOwn) {
    StartServer("");
    ASSERT_NO_FATAL_FAILURE(OpenCommandLine(line_));
    ASSERT_NO_FATAL_FAILURE(OpenCommandLine(other_));
    EXPECT_NE(line_.id, other_.id);

    Bytes answer;
    for (RawLine* line : {&other_, &line_}) {
        ASSERT_TRUE(line->Exchange(RequestMessage(0x9D10, {}, 0, 0), answer));
        EXPECT_EQ(U32At(answer, 7), 0u);
    }
}

struct HandshakeCase {
    const char* config;
    uint32_t clientVersion;
    uint32_t status;
    uint32_t version;
};

class HandshakeTest : public ServerTest, public ::testing::WithParamInterface<HandshakeCase> {};

TEST_P(HandshakeTest, AnswersVersionAndStatus) {
    StartServer(GetParam().config);
    const uint32_t id = RequestLine(0);
    ASSERT_TRUE(Published(id));
    ASSERT_TRUE(line_.Connect(id, 0, 1, false));
    Bytes answer;
    ASSERT_TRUE(
        line_.Exchange(HandshakeMessage("VXSDK_COM_MAIN", id, GetParam().clientVersion), answer));
    ASSERT_EQ(answer.size(), 273u);
    EXPECT_EQ(U32At(answer, 269), GetParam().status);
    EXPECT_EQ(U32At(answer, 5), GetParam().version);
}

INSTANTIATE_TEST_SUITE_P(Cases, HandshakeTest,
                         ::testing::Values(HandshakeCase{"handshake-status = 6\n", 0x01000001u, 6,
                                                         0x01000001u},
                                           HandshakeCase{"handshake-version = 0x01000000\n",
                                                         0x01000001u, 0, 0x01000000u},
                                           HandshakeCase{"", 0x01000000u, 6, 0x01000001u}));

TEST_F(ServerTest, RejectsMalformedMessagesAndKeepsServing) {
    StartServer("");
    const uint32_t mainId = WaitForMainId();
    ASSERT_TRUE(Published(mainId));
    ASSERT_TRUE(main_.Open(MailslotName(mainId, 4), false));
    // Line requests that are short, of another type, of a wrong length or for no kind of line.
    for (const Bytes& junk : {Bytes{}, Bytes{6, 0, 0}, Bytes{6, 0, 0, 0, 9, 0},
                              Bytes{7, 0, 0, 0, 4, 0}, Bytes{6, 0, 0, 0, 4, 2}}) {
        ASSERT_TRUE(main_.SendRaw(junk));
    }
    const uint32_t id = RequestLine(0);
    ASSERT_TRUE(Published(id));
    ASSERT_TRUE(line_.Connect(id, 0, 1, false));

    // Before the handshake nothing is answered; then the handshake still works.
    Bytes answer;
    ASSERT_TRUE(line_.writer.Send(RequestMessage(0x9D10)));
    EXPECT_FALSE(line_.reader.Receive(answer, kQuietMs));
    ASSERT_TRUE(line_.Exchange(HandshakeMessage("VXSDK_COM_MAIN", id), answer));
    EXPECT_EQ(U32At(answer, 269), 0u);

    // Requests that cannot be read are answered with a failure result.
    Bytes longer = RequestMessage(0x1001);
    PutU32(longer, 0, 60);
    Bytes wrongType = RequestMessage(0x1001);
    wrongType[4] = 7;
    Bytes tooShort = RequestMessage(0x1001);
    tooShort.pop_back();
    PutU32(tooShort, 0, 46);
    const struct {
        Bytes message;
        uint32_t result;
    } cases[] = {
        {{5, 0, 0, 0, 0}, 0x2002},
        {longer, 0x2002},
        {wrongType, 0x2002},
        {tooShort, 0x2002},
        {RequestMessage(0x9D10, {}, 6, 0), 0x201D},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(line_.Exchange(c.message, answer));
        ASSERT_EQ(answer.size(), 41u);
        EXPECT_EQ(U32At(answer, 0), 41u);
        EXPECT_EQ(U32At(answer, 7), c.result);
    }
    ASSERT_TRUE(line_.Exchange(RequestMessage(0x9D10, {}, 0, 0), answer));
    EXPECT_EQ(U32At(answer, 7), 0u);
}

TEST_F(ServerTest, RefusesHandshakesItCannotAccept) {
    StartServer("idle-exit-ms = 700\n");  // a refused line leaves the server idle
    // Another line's id, and a handshake cut short: status 2, and the line is closed.
    Bytes truncated = HandshakeMessage("VXSDK_COM_MAIN", 0);
    truncated.resize(100);
    PutU32(truncated, 0, 100);
    for (const bool wrongId : {true, false}) {
        RawLine line;
        const uint32_t id = RequestLine(0);
        ASSERT_TRUE(Published(id));
        ASSERT_TRUE(line.Connect(id, 0, 1, false));
        Bytes answer;
        ASSERT_TRUE(line.Exchange(wrongId ? HandshakeMessage("VXSDK_COM_MAIN", id + 1) : truncated,
                                  answer));
        ASSERT_EQ(answer.size(), 273u);
        EXPECT_EQ(U32At(answer, 269), 2u);
        EXPECT_FALSE(line.Exchange(RequestMessage(0x9D10, {}, 0, 0), answer, kQuietMs));
        line.Close();
    }
}

TEST_F(ServerTest, StaysWhileALineIsOpenAndWithdrawsWhenIdle) {
    StartServer("");
    ASSERT_NO_FATAL_FAILURE(OpenCommandLine(line_));
    platform::SleepMs(600);  // well past the idle time
    const uint32_t mainId = control_.Read(kServerMailslotId);
    EXPECT_TRUE(Published(mainId));
    line_.Close();
    EXPECT_EQ(control_.WaitFor(
                  kServerMailslotId, [](uint32_t v) { return v == kNotRunning; }, kWaitMs),
              kNotRunning);
    // TearDown checks the other slot and the empty runtime directory.
}

TEST_F(ServerTest, EndsAfterTheConfiguredTimeWithALineOpen) {
    StartServer("[server]\nidle-exit-ms = 0\nexit-after-ms = 400\n");
    ASSERT_NO_FATAL_FAILURE(OpenCommandLine(line_));
    EXPECT_EQ(control_.WaitFor(
                  kServerMailslotId, [](uint32_t v) { return v == kNotRunning; }, kWaitMs),
              kNotRunning);
}

TEST_F(ServerTest, DelaysPublication) {
    const uint32_t start = platform::TickCount();
    StartServer("publish-delay-ms = 300\n");
    ASSERT_TRUE(Published(WaitForMainId()));
    EXPECT_GE(platform::TickCount() - start, 300u);
}

TEST_F(ServerTest, NeverPublishesWhenToldSo) {
    StartServer("publish = no\n");
    // The first change of the slot is the withdrawal after the idle time.
    EXPECT_EQ(control_.WaitFor(
                  kServerMailslotId, [](uint32_t v) { return v != 0; }, kWaitMs),
              kNotRunning);
}

TEST_F(ServerTest, PublishesServerErrorInsteadOfItsId) {
    StartServer("server-error = 7\n");
    EXPECT_EQ(control_.WaitFor(
                  kServerError, [](uint32_t v) { return v != 0; }, kWaitMs),
              7u);
    EXPECT_EQ(control_.Read(kServerMailslotId), 0u);
}

TEST_F(ServerTest, AnswersLineRequestsWithServerError) {
    StartServer("server-error = 7\nserver-error-at = line-request\n");
    const uint32_t mainId = WaitForMainId();
    ASSERT_TRUE(Published(mainId));
    ASSERT_TRUE(main_.Open(MailslotName(mainId, 4), false));
    ASSERT_TRUE(main_.Send(LineRequest(0)));
    EXPECT_EQ(control_.WaitFor(
                  kServerError, [](uint32_t v) { return v != 0; }, kWaitMs),
              7u);
    EXPECT_EQ(control_.Read(kLineIdAnswer), 0u);
}

TEST_F(ServerTest, RavuzeServesTheChannelItIsGiven) {
    // The configuration named by the environment, not the file beside the executable.
    std::ofstream(root_ / "elsewhere.cfg")
        << "handshake-version = 0x01000005\nidle-exit-ms = 300\n";
    SetEnvironment("ZIVODIZU_SERVER_CONFIG", (root_ / "elsewhere.cfg").string());
    StartServer("", "CAM_SESSION_T42");
    const uint32_t id = RequestLine(0);
    ASSERT_TRUE(Published(id));
    ASSERT_TRUE(line_.Connect(id, 0, 1, false));
    Bytes answer;
    ASSERT_TRUE(line_.Exchange(HandshakeMessage("CAM_SESSION_T42", id), answer));
    EXPECT_EQ(U32At(answer, 5), 0x01000005u);
}

TEST_F(ServerTest, OpensEventLinesOnRequest) {
    StartServer("");
    const uint32_t id = RequestLine(1);
    ASSERT_TRUE(Published(id));
    ASSERT_TRUE(line_.Connect(id, 2, 3, false));
    Bytes answer;
    ASSERT_TRUE(line_.Exchange(HandshakeMessage("VXSDK_COM_MAIN", 12345), answer));
    EXPECT_EQ(U32At(answer, 269), 0u);
    // An acknowledgement of an event is taken without an answer.
    const Bytes acknowledgement = {13, 0, 0, 0, 1, 2, 0x40, 0, 0, 0, 0, 0, 0};
    ASSERT_TRUE(line_.writer.Send(acknowledgement));
    EXPECT_FALSE(line_.reader.Receive(answer, kQuietMs));
}

TEST_F(ServerTest, ASharedInstallationNamesItsObjectsByTheChannel) {
    const fs::path programFiles = root_ / "programs";
    fs::create_directories(programFiles);
    SetEnvironment("ZIVODIZU_PROGRAM_FILES", programFiles.string());
    std::string folder;
    ASSERT_TRUE(platform::GetProgramFilesFolder(folder));
    shared_ = fs::path(folder) / "Velmora" / "TOVLIB";
    StartServer("", {}, shared_, true);
    ASSERT_NO_FATAL_FAILURE(OpenCommandLine(line_));
}

TEST_F(ServerTest, ASecondServerLeavesTheRunningOneInPlace) {
    StartServer("idle-exit-ms = 700\n");
    const uint32_t mainId = WaitForMainId();
    ASSERT_TRUE(Published(mainId));
    StartAnother();
    platform::SleepMs(kQuietMs);
    EXPECT_EQ(control_.Read(kServerMailslotId), mainId);
    ASSERT_NO_FATAL_FAILURE(OpenCommandLine(line_));
}

TEST_F(ServerTest, Win9xFamilyMovesChunksAcknowledgedAndHonoursControlBytes) {
    SetEnvironment("ZIVODIZU_OS_VERSION", "1.4.10");
    win9x_ = true;
    StartServer("");
    ASSERT_NO_FATAL_FAILURE(OpenCommandLine(line_));

    // 10000 bytes go as 4092, 4092 and 1816, each acknowledged before the next; the server reads
    // them as one request (an operation it does not serve, rather than a malformed message).
    const Bytes request = RequestMessage(0x1001, Bytes(10000 - 47, 0xA5), 0, 4);
    Bytes answer;
    ASSERT_TRUE(line_.Exchange(request, answer));
    EXPECT_EQ(line_.writer.ChunkSizes(), (std::vector<uint32_t>{4092, 4092, 1816}));
    ASSERT_EQ(answer.size(), 41u);
    EXPECT_EQ(U32At(answer, 7), 0x2005u);

    // A lone 0x00 is skipped; a lone 0xFF closes the line, and the server says it closes too.
    ASSERT_TRUE(line_.writer.SendRaw({0x00}));
    ASSERT_TRUE(line_.Exchange(RequestMessage(0x9D10, {}, 0, 0), answer));
    EXPECT_EQ(U32At(answer, 7), 0u);
    ASSERT_TRUE(line_.writer.SendRaw({0xFF}));
    ASSERT_TRUE(line_.reader.Receive(answer, kWaitMs));
    EXPECT_EQ(answer, Bytes{0xFF});
}

}  // namespace
}  // namespace zv::server_test
