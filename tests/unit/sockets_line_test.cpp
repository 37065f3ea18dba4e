// The socket channel's lines against a peer on loopback: how a message is framed by its length,
// what a receive makes of a peer that closes or a buffer that is too small, time-outs, and a line
// closed while its reader waits.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/socket.h"
#include "platform/time.h"
#include "sockets_peer.h"
#include "transport/socket_session_channel.h"
#include "zivodizu/codes.h"

namespace zv {
namespace {

using test::Bytes;
using test::Message;
using test::RecordingStream;

// A session channel connected straight to the peer, without the handshakes of Open.
class LineChannel : public CSocketSessionChannel {
  public:
    // Writes the inherited name_ directly. SetUp does this before the first ConnectLines, which is
    // handed port numbers but no host.
    void Name(const std::string& name) { name_ = name; }
};

// Which receive a case runs: into a buffer, or into a stream.
enum class Into { kBuffer, kStream };

// Goes into the failure text, because most tests run both kinds of receive in one loop and a bare
// line number would not tell which round failed.
const char* Describe(Into into) {
    return into == Into::kBuffer ? "buffer" : "stream";
}

// Each test starts with channel_ connected to peer_ by two connections. A test plays the peer by
// sending, reading or closing on command_ and event_, then checks what the channel's line methods
// return. Tests that close a line call Reconnect at the start of each round, so no round inherits
// a dead connection or unread bytes.
class SocketsLine : public testing::Test {
  protected:
    void SetUp() override {
        channel_.SetDefaultTimeoutForTesting(test::kPeerWaitMs);
        channel_.Name("127.0.0.1");
        Reconnect();
    }

    // Connects both lines afresh (the peer's ends of the old ones are dropped).
    void Reconnect() {
        // On the first call, from SetUp, the channel has no lines yet, so Close has to give VX_OK
        // with nothing open as well.
        ASSERT_EQ(channel_.Close(), VX_OK);
        command_.Reset();
        event_.Reset();
        const LinePair ids{peer_.port(), 0};
        ASSERT_EQ(channel_.ConnectLines(&ids, Remote::kYes), VX_OK);
        // The accept order matters: the first connection is taken as the command line and the
        // second as the event line. Both come in on the peer's one port and wait in the listening
        // socket's queue until they are accepted here.
        command_ = peer_.Accept();
        event_ = peer_.Accept();
        ASSERT_TRUE(command_);
        ASSERT_TRUE(event_);
    }

    // One receive on the command line: the result, and what arrived in buffer or stream.
    struct Received {
        Result result;
        uint32_t size = 0;
        Bytes bytes;
        RecordingStream stream;
    };
    // For a buffer, size goes in as the capacity and comes back as the message's length, which can
    // exceed the capacity: a 300-byte message in a 273-byte buffer gives 300. bytes keeps its full
    // capacity, zero-filled past the data, so callers cut it to size before comparing. For a
    // stream, capacity plays no part and size is counted from the bytes the stream recorded.
    Received Receive(Into into, uint32_t capacity, uint32_t timeout = test::kPeerWaitMs) {
        Received out;
        if (into == Into::kBuffer) {
            out.bytes.assign(capacity, 0);
            out.size = capacity;
            out.result = channel_.ReceiveCommandLine(out.bytes.data(), &out.size, timeout);
        } else {
            StreamTable table = out.stream.Table();
            out.result = channel_.ReceiveCommandLineToStream(&table, timeout);
            out.bytes = out.stream.data;
            out.size = static_cast<uint32_t>(out.bytes.size());
        }
        return out;
    }

