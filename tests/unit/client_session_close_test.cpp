// The end of a session and its event listener, on a scripted channel.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "fixtures/scripted_channel.h"
#include "fixtures/test_session.h"
#include "platform/event.h"
#include "platform/thread.h"
#include "session/exchange.h"
#include "session/listener.h"
#include "session/session_close.h"
#include "zivodizu/codes.h"

namespace zv::test {
namespace {

// The tests script what a channel will see on its command and event lines, start a listener thread
// where one is wanted, run RunCloseSteps on the session's record and then check the result and
// what is left in the record. The listener hands events to RecordEvent, which notes them in g_seen
// and returns g_answer for the acknowledgement. The script must stand before the listener starts,
// because that thread begins to receive on its own. g_seen has no lock, so the tests read it only
// after the close has returned and the listener has ended.
const Bytes kCloseRequest = RequestMessage(MakeRequest(0x1003));

struct SeenEvent {
    uint32_t code;
    Bytes data;
    uint32_t length;
    uintptr_t context;
};

// Global because the callback is a plain function pointer and cannot capture the fixture; SetUp
// empties it so that no test sees another's events.
std::vector<SeenEvent> g_seen;
uint32_t g_answer = 0;

uint32_t ZV_CDECL RecordEvent(uint32_t code, const void* data, uint32_t length, uintptr_t context) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The bytes are copied, so a test can compare them after the callback has returned; a length
    // of 0 gives an empty vector.
    g_seen.push_back({code, Bytes(bytes, bytes + length), length, context});
    return g_answer;
}

class SessionCloseTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_seen.clear();
        // Differs from 0, so an acknowledgement that carries the callback's answer can be told
        // from the 0 sent when there is no callback.
        g_answer = 77;
    }

    // Starts the listener as the open does, with the recording callback.
    void StartListener(EventCallback function = RecordEvent) {
        SessionRecord& record = session_.record();
        // 0x1234 is the context that must come back unchanged in the callback's last argument.
        record.eventCallback = EventCallbackRecord{function, 0x1234, 0};
        ASSERT_EQ(VX_OK, zv::StartListener(record));
    }

    // Waits (with a generous bound) until count messages have been sent on the event line.
    void WaitForEventSends(size_t count) {
        // The listener sends from its own thread, so the count is polled: up to 5000 rounds of at
        // least 1 ms, about five seconds or more. The check after the loop also fails if more than
        // count messages went out.
        for (int i = 0; i < 5000 && channel_.Sent(Line::kEvent).size() < count; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(count, channel_.Sent(Line::kEvent).size());
    }

    // The command-line half of a close that the server accepts.
    void ScriptCloseExchange(uint32_t serverResult = 0) {
        // Goes with the event-line steps that a test scripts itself; a serverResult other than 0
        // stands for a server that refuses the close.
        channel_.ExpectSend(Line::kCommand, kCloseRequest)
            .WithTimeout(kDefaultTimeout)
            .Receive(Line::kCommand, ResponseMessage(serverResult))
            .WithTimeout(kDefaultTimeout);
    }

    // Members are built in this order: the session needs the table, and channel_ refers into the
    // session, so the three must not be reordered.
    SessionTable table_;
    TestSession session_{table_};
    ScriptedChannel& channel_ = session_.channel();
};

TEST_F(SessionCloseTest, ListenerHandsEventsToTheCallbackAndAcknowledgesThem) {
    // Both sides send on the event line here: the listener its reply, then the close its request.
    // The end marker is held back until two sends are done, so the listener cannot end before the
    // close has given its notice.
    channel_.Receive(Line::kEvent, EventMessage(2, 0x4008, {1, 2, 3}))
        .WithTimeout(platform::kInfinite)
        .ExpectSend(Line::kEvent, EventReplyMessage(0x4008, 77))
        .WithTimeout(kDefaultTimeout)
        .ExpectSend(Line::kEvent, kCloseRequest)
        .WithTimeout(kDefaultTimeout)
        // The server's end marker answers the close's message on the event line.
        .Receive(Line::kEvent, EventMessage(0, 0x1003))
        .AfterSends(Line::kEvent, 2)
        .ExpectClose(0);
    ScriptCloseExchange();
    StartListener();
    // Without this wait the close could send its request before the listener's reply, and the
    // scripted order of the two sends would not hold.
    WaitForEventSends(1);

    EXPECT_EQ(VX_OK, RunCloseSteps(session_.record()));
    ASSERT_EQ(1u, g_seen.size());
    EXPECT_EQ(0x4008u, g_seen[0].code);
    EXPECT_EQ(Bytes({1, 2, 3}), g_seen[0].data);
    EXPECT_EQ(0x1234u, g_seen[0].context);
    const SessionRecord& record = session_.record();
    // After the close the record must hold no channel, listener, thread or callback.
    EXPECT_EQ(nullptr, record.channel);
    EXPECT_EQ(nullptr, record.listener);
    EXPECT_FALSE(record.listenerThread);
    EXPECT_EQ(nullptr, record.eventCallback.function);
}

