// Opening socket channels against a peer on loopback: the name rule, where the lines connect,
// the handshake over TCP, and the wait for the port that a locally started server publishes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/shared_memory.h"
#include "platform/socket.h"
#include "platform/time.h"
#include "sockets_peer.h"
#include "transport/control_block.h"
#include "transport/install.h"
#include "transport/named_mutex.h"
#include "transport/socket_control_channel.h"
#include "transport/socket_session_channel.h"
#include "transport/wire.h"
#include "zivodizu/codes.h"

namespace zv {
namespace {

using test::Bytes;

// The server's side of one handshake: the client's message, and the answer sent back.
Bytes AnswerHandshake(platform::SocketHandle socket, uint32_t version, uint32_t status) {
    // The whole hello is read before anything is sent back. A connection that ends or stalls early
    // gives a shorter vector, which then fails the caller's comparison with ExpectedHello.
    Bytes hello = test::ReceiveUpTo(socket, kHandshakeSize);
    Bytes answer(kHandshakeSize, 0);
    WireWriter writer(answer.data(), answer.size());
    writer.U32(kHandshakeSize);
    writer.U8(kMessageTypeHandshake);
    writer.U32(version);
    // The three fields before this take 4 + 1 + 4 = 9 bytes. Bytes 9 to 268 keep the zeros of the
    // fill, and the status lands in bytes 269 to 272.
    writer.Seek(269);
    writer.U32(status);
    EXPECT_TRUE(test::SendAll(socket, answer));
    return hello;
}

// The handshake the client sends, with the identity of a connection from `from`.
Bytes ExpectedHello(const platform::Ipv4Endpoint& from) {
    // The buffer starts as zeros and the test compares it whole, so the padding behind the name
    // and after the port must be zero in the client's message too.
    Bytes hello(kHandshakeSize, 0);
    WireWriter writer(hello.data(), hello.size());
    writer.U32(kHandshakeSize);
    writer.U8(kMessageTypeHandshake);
    writer.U32(kClientVersion);
    const std::string name =
        std::to_string(from.address[0]) + "." + std::to_string(from.address[1]) + "." +
        std::to_string(from.address[2]) + "." + std::to_string(from.address[3]);
    writer.Bytes(name.data(), name.size());
    // The port has a fixed place behind the full width of the name field, which begins at offset
    // 9, however short the name is.
    writer.Seek(9 + kClientIdentityNameSize);
    writer.U32(from.port);
    return hello;
}

// Member order matters here: library_ is built before peer_ creates its listener and destroyed
// after that listener is closed, so no socket call falls outside the library's lifetime.
class SocketsOpen : public testing::Test {
  protected:
    test::SocketLibraryScope library_;
    test::TestPeer peer_;
};

TEST_F(SocketsOpen, SessionChannelConnectsBothLinesToTheCommandPortAndHandshakes) {
    CSocketSessionChannel channel;
    channel.SetDefaultTimeoutForTesting(test::kPeerWaitMs);
    // The event entry is one above the port the peer listens on. Accepting two connections on
    // peer_ therefore shows that the event line also dials the command port, while ids() must
    // still report the value given here.
    const LinePair ids{peer_.port(), static_cast<uint32_t>(peer_.port() + 1)};
    Result opened(1);
    // Open waits for the handshake answers, so it runs on its own thread while this one plays the
    // server. The result is read only after the join, which also orders the write to opened before
    // the read.
    std::thread opener([&] { opened = channel.Open(&ids, "127.0.0.1", nullptr, Remote::kYes); });

    platform::Ipv4Endpoint commandFrom;
    platform::Ipv4Endpoint eventFrom;
    platform::Socket command = peer_.Accept(&commandFrom);
    platform::Socket event = peer_.Accept(&eventFrom);
    ASSERT_TRUE(command && event);
    // The first connection accepted is taken as the command line. Each line is answered with a
    // different version so that the test can tell which answer the channel keeps.
    const Bytes commandHello = AnswerHandshake(command.Get(), 0x01000002u, 0);
    const Bytes eventHello = AnswerHandshake(event.Get(), 0x01000003u, 0);
    opener.join();
    ASSERT_EQ(opened, VX_OK);
    // The event line's answer is the one that stays, replacing the 0x01000002 received on the
    // command line.
    EXPECT_EQ(channel.serverVersion(), 0x01000003u);
    // Both lines name the command connection, the identity of this open.
    EXPECT_EQ(commandHello, ExpectedHello(commandFrom));
    EXPECT_EQ(eventHello, ExpectedHello(commandFrom));
    // Two different source ports prove that there are two connections, which gives the comparison
    // of eventHello with the command endpoint its meaning.
    EXPECT_NE(commandFrom.port, eventFrom.port);
    EXPECT_EQ(channel.ids().command, ids.command);
    EXPECT_EQ(channel.ids().event, ids.event);

    // A request goes out on the command connection, an event comes in on the event connection.
    const Bytes request = test::Message(47, 1);
    // The size is passed by pointer and used both ways: here it is the 47 bytes to send, and for
    // the receive below it goes in as the room of 273 and comes back as the length of the message,
    // 13.
    uint32_t size = 47;
    ASSERT_EQ(channel.SendCommandLine(request.data(), &size, kDefaultTimeout), VX_OK);
    EXPECT_EQ(test::ReceiveUpTo(command.Get(), 47), request);
    const Bytes eventMessage = test::Message(13, 2);
    ASSERT_TRUE(test::SendAll(event.Get(), eventMessage));
    Bytes received(273, 0);
    size = 273;
    ASSERT_EQ(channel.ReceiveEventLine(received.data(), &size, kDefaultTimeout), VX_OK);
    received.resize(size);
    EXPECT_EQ(received, eventMessage);

    EXPECT_EQ(channel.Close(), VX_OK);
    EXPECT_TRUE(test::ClosedByChannel(command.Get()));
    EXPECT_TRUE(test::ClosedByChannel(event.Get()));
    // With both accepted connections accounted for, an empty queue shows that the open made no
    // third one.
    EXPECT_FALSE(peer_.HasPendingConnection(0));
}

TEST_F(SocketsOpen, ControlChannelHasNoEventLine) {
    CSocketControlChannel channel;
    channel.SetDefaultTimeoutForTesting(test::kPeerWaitMs);
    // The event entry is 0, and only one connection is accepted in this test.
    const LinePair ids{peer_.port(), 0};
    platform::SharedMemoryHandle control = nullptr;
    Result opened(1);
    std::thread opener([&] { opened = channel.Open(&ids, "127.0.0.1", &control, Remote::kYes); });
    platform::Ipv4Endpoint from;
    platform::Socket command = peer_.Accept(&from);
    ASSERT_TRUE(command);
    EXPECT_EQ(AnswerHandshake(command.Get(), kClientVersion, 0), ExpectedHello(from));
    opener.join();
    ASSERT_EQ(opened, VX_OK);
    // A remote open hands out no control block, so the pointer is still null after success.
    EXPECT_EQ(control, nullptr);
    // The wait of 100 ms gives a late second connection time to show up; a check with 0 could pass
    // before it arrived.
    EXPECT_FALSE(peer_.HasPendingConnection(100));
    uint32_t size = 13;
    const Bytes reply = test::Message(13);
    // With no event line to carry it, the send must fail even though the channel is open and its
    // command line works.
    EXPECT_EQ(channel.SendEventLine(reply.data(), &size, 100), VX_ERR_COMMUNICATION);
    EXPECT_EQ(channel.Close(), VX_OK);
    EXPECT_TRUE(test::ClosedByChannel(command.Get()));
}

TEST_F(SocketsOpen, RefusedHandshakeClosesTheLines) {
    CSocketSessionChannel channel;
    channel.SetDefaultTimeoutForTesting(test::kPeerWaitMs);
    const LinePair ids{peer_.port(), 0};
    Result opened;
    std::thread opener([&] { opened = channel.Open(&ids, "127.0.0.1", nullptr, Remote::kYes); });
    platform::Socket command = peer_.Accept();
    // Both connections are accepted before any answer goes out, so Open has to connect both lines
    // before it waits for the first handshake to finish.
    platform::Socket event = peer_.Accept();
    ASSERT_TRUE(command && event);
    (void)AnswerHandshake(command.Get(), kClientVersion, 6);
    // Only the command line was answered, with status 6. Open must turn that into its result
    // without needing an answer on the event line, and must close that line as well.
    opener.join();
    EXPECT_EQ(opened, VX_ERR_INCOMPATIBLE_SERVER);
    EXPECT_TRUE(test::ClosedByChannel(command.Get()));
    EXPECT_TRUE(test::ClosedByChannel(event.Get()));
}

TEST_F(SocketsOpen, RemoteNamesThatAreNotANumericAddress) {
    // Only a null name counts as a bad argument. The others fail as communication errors: a host
    // name is not looked up on a remote open, a port suffix is not accepted, and 256 does not fit
    // an address byte.
    const struct {
        const char* name;
        uint32_t expected;
    } cases[] = {
        {nullptr, ::VX_ERR_INVALID_ARGUMENT},     {"localhost", ::VX_ERR_COMMUNICATION},
        {"127.0.0.1:80", ::VX_ERR_COMMUNICATION}, {"", ::VX_ERR_COMMUNICATION},
        {"256.0.0.1", ::VX_ERR_COMMUNICATION},
    };
    for (const auto& c : cases) {
        // Building a std::string from a null pointer is undefined, so the null case gets a
        // printable label.
        const std::string what = c.name != nullptr ? c.name : "(null)";
        CSocketSessionChannel session;
        CSocketControlChannel control;
        const LinePair ids{peer_.port(), 0};
        EXPECT_EQ(session.Open(&ids, c.name, nullptr, Remote::kYes).value(), c.expected) << what;
        platform::SharedMemoryHandle block = nullptr;
        EXPECT_EQ(control.Open(&ids, c.name, &block, Remote::kYes).value(), c.expected) << what;
        EXPECT_EQ(block, nullptr) << what;
        // Nothing was connected.
        EXPECT_FALSE(peer_.HasPendingConnection(0)) << what;
    }
}

TEST_F(SocketsOpen, RefusedConnectGives2) {
    const LinePair ids{peer_.port(), 0};
    // The port number stays known after the listener is closed, so the connect goes to a port
    // where nothing listens any more.
    peer_.Stop();
    CSocketSessionChannel channel;
    channel.SetDefaultTimeoutForTesting(test::kPeerWaitMs);
    EXPECT_EQ(channel.Open(&ids, "127.0.0.1", nullptr, Remote::kYes), VX_ERR_COMMUNICATION);
    // Closing after a failed open still succeeds.
    EXPECT_EQ(channel.Close(), VX_OK);
}

// Connects as a local open does, without the handshakes.
class LocalLines : public CSocketSessionChannel {
  public:
    // ConnectLines takes no host name, so the test sets the inherited name_ directly.
    void Name(const std::string& name) { name_ = name; }
};

TEST_F(SocketsOpen, LocalConnectUsesTheFirstAddressOfTheHostName) {
    std::string host;
    platform::Ipv4Endpoint first;
    // The expected address comes from the same kind of lookup of the computer's own name. Where
    // that gives nothing, there is nothing to compare with and the test is skipped.
    if (platform::GetOwnHostName(host) != platform::kOk ||
        platform::LookUpHostAddress(host.c_str(), &first) != platform::kOk) {
        GTEST_SKIP() << "this computer's host name has no address";
    }
    // The listener takes all local addresses, because the address the host name leads to need not
    // be loopback.
    test::TestPeer any(platform::Ipv4Endpoint{{0, 0, 0, 0}, 0});
    LocalLines channel;
    channel.SetDefaultTimeoutForTesting(test::kPeerWaitMs);
    channel.Name("ignored.name");
    // A bit above the low 16 is set on purpose: for port 6123 (0x17EB) the entry is 0x117EB, and
    // the connect must still reach 6123.
    const LinePair ids{0x10000u | any.port(), 0};
    ASSERT_EQ(channel.ConnectLines(&ids, Remote::kNo), VX_OK);
    platform::Socket command = any.Accept();
    platform::Socket event = any.Accept();
    ASSERT_TRUE(command && event);
    platform::Ipv4Endpoint local;
    // The local end of an accepted connection is the address the client dialled, which shows which
    // address the channel chose.
    ASSERT_EQ(platform::GetLocalEndpoint(command.Get(), &local), platform::kOk);
    EXPECT_EQ(Bytes(local.address, local.address + 4), Bytes(first.address, first.address + 4));
    EXPECT_EQ(channel.Close(), VX_OK);
}

TEST_F(SocketsOpen, ChannelBodies) {
    CSocketSessionChannel session;
    CSocketControlChannel control;
    EXPECT_EQ(session.kind(), kChannelKindSocket);
    EXPECT_EQ(control.kind(), kChannelKindSocket);
    EXPECT_EQ(session.GetServerName(), "RAVUZE");
    EXPECT_EQ(control.GetServerName(), "REZORUZO");
    EXPECT_EQ(session.Reserved3(), VX_OK);
    // The control channel's event-line steps succeed without a connection, so code that runs the
    // steps for both lines need not treat this channel specially.
    EXPECT_EQ(control.HandshakeEventLine(Remote::kYes), VX_OK);
    EXPECT_EQ(control.ConnectEventLine(platform::Ipv4Endpoint{}), VX_OK);
    EXPECT_EQ(control.DisconnectEventLine(), VX_OK);
    EXPECT_EQ(session.IsNetworkControlBlock(nullptr), 1u);
    EXPECT_EQ(control.IsNetworkControlBlock(nullptr), 0u);
    // Without a connection the identity is all zero.
    uint8_t identity[kClientIdentitySize];
    // The 0xAA fill makes sure that the zeros compared below were written by the call.
    std::memset(identity, 0xAA, sizeof identity);
    EXPECT_EQ(session.GetClientIdentity(nullptr), VX_ERR_INVALID_ARGUMENT);
    ASSERT_EQ(session.GetClientIdentity(identity), VX_OK);
    EXPECT_EQ(Bytes(identity, identity + kClientIdentitySize), Bytes(kClientIdentitySize, 0));
    // The session channel reports the ports it was opened with and launches nothing.
    LinePair reported{1, 2};
    platform::SharedMemoryHandle block = nullptr;
    EXPECT_EQ(session.EnsureServer(&reported, "x", &block, kDefaultTimeout), VX_OK);
    EXPECT_EQ(reported.command, 0u);
    EXPECT_EQ(reported.event, 0u);
    EXPECT_EQ(block, nullptr);
    // Null ids give a communication error here, not the invalid-argument result that a null
    // identity buffer gives above.
    EXPECT_EQ(session.EnsureServer(nullptr, "x", &block, kDefaultTimeout), VX_ERR_COMMUNICATION);
    EXPECT_EQ(control.EnsureServer(nullptr, "x", &block, kDefaultTimeout), VX_ERR_COMMUNICATION);
}

// A socket channel that takes any control block, as the base class does.
class AnyBlockChannel : public CSocketChannel {};

// The control block of a launch whose server the test plays: the block exists and names no
// stopped server, so the launch starts nothing.
class SocketsLaunch : public testing::Test {
  protected:
    void SetUp() override { Fresh(); }
    // The publisher thread uses name_ and block_, so it must have ended before the fixture goes
    // away. The joinable check lets this run when no thread was started, and more than once.
    void TearDown() override {
        if (publisher_.joinable()) {
            publisher_.join();
        }
    }

