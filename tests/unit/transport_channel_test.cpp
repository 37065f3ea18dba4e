// The channel base: the generic open sequence, the version handshake on both
// lines, the security record's family rules and the control block helpers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/os_family.h"
#include "platform/shared_memory.h"
#include "platform/version.h"
#include "transport/channel.h"
#include "transport/control_block.h"
#include "transport/mailslot_control_channel.h"
#include "transport/mailslot_session_channel.h"
#include "transport/wire.h"
#include "zivodizu/codes.h"

namespace zv {
namespace {

using Bytes = std::vector<uint8_t>;

// A channel whose two lines are scripted: each receive hands back the next
// answer and result.
class FakeLineChannel : public CChannel {
  public:
    FakeLineChannel() : CChannel(kChannelKindMailslot) {}

    struct LineScript {
        // One element per send, holding a copy of the message, so its size is the number of
        // messages sent on that line.
        std::vector<Bytes> sent;
        Bytes answer;
        uint32_t sendResult = 0;
        uint32_t receiveResult = 0;
        // Sends and receives share this list, so one handshake leaves two entries, the send's
        // first.
        std::vector<uint32_t> timeouts;
    };

    Result SendCommandLine(const void* message, uint32_t* size, uint32_t timeout) override {
        return Send(command, message, size, timeout);
    }
    Result SendEventLine(const void* message, uint32_t* size, uint32_t timeout) override {
        return Send(event, message, size, timeout);
    }
    Result ReceiveCommandLineToStream(StreamTable*, uint32_t) override { return Result(1); }
    Result ReceiveCommandLine(void* buffer, uint32_t* size, uint32_t timeout) override {
        return Receive(command, buffer, size, timeout);
    }
    Result ReceiveEventLineToStream(StreamTable*, uint32_t) override { return Result(1); }
    Result ReceiveEventLine(void* buffer, uint32_t* size, uint32_t timeout) override {
        return Receive(event, buffer, size, timeout);
    }
    Result ShareCommandLine() override { return Result(1); }
    // Fills the identity with 1, 2, 3 and so on, wrapping at a byte: index 255 gives 0 and index
    // 256 gives 1. A shifted or truncated copy in the handshake message therefore shows.
    Result GetClientIdentity(uint8_t* out) override {
        for (uint32_t i = 0; i < kClientIdentitySize; ++i) {
            out[i] = static_cast<uint8_t>(i + 1);
        }
        return Result(0);
    }
    Result Reserved3() override { return Result(1); }
    // Records what Open passes before deciding the result. A connectResult of 1, the default, runs
    // the base body; other values are returned directly, so 0 stands for a successful connect.
    // Null ids are recorded as an empty optional, which lets a test tell them from a pair of
    // zeros.
    Result ConnectLines(const LinePair* ids, Remote remote) override {
        connected = ids != nullptr ? std::optional<LinePair>(*ids) : std::nullopt;
        connectRemote = remote;
        return connectResult == 1 ? CChannel::ConnectLines(ids, remote) : Result(connectResult);
    }
    // Counts the calls and then runs the base body, so a test can see whether a failed Open
    // cleaned up.
    Result DisconnectLines() override {
        ++disconnects;
        return CChannel::DisconnectLines();
    }

    // Gives the tests access to CreateNullDaclAttributes and, through HasSecurity, to whether
    // attributes are now held.
    Result CreateSecurity() { return CreateNullDaclAttributes(); }
    [[nodiscard]] bool HasSecurity() const { return static_cast<bool>(securityAttributes_); }

    LineScript command;
    LineScript event;
    uint32_t connectResult = 1;
    std::optional<LinePair> connected;
    std::optional<Remote> connectRemote;
    int disconnects = 0;