TEST_F(SessionCloseTest, ListenerEndsByItselfAfterAFinalEvent) {
    // No further receive is scripted: the listener must stop after acknowledging 0x44001, without
    // waiting for an end marker.
    channel_.Receive(Line::kEvent, EventMessage(2, 0x44001))
        .ExpectSend(Line::kEvent, EventReplyMessage(0x44001, 77))
        .ExpectSend(Line::kEvent, kCloseRequest)
        .ExpectClose(0);
    ScriptCloseExchange();
    StartListener();
    // The thread has to end before the close begins, which shows that the event ended it and not
    // the close. The close must then cope with a listener that is already gone and still send its
    // notice.
    EXPECT_EQ(platform::WaitResult::kSignaled,
              platform::WaitThread(session_.record().listenerThread.Get(), 5000));
    EXPECT_EQ(VX_OK, RunCloseSteps(session_.record()));
    EXPECT_EQ(1u, g_seen.size());
}

TEST_F(SessionCloseTest, ListenerWithoutACallbackFunctionAcknowledgesWithZero) {
    // The reply carries 0 although g_answer is 77, since there is no function to ask.
    channel_.Receive(Line::kEvent, EventMessage(2, 0x4002))
        .ExpectSend(Line::kEvent, EventReplyMessage(0x4002, 0))
        // A receive of nothing ends the listener.
        .Receive(Line::kEvent, {})
        .ExpectSend(Line::kEvent, kCloseRequest)
        .ExpectClose(0);
    ScriptCloseExchange();
    StartListener(nullptr);
    EXPECT_EQ(platform::WaitResult::kSignaled,
              platform::WaitThread(session_.record().listenerThread.Get(), 5000));
    EXPECT_EQ(VX_OK, RunCloseSteps(session_.record()));
}

TEST_F(SessionCloseTest, ListenerStopsAtAMessageWhoseLengthRunsPastWhatArrived) {
    Bytes lying = EventMessage(2, 0x4002, {1, 2});
    // Overwrites the lowest byte of the length field, so the message claims 200 bytes while far
    // fewer arrived. The listener must neither call the callback nor reply, so the only send on
    // the event line is the close's request.
    lying[0] = 200;
    channel_.Receive(Line::kEvent, lying).ExpectSend(Line::kEvent, kCloseRequest).ExpectClose(0);
    ScriptCloseExchange();
    StartListener();
    EXPECT_EQ(platform::WaitResult::kSignaled,
              platform::WaitThread(session_.record().listenerThread.Get(), 5000));
    EXPECT_EQ(VX_OK, RunCloseSteps(session_.record()));
    EXPECT_TRUE(g_seen.empty());
}

TEST_F(SessionCloseTest, ListenerThatDoesNotEndInTimeIsEndedAndTheChannelClosedOnce) {
    // The receive stays blocked and no end marker comes, so the close has to end the thread
    // itself. The single ExpectClose covers the rule that the channel is closed once even on this
    // path.
    channel_.BlockReceive(Line::kEvent).ExpectSend(Line::kEvent, kCloseRequest).ExpectClose(0);
    ScriptCloseExchange();
    StartListener();
    // Makes sure the listener is inside the blocked receive before the clock starts.
    ASSERT_TRUE(channel_.WaitForReceivesTaken(Line::kEvent));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(VX_OK, RunCloseSteps(session_.record()));
    // A lower bound only: the close must first give the listener time to end by itself.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
    EXPECT_FALSE(session_.record().listenerThread);
}