    // A new block under a name of its own.
    void Fresh() {
        // Joining first keeps the old thread from writing into a block that is being replaced. It
        // also leaves publisher_ free for a new thread, since assigning over a running std::thread
        // ends the program.
        TearDown();
        block_.Reset();
        std::random_device random;
        name_ = "sockets_unit_" + std::to_string(random()) + std::to_string(random() % 100000);
        platform::SharedMemoryHandle raw = nullptr;
        ASSERT_EQ(platform::CreateSharedMemory(GetControlBlockName(name_), kControlBlockSize, &raw),
                  platform::kOk);
        block_.Reset(raw);
    }

    // Writes value into slot after delayMs, under the control mutex, as the server does.
    void Publish(uint32_t slot, uint32_t value, uint32_t delayMs) {
        // The arguments are captured by value because Publish returns while the thread still
        // sleeps; the fixture itself outlives the thread through the join in TearDown.
        publisher_ = std::thread([this, slot, value, delayMs] {
            platform::SleepMs(delayMs);
            CNamedMutex mutex;
            ASSERT_TRUE(mutex.Open(GetControlMutexName(name_)));
            ASSERT_TRUE(mutex.Wait(test::kPeerWaitMs));
            EXPECT_EQ(WriteFileMap(block_.Get(), "", slot, value), VX_OK);
            mutex.Release();
        });
    }