  private:
    // The message and timeout are recorded even when sendResult is a failure, so a test can see
    // attempts as well as successes.
    static Result Send(LineScript& line, const void* message, uint32_t* size, uint32_t timeout) {
        const auto* bytes = static_cast<const uint8_t*>(message);
        line.sent.emplace_back(bytes, bytes + *size);
        line.timeouts.push_back(timeout);
        return Result(line.sendResult);
    }
    // Hands over at most the caller's buffer size and stores the copied count in size. The data is
    // delivered whatever receiveResult says, which is needed to script a result that arrives
    // together with a complete answer.
    static Result Receive(LineScript& line, void* buffer, uint32_t* size, uint32_t timeout) {
        line.timeouts.push_back(timeout);
        const uint32_t n = static_cast<uint32_t>(line.answer.size()) < *size
                               ? static_cast<uint32_t>(line.answer.size())
                               : *size;
        // An empty answer may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (n != 0) {
            std::memcpy(buffer, line.answer.data(), n);
        }
        *size = n;
        return Result(line.receiveResult);
    }
};

// Builds a server answer with this layout: total size at 0, message type at 4, version at 5,
// identity from 9, status at 269, 273 bytes in all.
Bytes HandshakeAnswer(uint32_t version, uint32_t status) {
    Bytes answer(kHandshakeSize, 0);
    WireWriter writer(answer.data(), answer.size());
    writer.U32(kHandshakeSize);
    writer.U8(kMessageTypeHandshake);
    writer.U32(version);
    // Skips the 260 identity bytes that follow the 9-byte header, 9 + 260 = 269, and leaves them
    // zero.
    writer.Seek(269);
    writer.U32(status);
    return answer;
}

TEST(TransportHandshake, SendsTheClientMessageAndStoresTheServerVersion) {
    FakeLineChannel channel;
    channel.command.answer = HandshakeAnswer(0x01020304u, 0);
    ASSERT_EQ(channel.HandshakeCommandLine(Remote::kNo), VX_OK);
    EXPECT_EQ(channel.serverVersion(), 0x01020304u);

    ASSERT_EQ(channel.command.sent.size(), 1u);
    const Bytes& sent = channel.command.sent[0];
    ASSERT_EQ(sent.size(), kHandshakeSize);
    // Integers are little-endian: 0x11, 0x01, 0, 0 is 273, the size of the whole message. Then
    // come the type byte 3 and the client version 0x01000001.
    const uint8_t header[] = {0x11, 0x01, 0, 0, 3, 0x01, 0, 0, 0x01};
    EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 9), Bytes(std::begin(header), std::end(header)));
    for (uint32_t i = 0; i < kClientIdentitySize; ++i) {
        ASSERT_EQ(sent[9 + i], static_cast<uint8_t>(i + 1)) << i;
    }
    // The status field is part of the request too, and the client sends it as zero.
    EXPECT_EQ(Bytes(sent.begin() + 269, sent.end()), Bytes(4, 0));
    // The first entry is the send and the second the receive; both use the default timeout.
    EXPECT_EQ(channel.command.timeouts, (std::vector<uint32_t>{kDefaultTimeout, kDefaultTimeout}));
    EXPECT_TRUE(channel.event.sent.empty());
}

// The fake keeps separate scripts per line, so an answer set only on the event line proves that
// nothing went through the command line.
TEST(TransportHandshake, EventLineUsesTheEventLine) {
    FakeLineChannel channel;
    channel.event.answer = HandshakeAnswer(kClientVersion, 0);
    ASSERT_EQ(channel.HandshakeEventLine(Remote::kNo), VX_OK);
    EXPECT_EQ(channel.event.sent.size(), 1u);
    EXPECT_TRUE(channel.command.sent.empty());
    EXPECT_EQ(channel.serverVersion(), kClientVersion);
}

