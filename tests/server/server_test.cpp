// The camera server as a client meets it: a real server process, started in a folder of its own
// (a private installation) with its own runtime directory, spoken to byte by byte.
#include "server_fixture.h"

namespace zv::server_test {
namespace {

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
                  kServerMailslotId, [](uint32_t v) { return v == kNotRunning; }, 2 * kWaitMs),
              kNotRunning);
    // TearDown checks the other slot and the empty runtime directory.
}

TEST_F(ServerTest, EndsAfterTheConfiguredTimeWithALineOpen) {
    StartServer("[server]\nidle-exit-ms = 0\nexit-after-ms = 400\n");
    ASSERT_NO_FATAL_FAILURE(OpenCommandLine(line_));
    EXPECT_EQ(control_.WaitFor(
                  kServerMailslotId, [](uint32_t v) { return v == kNotRunning; }, 2 * kWaitMs),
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

TEST_F(ServerTest, ABrokenConfigurationEndsTheClientsWaitAtOnce) {
    StartServer("[camera]\nmodel = VX-100\n");  // no port
    EXPECT_EQ(control_.WaitFor(
                  kServerError, [](uint32_t v) { return v != 0; }, kWaitMs),
              0x0C00008Bu);
    EXPECT_EQ(control_.Read(kServerMailslotId), kNotRunning);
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

TEST_F(ServerTest, AnswersALineRequestBeyondItsCapAtOnce) {
    StartServer("max-lines = 2\nhandshake-wait-ms = 300\n");
    ASSERT_NO_FATAL_FAILURE(OpenCommandLine(line_));
    ASSERT_TRUE(Published(RequestLine(1)));  // never handshaken: it ends after 300 ms
    // A third line is refused, and the client learns it at once through ServerError.
    control_.Write(kLineIdAnswer, 0);
    ASSERT_TRUE(main_.Send(LineRequest(0)));
    EXPECT_EQ(control_.WaitFor(
                  kServerError, [](uint32_t v) { return v != 0; }, 2000),
              2u);
    EXPECT_EQ(control_.Read(kLineIdAnswer), 0u);
    // Once the line that was never handshaken has ended, a new client (which clears ServerError
    // as it attaches) gets a line again, and the first line still serves.
    platform::SleepMs(1000);
    control_.Write(kServerError, 0);
    ASSERT_NO_FATAL_FAILURE(OpenCommandLine(other_));
    Bytes answer;
    ASSERT_TRUE(line_.Exchange(RequestMessage(0x9D10, {}, 0, 0), answer));
    EXPECT_EQ(U32At(answer, 7), 0u);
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

// A client that gives up after its line request (its wait for the line id ran out, or it could not
// open the line's mailslots) never makes its own mailslot of the line, or closes it again before
// its handshake. The server gives the line up well before the line's handshake wait (10 s) and
// idles out as if it had not been asked.
class AbandonedLineTest : public ServerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(AbandonedLineTest, LeavesTheServerFreeToIdleOut) {
    StartServer("");
    const uint32_t id = RequestLine(0);
    ASSERT_TRUE(Published(id));
    if (GetParam()) {
        RawLine line;
        ASSERT_TRUE(line.Connect(id, 0, 1, win9x_));
        platform::SleepMs(300);  // long enough for the server to see the client's mailslot
        line.Close();
    }
    EXPECT_EQ(control_.WaitFor(
                  kServerMailslotId, [](uint32_t v) { return v == kNotRunning; }, 2 * kWaitMs),
              kNotRunning);
}

INSTANTIATE_TEST_SUITE_P(Cases, AbandonedLineTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "MailslotClosedAgain" : "MailslotNeverMade";
                         });

}  // namespace
}  // namespace zv::server_test