    // Declared first, so it is constructed before the peer, the channel and the sockets and
    // destroyed after them; their destructors still run within its scope.
    test::SocketLibraryScope library_;
    test::TestPeer peer_;
    LineChannel channel_;
    platform::Socket command_;
    platform::Socket event_;
};

// Two bytes are less than the length field, so the first read cannot yet know how long the message
// is. The length counts the whole message including the field itself: 40 bytes sent come back as
// size 40.
TEST_F(SocketsLine, LengthArrivingInTwoPiecesCompletesTheMessage) {
    for (const Into into : {Into::kBuffer, Into::kStream}) {
        const Bytes message = Message(40, 7);
        std::thread sender([&] {
            EXPECT_TRUE(test::SendAll(command_.Get(), message.data(), 2));
            // The pause keeps the two pieces from arriving together, which would let one read see
            // the whole length.
            platform::SleepMs(30);
            EXPECT_TRUE(test::SendAll(command_.Get(), message.data() + 2, message.size() - 2));
        });
        Received got = Receive(into, 273);
        sender.join();
        EXPECT_EQ(got.result, VX_OK) << Describe(into);
        EXPECT_EQ(got.size, 40u) << Describe(into);
        got.bytes.resize(got.size);
        EXPECT_EQ(got.bytes, message) << Describe(into);
    }
}

TEST_F(SocketsLine, ConsecutiveMessagesAreToldApartByTheirLengths) {
    for (const Into into : {Into::kBuffer, Into::kStream}) {
        const Bytes first = Message(47, 1);
        const Bytes second = Message(300, 2);
        Bytes both = first;
        both.insert(both.end(), second.begin(), second.end());
        // Both messages go out as one run of 347 bytes. The receives below allow 400, so one that
        // took whatever fitted would swallow both; only the length stops the first at 47.
        ASSERT_TRUE(test::SendAll(command_.Get(), both));
        for (const Bytes* expected : {&first, &second}) {
            Received got = Receive(into, 400);
            EXPECT_EQ(got.result, VX_OK) << Describe(into);
            ASSERT_EQ(got.size, expected->size()) << Describe(into);
            got.bytes.resize(got.size);
            EXPECT_EQ(got.bytes, *expected) << Describe(into);
        }
    }
}

TEST_F(SocketsLine, MessageLongerThanTheBufferIsReadThroughAndGives2) {
    // A buffer that holds part of the message, and one too small for even its length.
    for (const uint32_t capacity : {273u, 2u}) {
        const Bytes longer = Message(300, 3);
        const Bytes next = Message(20, 4);
        Bytes both = longer;
        both.insert(both.end(), next.begin(), next.end());
        ASSERT_TRUE(test::SendAll(command_.Get(), both));

        Received got = Receive(Into::kBuffer, capacity);
        EXPECT_EQ(got.result, VX_ERR_COMMUNICATION) << capacity;
        // size reports the whole message, not the part stored, so the caller learns how large a
        // buffer it would have needed.
        EXPECT_EQ(got.size, 300u) << capacity;
        if (capacity == 273) {
            // The first 273 bytes are stored and the other 27 are read and dropped. With a
            // capacity of 2 only the result and the size are checked.
            EXPECT_EQ(got.bytes, Bytes(longer.begin(), longer.begin() + 273));
        }
        // The line is still in step: the next message arrives whole.
        got = Receive(Into::kBuffer, 273);
        EXPECT_EQ(got.result, VX_OK) << capacity;
        ASSERT_EQ(got.size, 20u) << capacity;
        got.bytes.resize(got.size);
        EXPECT_EQ(got.bytes, next) << capacity;
    }
}

TEST_F(SocketsLine, LargeMessagesPassInSeveralReads) {
    const Bytes message = Message(250000, 5);
    for (const Into into : {Into::kBuffer, Into::kStream}) {
        // Sending needs its own thread: a message this large may not fit in the socket buffers,
        // and a send on the test's thread could then block before the receive begins.
        std::thread sender([&] { EXPECT_TRUE(test::SendAll(command_.Get(), message)); });
        Received got = Receive(into, 250000);
        sender.join();
        EXPECT_EQ(got.result, VX_OK) << Describe(into);
        EXPECT_EQ(got.size, 250000u) << Describe(into);
        // Compared inside EXPECT_TRUE so that a mismatch does not print two 250000-byte vectors.
        EXPECT_TRUE(got.bytes == message) << Describe(into);
    }
}

TEST_F(SocketsLine, SendWaitsForRoomUntilThePeerReads) {
    // 8 MiB, meant to be more than the connection buffers by itself, so the send has to wait until
    // the reader starts after its 50 ms pause.
    const Bytes message = Message(8u << 20, 6);
    Bytes arrived;
    std::thread reader([&] {
        platform::SleepMs(50);
        arrived = test::ReceiveUpTo(command_.Get(), message.size());
    });
    uint32_t size = static_cast<uint32_t>(message.size());
    EXPECT_EQ(channel_.SendCommandLine(message.data(), &size, kDefaultTimeout), VX_OK);
    reader.join();
    // size is the length to send on the way in and the count sent on the way out, so a partial
    // send would show here.
    EXPECT_EQ(size, message.size());
    EXPECT_TRUE(arrived == message);
}

// A peer that closes at once after sending: before the receive starts, or while it waits.
enum class CloseWhen { kBeforeReceive, kWhileWaiting };

TEST_F(SocketsLine, PeerClosingAfterTheLastByteLeavesTheMessageWhole) {
    for (const CloseWhen when : {CloseWhen::kBeforeReceive, CloseWhen::kWhileWaiting}) {
        for (const Into into : {Into::kBuffer, Into::kStream}) {
            SCOPED_TRACE(std::string(Describe(into)) +
                         (when == CloseWhen::kBeforeReceive ? " before" : " while waiting"));
            Reconnect();
            const Bytes message = Message(60, 8);
            std::thread peer([&] {
                if (when == CloseWhen::kWhileWaiting) {
                    platform::SleepMs(50);
                }
                EXPECT_TRUE(test::SendAll(command_.Get(), message));
                // Closes on the peer thread. The test's thread does not touch command_ again until
                // it has joined this one.
                command_.Reset();
            });
            if (when == CloseWhen::kBeforeReceive) {
                // Joining first means the data and the close are both done before the receive
                // starts. In the other case the join has to come after the receive, or the receive
                // would never be waiting.
                peer.join();
            }
            Received got = Receive(into, 273);
            if (when == CloseWhen::kWhileWaiting) {
                peer.join();
            }
            // Whether the close is noticed together with the last bytes depends on timing, so both
            // results count as success; size and content must be right either way.
            EXPECT_TRUE(got.result == VX_OK || got.result == VX_CLOSED_AFTER_DATA)
                << got.result.value();
            ASSERT_EQ(got.size, 60u);
            got.bytes.resize(got.size);
            EXPECT_EQ(got.bytes, message);
            if (into == Into::kStream) {
                EXPECT_EQ(got.stream.calls, (std::vector<std::string>{"open 3", "write", "close"}));
            }
        }
    }
}

TEST_F(SocketsLine, PeerClosingInTheMiddleOfAMessageGives2) {
    for (const CloseWhen when : {CloseWhen::kBeforeReceive, CloseWhen::kWhileWaiting}) {
        for (const Into into : {Into::kBuffer, Into::kStream}) {
            SCOPED_TRACE(std::string(Describe(into)) +
                         (when == CloseWhen::kBeforeReceive ? " before" : " while waiting"));
            Reconnect();
            const Bytes message = Message(40, 9);
            std::thread peer([&] {
                // The message announces 40 bytes but only 10 come. They are sent at once in both
                // cases and only the close is delayed, so a waiting receive already holds part of
                // the message when the line ends.
                EXPECT_TRUE(test::SendAll(command_.Get(), message.data(), 10));
                if (when == CloseWhen::kWhileWaiting) {
                    platform::SleepMs(50);
                }
                command_.Reset();
            });
            if (when == CloseWhen::kBeforeReceive) {
                peer.join();
            }
            Received got = Receive(into, 273);
            if (when == CloseWhen::kWhileWaiting) {
                peer.join();
            }
            EXPECT_EQ(got.result, VX_ERR_COMMUNICATION);
            if (into == Into::kStream) {
                // The stream got what came and was closed before the receive returned.
                EXPECT_EQ(got.bytes, Bytes(message.begin(), message.begin() + 10));
                EXPECT_EQ(got.stream.calls, (std::vector<std::string>{"open 3", "write", "close"}));
            }
        }
    }
}

TEST_F(SocketsLine, PeerClosingWithNothingSentGives2BeforeAnd129WhileWaiting) {
    // Closed before the receive, its first read finds the end; closed while it waits, the wait
    // sees the close with nothing left to read.
    for (const CloseWhen when : {CloseWhen::kBeforeReceive, CloseWhen::kWhileWaiting}) {
        for (const Into into : {Into::kBuffer, Into::kStream}) {
            const bool before = when == CloseWhen::kBeforeReceive;
            SCOPED_TRACE(std::string(Describe(into)) + (before ? " before" : " while waiting"));
            Reconnect();
            std::thread peer([&] {
                if (!before) {
                    platform::SleepMs(50);
                }
                command_.Reset();
            });
            if (before) {
                peer.join();
                platform::SleepMs(20);  // the close has reached this end
            }
            const Received got = Receive(into, 273);
            if (!before) {
                peer.join();
            }
            EXPECT_EQ(got.result, before ? VX_ERR_COMMUNICATION : VX_ERR_TIMEOUT_OR_CLOSED);
        }
    }
}

TEST_F(SocketsLine, ReceiveWithoutDataTimesOutWith129) {
    for (const Into into : {Into::kBuffer, Into::kStream}) {
        const uint32_t start = platform::TickCount();
        const Received got = Receive(into, 273, 100);
        // Unsigned subtraction stays right even if the tick count wraps between the two readings.
        const uint32_t elapsed = platform::TickCount() - start;
        EXPECT_EQ(got.result, VX_ERR_TIMEOUT_OR_CLOSED) << Describe(into);
        // The lower bound is 90 rather than 100 to allow for a coarse tick count; the upper one is
        // wide so that a slow machine does not fail the test.
        EXPECT_GE(elapsed, 90u) << Describe(into);
        EXPECT_LT(elapsed, 5000u) << Describe(into);
        if (into == Into::kStream) {
            // The stream is opened before any data has come, so a time-out still has to close it,
            // with no write in between.
            EXPECT_EQ(got.stream.calls, (std::vector<std::string>{"open 3", "close"}));
        }
    }
}

TEST_F(SocketsLine, ReceiveWithoutTimeLimitWaitsForData) {
    const Bytes event = Message(13, 10);
    std::thread sender([&] {
        platform::SleepMs(150);
        EXPECT_TRUE(test::SendAll(event_.Get(), event));
    });
    Bytes buffer(273, 0);
    uint32_t size = 273;
    // Data comes only after 150 ms, so a receive that took kInfinite for a limit already expired
    // would return early and fail here.
    EXPECT_EQ(channel_.ReceiveEventLine(buffer.data(), &size, platform::kInfinite), VX_OK);
    sender.join();
    ASSERT_EQ(size, 13u);
    buffer.resize(size);
    EXPECT_EQ(buffer, event);
}

TEST_F(SocketsLine, LineClosedFromAnotherThreadEndsTheWaitingReceive) {
    for (const Into into : {Into::kBuffer, Into::kStream}) {
        Reconnect();
        Result result;
        RecordingStream stream;
        std::thread listener([&] {
            if (into == Into::kBuffer) {
                uint8_t buffer[273];
                uint32_t size = sizeof buffer;
                result = channel_.ReceiveEventLine(buffer, &size, platform::kInfinite);
            } else {
                StreamTable table = stream.Table();
                result = channel_.ReceiveEventLineToStream(&table, platform::kInfinite);
            }
        });
        // Gives the listener time to be inside its receive. If it starts late it meets a closed
        // line and gets the same result, as ClosedLinesFailEveryOperation checks.
        platform::SleepMs(50);
        EXPECT_EQ(channel_.Close(), VX_OK);
        // The receive has no time limit, so this join returns only because Close wakes it. Joining
        // also makes result safe to read on this thread.
        listener.join();
        EXPECT_EQ(result, VX_ERR_COMMUNICATION) << Describe(into);
        EXPECT_TRUE(test::ClosedByChannel(event_.Get()));
        EXPECT_TRUE(test::ClosedByChannel(command_.Get()));
    }
}

TEST_F(SocketsLine, ClosedLinesFailEveryOperation) {
    ASSERT_EQ(channel_.Close(), VX_OK);
    uint8_t buffer[16] = {};
    uint32_t size = sizeof buffer;
    RecordingStream stream;
    StreamTable table = stream.Table();
    EXPECT_EQ(channel_.SendCommandLine(buffer, &size, 100), VX_ERR_COMMUNICATION);
    EXPECT_EQ(channel_.SendEventLine(buffer, &size, 100), VX_ERR_COMMUNICATION);
    EXPECT_EQ(channel_.ReceiveCommandLine(buffer, &size, 100), VX_ERR_COMMUNICATION);
    EXPECT_EQ(channel_.ReceiveEventLine(buffer, &size, 100), VX_ERR_COMMUNICATION);
    EXPECT_EQ(channel_.ReceiveCommandLineToStream(&table, 100), VX_ERR_COMMUNICATION);
    EXPECT_EQ(channel_.ReceiveEventLineToStream(&table, 100), VX_ERR_COMMUNICATION);
    // A closed line is noticed before the stream is opened, unlike a time-out, which leaves an
    // open and a close behind.
    EXPECT_TRUE(stream.calls.empty());
    // Closing again finds nothing to close.
    EXPECT_EQ(channel_.Close(), VX_OK);
}

TEST_F(SocketsLine, SharedCommandLineCarriesTheEventLine) {
    ASSERT_EQ(channel_.ShareCommandLine(), VX_OK);
    // The event line's own connection is closed; its traffic goes over the command connection.
    EXPECT_TRUE(test::ClosedByChannel(event_.Get()));
    const Bytes reply = Message(13, 11);
    uint32_t size = 13;
    ASSERT_EQ(channel_.SendEventLine(reply.data(), &size, kDefaultTimeout), VX_OK);
    // Sent as event traffic, yet read from the peer's command connection, unchanged and with
    // nothing added in front.
    EXPECT_EQ(test::ReceiveUpTo(command_.Get(), 13), reply);
    ASSERT_EQ(channel_.Close(), VX_OK);
    EXPECT_TRUE(test::ClosedByChannel(command_.Get()));
}

TEST_F(SocketsLine, StreamThatFailsStillConsumesTheMessage) {
    const Bytes message = Message(30, 12);
    const Bytes next = Message(12, 13);
    for (const bool openFails : {true, false}) {
        Bytes both = message;
        both.insert(both.end(), next.begin(), next.end());
        ASSERT_TRUE(test::SendAll(command_.Get(), both));
        RecordingStream stream;
        (openFails ? stream.openError : stream.writeError) = 5;
        StreamTable table = stream.Table();
        // The stream's own error, 5, is not passed on; the caller sees a communication error
        // whichever step failed.
        EXPECT_EQ(channel_.ReceiveCommandLineToStream(&table, kDefaultTimeout),
                  VX_ERR_COMMUNICATION);
        // A stream that failed to open is not closed, while one that failed on write is.
        const std::vector<std::string> expected =
            openFails ? std::vector<std::string>{"open 3"}
                      : std::vector<std::string>{"open 3", "write", "close"};
        EXPECT_EQ(stream.calls, expected);
        const Received got = Receive(Into::kBuffer, 273);
        EXPECT_EQ(got.result, VX_OK);
        // Twelve bytes means all 30 of the failed message were taken off the line; any left over
        // would have been read as the start of this one.
        EXPECT_EQ(got.size, 12u);
    }
    // A table without the entries a receive needs.
    StreamTable empty{};
    // The line is empty by now, so a receive that got as far as waiting would time out instead;
    // the table is rejected before that.
    EXPECT_EQ(channel_.ReceiveCommandLineToStream(&empty, 100), VX_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(channel_.ReceiveCommandLineToStream(nullptr, 100), VX_ERR_INVALID_ARGUMENT);
}

}  // namespace
}  // namespace zv