// Status 6 and version 0x01000000 both end as an incompatible server, while another nonzero status
// is a communication error. Failures differ by direction: a send result of 129 is turned into
// VX_ERR_COMMUNICATION, but a receive result such as 0x1234 reaches the caller unchanged.
// VX_CLOSED_AFTER_DATA still counts as success, because the answer has arrived.
TEST(TransportHandshake, AnswersAndFailures) {
    const struct {
        const char* what;
        Bytes answer;
        uint32_t sendResult;
        uint32_t receiveResult;
        uint32_t expected;
    } cases[] = {
        {"refused", HandshakeAnswer(kClientVersion, 6), 0, 0, ::VX_ERR_INCOMPATIBLE_SERVER},
        {"other status", HandshakeAnswer(kClientVersion, 3), 0, 0, ::VX_ERR_COMMUNICATION},
        {"old version", HandshakeAnswer(0x01000000u, 0), 0, 0, ::VX_ERR_INCOMPATIBLE_SERVER},
        {"short answer", Bytes{4, 0, 0, 0}, 0, 0, ::VX_ERR_INCOMPATIBLE_SERVER},
        {"closed after data", HandshakeAnswer(kClientVersion, 0), 0, ::VX_CLOSED_AFTER_DATA,
         ::VX_OK},
        {"receive timed out", HandshakeAnswer(kClientVersion, 0), 0, ::VX_ERR_TIMEOUT_OR_CLOSED,
         ::VX_ERR_TIMEOUT_OR_CLOSED},
        {"receive failure passes", HandshakeAnswer(kClientVersion, 0), 0, 0x1234, 0x1234},
        {"send failure", HandshakeAnswer(kClientVersion, 0), 129, 0, ::VX_ERR_COMMUNICATION},
    };
    for (const auto& c : cases) {
        FakeLineChannel channel;
        channel.command.answer = c.answer;
        channel.command.sendResult = c.sendResult;
        channel.command.receiveResult = c.receiveResult;
        EXPECT_EQ(channel.HandshakeCommandLine(Remote::kNo).value(), c.expected) << c.what;
        if (c.expected != ::VX_OK) {
            // The version is stored only once the answer is accepted; after a failure it still
            // reads 0xFFFFFFFF, even if the answer carried a good version.
            EXPECT_EQ(channel.serverVersion(), 0xFFFFFFFFu) << c.what;
        }
    }
}

// The name is checked first, so nothing has been connected and nothing needs disconnecting.
TEST(TransportOpen, NullNameGives96BeforeAnything) {
    FakeLineChannel channel;
    EXPECT_EQ(channel.Open(nullptr, nullptr, nullptr, Remote::kYes), VX_ERR_INVALID_ARGUMENT);
    EXPECT_FALSE(channel.connected.has_value());
    EXPECT_EQ(channel.disconnects, 0);
}

// connectResult keeps its default, so the base ConnectLines runs and gives 1. Open returns that
// value, disconnects once and sends no handshake.
TEST(TransportOpen, BaseConnectLinesFailsWith1AndCloses) {
    FakeLineChannel channel;
    const LinePair ids{11, 12};
    EXPECT_EQ(channel.Open(&ids, "SESSION", nullptr, Remote::kYes), Result(1u));
    EXPECT_EQ(channel.disconnects, 1);
    EXPECT_TRUE(channel.command.sent.empty());
}

TEST(TransportOpen, RemoteOpenConnectsAndHandshakesBothLines) {
    FakeLineChannel channel;
    channel.connectResult = 0;
    // The two lines answer with different versions, so the final value shows which handshake
    // stored last: 0x01000006 from the event line.
    channel.command.answer = HandshakeAnswer(0x01000005u, 0);
    channel.event.answer = HandshakeAnswer(0x01000006u, 0);
    const LinePair ids{21, 22};
    platform::SharedMemoryHandle control = nullptr;
    ASSERT_EQ(channel.Open(&ids, "SESSION", &control, Remote::kYes), VX_OK);
    // A remote open leaves the caller's control block handle null.
    EXPECT_EQ(control, nullptr);
    ASSERT_TRUE(channel.connected.has_value());
    EXPECT_EQ(channel.connected->command, 21u);
    EXPECT_EQ(channel.connected->event, 22u);
    EXPECT_EQ(channel.connectRemote, Remote::kYes);
    EXPECT_EQ(channel.name(), "SESSION");
    EXPECT_EQ(channel.command.sent.size(), 1u);
    EXPECT_EQ(channel.event.sent.size(), 1u);
    EXPECT_EQ(channel.serverVersion(), 0x01000006u);
    EXPECT_EQ(channel.disconnects, 0);
}