TEST_F(SessionCloseTest, FailedExchangeStillEndsTheListenerAndFreesEverything) {
    // The command send fails, so no answer is scripted on that line; the notice still goes out on
    // the event line, and the end marker follows that one send. The channel's own close fails too,
    // with another code, which must not replace the first one.
    channel_.AcceptSend(Line::kCommand, ::VX_ERR_TIMEOUT_OR_CLOSED)
        .ExpectSend(Line::kEvent, kCloseRequest)
        .Receive(Line::kEvent, EventMessage(0, 0x1003))
        .AfterSends(Line::kEvent, 1)
        .ExpectClose(::VX_ERR_COMMUNICATION);
    StartListener();
    ASSERT_TRUE(channel_.WaitForReceivesTaken(Line::kEvent));
    SessionRecord& record = session_.record();
    // Gives both buffers memory, so that the null checks after the close show it was freed.
    ASSERT_TRUE(EnsureRequestCapacity(record, 100));
    ASSERT_TRUE(EnsureResponseCapacity(record, 100));
    EXPECT_EQ(VX_ERR_TIMEOUT_OR_CLOSED, RunCloseSteps(record));
    EXPECT_EQ(nullptr, record.requestBuffer.data());
    EXPECT_EQ(nullptr, record.responseBuffer.data());
    EXPECT_EQ(nullptr, record.channel);
    EXPECT_TRUE(g_seen.empty());
}

// The order of precedence is the server's result, then the event send, then the channel's close.
// In the second row all three fail and 0x2003 is reported. In the third the event send's failure
// comes out as VX_ERR_COMMUNICATION, not as the code the send gave. In the last only the close
// fails, and its 5 is returned as it is.
TEST_F(SessionCloseTest, FirstFailureWins) {
    struct Case {
        uint32_t serverResult;
        uint32_t eventSend;
        uint32_t close;
        uint32_t expected;
    } cases[] = {
        {0, 0, 0, 0},
        {0x2003, ::VX_ERR_TIMEOUT_OR_CLOSED, 5, 0x2003},
        {0, ::VX_ERR_TIMEOUT_OR_CLOSED, 5, ::VX_ERR_COMMUNICATION},
        {0, 0, 5, 5},
    };
    for (const Case& c : cases) {
        // A fresh session for each row, because a close leaves the record without its channel.
        SessionTable table;
        TestSession session(table);
        session.channel()
            .ExpectSend(Line::kCommand, kCloseRequest)
            .Receive(Line::kCommand, ResponseMessage(c.serverResult))
            .ExpectSend(Line::kEvent, kCloseRequest, c.eventSend)
            .ExpectClose(c.close);
        EXPECT_EQ(c.expected, RunCloseSteps(session.record()).value())
            << "server " << c.serverResult << ", event send " << c.eventSend << ", close "
            << c.close;
    }
}

// A session whose last operation ran out of time before its answer came: the close does not use
// the command line (the late answer could be on it), still sends its notice on the event line,
// ends the listener, closes the channel and frees everything, and reports the closed line's 2.
TEST_F(SessionCloseTest, CloseAfterATimedOutOperationSkipsOnlyTheCommandLine) {
    const Bytes request = RequestMessage(MakeRequest(0x1007, {0xFFFFFFFF, 0}, DATA_IN));
    // Filled by the step scripted behind the channel's close, because the record no longer has a
    // channel once RunCloseSteps has returned.
    std::vector<Bytes> sentOnCommandLine;
    channel_.ExpectSend(Line::kCommand, request)
        .FailReceive(Line::kCommand, ::VX_ERR_TIMEOUT_OR_CLOSED)
        .ExpectSend(Line::kEvent, kCloseRequest)
        .Receive(Line::kEvent, EventMessage(0, 0x1003))
        .AfterSends(Line::kEvent, 1)
        .ExpectClose(0)
        .Then([&] { sentOnCommandLine = channel_.Sent(Line::kCommand); });
    StartListener();
    ASSERT_TRUE(channel_.WaitForReceivesTaken(Line::kEvent));
    // 41 bytes are a whole response without data: an 11-byte header and the 30-byte record.
    uint8_t response[41] = {};
    ASSERT_EQ(VX_ERR_TIMEOUT_OR_CLOSED,
              Exchange(channel_).Transact(request.data(), response, sizeof response, 100));
    SessionRecord& record = session_.record();
    EXPECT_EQ(VX_ERR_COMMUNICATION, RunCloseSteps(record));
    // Only the request that timed out was sent on the command line; a close request there would be
    // a second entry.
    EXPECT_EQ(std::vector<Bytes>{request}, sentOnCommandLine);
    EXPECT_EQ(nullptr, record.channel);
    EXPECT_TRUE(g_seen.empty());
}

}  // namespace
}  // namespace zv::test