    std::string name_;
    platform::SharedMemory block_;
    std::thread publisher_;
};

TEST_F(SocketsLaunch, WaitsForThePortOfANetworkBlock) {
    struct Case {
        const char* what;
        bool control;      // the control channel, else one that takes any block
        uint32_t creator;  // CreatorKind of the block
        uint32_t slot;     // what the server publishes, and when
        uint32_t value;
        uint32_t delayMs;
        uint32_t timeout;
        uint32_t expected;
    };
    // A published value of 0 does not count as a port, so the last row runs into its 100 ms limit.
    // In the error row the value in the error slot, 0x1234, becomes the result itself.
    const Case cases[] = {
        {"port published 300 ms after start", true, 0, kSlotServerPort, 6123, 300, 5000, ::VX_OK},
        {"block of a local client refused", true, 1, kSlotServerPort, 5000, 0, 5000,
         ::VX_ERR_COMMUNICATION},
        {"base channel takes any block", false, 1, kSlotServerPort, 5000, 0, 5000, ::VX_OK},
        {"server error during the wait", true, 0, kSlotServerError, 0x1234, 50, 5000, 0x1234},
        {"no port within the time-out", true, 0, kSlotServerPort, 0, 0, 100,
         ::VX_ERR_COMMUNICATION},
    };
    for (const Case& c : cases) {
        Fresh();
        // The creator kind is stored before the publisher starts, so it is already in place when
        // EnsureServer looks at the block.
        ASSERT_EQ(WriteFileMap(block_.Get(), "", kSlotCreatorKind, c.creator), VX_OK);
        CSocketControlChannel control;
        AnyBlockChannel any;
        CSocketChannel& channel = c.control ? static_cast<CSocketChannel&>(control) : any;
        const uint32_t start = platform::TickCount();
        Publish(c.slot, c.value, c.delayMs);
        // 7 and 8 are markers: success must replace both with the published port, and failure must
        // leave both as they are.
        LinePair ids{7, 8};
        platform::SharedMemoryHandle handed = nullptr;
        EXPECT_EQ(channel.EnsureServer(&ids, name_.c_str(), &handed, c.timeout).value(), c.expected)
            << c.what;
        const uint32_t elapsed = platform::TickCount() - start;
        // This takes ownership of the handed-out block, so it is released at the end of each
        // round, whatever the expectations below find.
        const platform::SharedMemory held(handed);
        if (c.expected == ::VX_OK) {
            EXPECT_EQ(ids.command, c.value) << c.what;
            EXPECT_EQ(ids.event, c.value) << c.what;
            EXPECT_NE(handed, nullptr) << c.what;
            // The 10 ms allow for a coarse tick counter: with a delay of 300, an elapsed time of
            // 290 still passes. A shorter one would mean success before the port was published.
            EXPECT_GE(elapsed + 10, c.delayMs) << c.what;
        } else {
            EXPECT_EQ(ids.command, 7u) << c.what;
            EXPECT_EQ(ids.event, 8u) << c.what;
            EXPECT_EQ(handed, nullptr) << c.what;
        }
    }
}

}  // namespace
}  // namespace zv