// The command handshake succeeds and the event one is refused, so Open must undo lines that are
// already connected. Its result is the handshake's error, not that of the disconnect.
TEST(TransportOpen, FailedEventHandshakeClosesAndNullIdsAreZero) {
    FakeLineChannel channel;
    channel.connectResult = 0;
    channel.command.answer = HandshakeAnswer(kClientVersion, 0);
    channel.event.answer = HandshakeAnswer(kClientVersion, 6);
    EXPECT_EQ(channel.Open(nullptr, "", nullptr, Remote::kYes), VX_ERR_INCOMPATIBLE_SERVER);
    // Open passes ConnectLines a pair of zeros in place of the null pointer, so an override sees a
    // valid pointer here.
    ASSERT_TRUE(channel.connected.has_value());
    EXPECT_EQ(channel.connected->command, 0u);
    EXPECT_EQ(channel.connected->event, 0u);
    EXPECT_EQ(channel.disconnects, 1);
}

TEST(TransportOpen, BaseBodies) {
    FakeLineChannel channel;
    EXPECT_EQ(channel.Reserved1(1, 2, 3), Result(1u));
    EXPECT_EQ(channel.Reserved2(), Result(1u));
    EXPECT_EQ(channel.Reserved4(0), Result(1u));
    EXPECT_EQ(channel.GetServerName(), "RAVUZE");
    // The base Close reports 1 even with nothing open, unlike the mailslot channels, which give
    // VX_OK in that state.
    EXPECT_EQ(channel.Close(), Result(1u));
    EXPECT_EQ(channel.defaultTimeout(), 60000u);
}

TEST(TransportMailslotChannels, OverridesOfTheControlAndSessionChannels) {
    CMailslotControlChannel control;
    CMailslotSessionChannel session;
    EXPECT_EQ(control.kind(), kChannelKindMailslot);
    EXPECT_EQ(session.kind(), kChannelKindMailslot);
    EXPECT_EQ(control.GetServerName(), "REZORUZO");
    EXPECT_EQ(session.GetServerName(), "RAVUZE");
    // The control channel answers the event line calls with success although no line is connected,
    // so the generic open sequence can run them unchanged.
    EXPECT_EQ(control.HandshakeEventLine(Remote::kNo), VX_OK);
    uint32_t id = 55;
    EXPECT_EQ(control.RequestEventLineId("VXSDK_COM_MAIN", &id, nullptr, 0), VX_OK);
    // The id is overwritten with 0, not left at 55.
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(control.ConnectEventLine(9), VX_OK);
    EXPECT_EQ(control.DisconnectEventLine(), VX_OK);
    EXPECT_EQ(control.Reserved3(), Result(1u));
    // Nothing open: closing succeeds.
    EXPECT_EQ(control.Close(), VX_OK);
    EXPECT_EQ(session.Close(), VX_OK);
    // Remote opens need a name.
    EXPECT_EQ(control.Open(nullptr, nullptr, nullptr, Remote::kYes), VX_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(session.Open(nullptr, nullptr, nullptr, Remote::kYes), VX_ERR_INVALID_ARGUMENT);
    // The session channel reports the ids it was opened with, without a launch.
    LinePair reported{1, 2};
    platform::SharedMemoryHandle block = nullptr;
    // The pair starts as 1 and 2 to show that it is overwritten; this session was never opened, so
    // its own ids are zero.
    EXPECT_EQ(session.EnsureServer(&reported, "x", &block, kDefaultTimeout), VX_OK);
    EXPECT_EQ(reported.command, 0u);
    EXPECT_EQ(reported.event, 0u);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(control.EnsureServer(nullptr, "x", &block, kDefaultTimeout), VX_ERR_COMMUNICATION);
    uint8_t identity[kClientIdentitySize];
    EXPECT_EQ(session.GetClientIdentity(nullptr), VX_ERR_INVALID_ARGUMENT);
    // Without a name or a line id the identity is still delivered, as all zeros.
    ASSERT_EQ(session.GetClientIdentity(identity), VX_OK);
    EXPECT_EQ(Bytes(identity, identity + kClientIdentitySize), Bytes(kClientIdentitySize, 0));
}

// A session channel whose name and line ids the test sets as an Open would.
class IdentityProbe : public CMailslotSessionChannel {
  public:
    void Set(const std::string& name, uint32_t command) {
        name_ = name;
        ids_.command = command;
    }
};

// The identity is 260 bytes: the name from offset 0, padded with zeros to 256, then the command
// line id as 4 little-endian bytes. For 0x01020304 those are 04 03 02 01.
TEST(TransportMailslotChannels, ClientIdentityIsBuiltOnceFromNameAndCommandLine) {
    IdentityProbe channel;
    channel.Set("CAMERA", 0x01020304u);
    uint8_t first[kClientIdentitySize];
    ASSERT_EQ(channel.GetClientIdentity(first), VX_OK);
    Bytes expected(kClientIdentitySize, 0);
    std::memcpy(expected.data(), "CAMERA", 6);
    const uint8_t id[] = {0x04, 0x03, 0x02, 0x01};
    std::memcpy(expected.data() + 256, id, 4);
    EXPECT_EQ(Bytes(first, first + kClientIdentitySize), expected);

    // Kept while its line id is set.
    channel.Set("OTHER", 9);
    uint8_t second[kClientIdentitySize];
    ASSERT_EQ(channel.GetClientIdentity(second), VX_OK);
    // Neither the new name OTHER nor the id 9 appears: the second call returns the stored bytes of
    // the first.
    EXPECT_EQ(Bytes(second, second + kClientIdentitySize), expected);

    // An empty name: only the line id.
    IdentityProbe unnamed;
    unnamed.Set("", 7);
    ASSERT_EQ(unnamed.GetClientIdentity(second), VX_OK);
    Bytes empty(kClientIdentitySize, 0);
    empty[256] = 7;
    EXPECT_EQ(Bytes(second, second + kClientIdentitySize), empty);

    // A name that does not fit its 256-byte field is refused.
    IdentityProbe longName;
    // 256 characters are exactly the width of the field, and that is already too long.
    longName.Set(std::string(256, 'N'), 1);
    EXPECT_EQ(longName.GetClientIdentity(second), VX_ERR_COMMUNICATION);
}

class TransportSecurity : public testing::Test {
  protected:
    // The version set for testing lives outside the fixture, so it is removed after each test;
    // otherwise later tests in the same process would run with it.
    void TearDown() override {
        platform::ClearOsVersionForTesting();
        platform::ForgetOsFamilyForTesting();
    }
    // The remembered family has to be dropped after the version changes, or the next question
    // about the family could be answered from the previous version.
    static void UseVersion(std::optional<platform::OsVersion> version) {
        platform::SetOsVersionForTesting(version);
        platform::ForgetOsFamilyForTesting();
    }
};

// Three outcomes, told apart by result and held attributes together: version 6.1 of the NT family
// fails and holds none, the 9x family succeeds without any, and NT 5.1 succeeds and holds them.
TEST_F(TransportSecurity, FollowsTheWindowsFamily) {
    {
        UseVersion(platform::OsVersion{platform::kPlatformWindowsNt, 6, 1, 0});
        FakeLineChannel channel;
        EXPECT_EQ(channel.CreateSecurity(), VX_ERR_COMMUNICATION);
        EXPECT_FALSE(channel.HasSecurity());
    }
    {
        UseVersion(platform::OsVersion{platform::kPlatformWindows9x, 4, 10, 0});
        FakeLineChannel channel;
        EXPECT_EQ(channel.CreateSecurity(), VX_OK);
        EXPECT_FALSE(channel.HasSecurity());
    }
    {
        UseVersion(platform::OsVersion{platform::kPlatformWindowsNt, 5, 1, 0});
        FakeLineChannel channel;
        EXPECT_EQ(channel.CreateSecurity(), VX_OK);
        EXPECT_TRUE(channel.HasSecurity());
        // A second call with attributes already held succeeds and leaves the channel holding them.
        EXPECT_EQ(channel.CreateSecurity(), VX_OK);
        EXPECT_TRUE(channel.HasSecurity());
    }
}

// The sink is a plain function pointer and cannot carry a fixture, so the captured text is kept at
// namespace scope and SetUp has to empty it.
std::vector<std::string> traced;
void RecordTrace(const char* text) {
    traced.emplace_back(text);
}

class TransportControlBlock : public testing::Test {
  protected:
    void SetUp() override {
        traced.clear();
        SetTraceSinkForTesting(RecordTrace);
        // A random part in the name keeps test processes running side by side from opening each
        // other's block, since named shared memory is visible between processes.
        std::random_device random;
        name_ = "transport_unit_" + std::to_string(random()) + "_MAP_FL";
    }
    void TearDown() override { SetTraceSinkForTesting(nullptr); }
    std::string name_;
};

TEST_F(TransportControlBlock, SlotsReadBackByHandleAndByName) {
    platform::SharedMemoryHandle raw = nullptr;
    // Starts as true so that the check for false proves the call wrote it.
    bool existed = true;
    ASSERT_EQ(platform::CreateSharedMemory(name_, kControlBlockSize, &raw, &existed),
              platform::kOk);
    // Stays open for the whole test: the named block exists only while a handle to it does, and
    // the calls by name below depend on it.
    const platform::SharedMemory block(raw);
    EXPECT_FALSE(existed);
    for (uint32_t slot = 0; slot < kControlSlotCount; ++slot) {
        // Starts at 1, so the 0 must have been read from the new block.
        uint32_t value = 1;
        ASSERT_EQ(ReadFileMap(block.Get(), name_, slot, &value), VX_OK);
        EXPECT_EQ(value, 0u);
    }
    // Writes and reads are crossed: one slot is written by handle and read by name, the other the
    // reverse. With a handle given the name may be empty; with a null handle the block is found by
    // its name.
    ASSERT_EQ(WriteFileMap(block.Get(), "", kSlotServerMailslotId, 0xFFFFFFFFu), VX_OK);
    ASSERT_EQ(WriteFileMap(nullptr, name_, kSlotLineIdAnswer, 0x12345678u), VX_OK);
    uint32_t value = 0;
    ASSERT_EQ(ReadFileMap(nullptr, name_, kSlotServerMailslotId, &value), VX_OK);
    EXPECT_EQ(value, 0xFFFFFFFFu);
    ASSERT_EQ(ReadFileMap(block.Get(), "", kSlotLineIdAnswer, &value), VX_OK);
    EXPECT_EQ(value, 0x12345678u);
    EXPECT_TRUE(traced.empty());
}

TEST_F(TransportControlBlock, SlotOutsideTheBlockGives2) {
    platform::SharedMemoryHandle raw = nullptr;
    ASSERT_EQ(platform::CreateSharedMemory(name_, kControlBlockSize, &raw), platform::kOk);
    const platform::SharedMemory block(raw);
    uint32_t value = 77;
    // Slot 5 is past the end of the block. The read gives 2 and leaves the caller's value at 77.
    EXPECT_EQ(ReadFileMap(block.Get(), name_, 5, &value), Result(2u));
    EXPECT_EQ(value, 77u);
    EXPECT_EQ(traced, (std::vector<std::string>{"ReadFileMap err3\n"}));
    EXPECT_EQ(WriteFileMap(block.Get(), name_, 5, 1), Result(2u));
    // The largest index checks the range test itself: multiplied by a 4-byte slot size in 32 bits
    // it would wrap around to 0xFFFFFFFC.
    EXPECT_EQ(WriteFileMap(nullptr, name_, 0xFFFFFFFFu, 1), Result(2u));
    // Only the read left a trace; the two refused writes report through their result alone.
    EXPECT_EQ(traced.size(), 1u);
}

// No block was created under this name, so opening it by name fails. The trace text differs from
// the one for a bad slot, although both cases return 2.
TEST_F(TransportControlBlock, MissingBlockGives2) {
    uint32_t value = 0;
    EXPECT_EQ(ReadFileMap(nullptr, name_, 0, &value), Result(2u));
    EXPECT_EQ(traced, (std::vector<std::string>{"ReadFileMap err1 2\n"}));
    EXPECT_EQ(WriteFileMap(nullptr, name_, 0, 1), Result(2u));
}

}  // namespace
}  // namespace zv
