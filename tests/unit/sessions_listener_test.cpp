// The listener on a scripted event line: what it hands the callback, and the messages it refuses.
#include <gtest/gtest.h>

#include <vector>

#include "fixtures/scripted_channel.h"
#include "fixtures/test_session.h"
#include "platform/event.h"
#include "platform/thread.h"
#include "session/listener.h"

namespace zv::test {
namespace {

int g_calls = 0;

uint32_t ZV_CDECL CountEvent(uint32_t, const void*, uint32_t, uintptr_t) {
    ++g_calls;
    return 0;
}

// A message whose length field says less than its own header, or more than arrived, ends the
// listener: nothing reaches the callback and nothing is answered, since a line whose framing
// cannot be trusted is not read further.
TEST(SessionsListenerTest, MalformedEventEndsTheListenerUnanswered) {
    Bytes shorterThanAHeader = {5, 0, 0, 0, 2};
    Bytes lengthBelowNine = EventMessage(2, 0x4002, {1, 2, 3});
    lengthBelowNine[0] = 8;
    Bytes lengthBeyondArrival = EventMessage(2, 0x4002, {1, 2, 3});
    lengthBeyondArrival[0] = 13;
    for (const Bytes& message : {shorterThanAHeader, lengthBelowNine, lengthBeyondArrival}) {
        SessionTable table;
        TestSession session(table);
        // Events before the bad one are delivered as usual.
        session.channel()
            .Receive(Line::kEvent, EventMessage(2, 0x4006, {7}))
            .ExpectSend(Line::kEvent, EventReplyMessage(0x4006, 0))
            .Receive(Line::kEvent, message);
        SessionRecord& record = session.record();
        record.eventCallback = EventCallbackRecord{CountEvent, 0, 0};
        g_calls = 0;
        ASSERT_EQ(VX_OK, StartListener(record));
        EXPECT_EQ(platform::WaitResult::kSignaled,
                  platform::WaitThread(record.listenerThread.Get(), 5000));
        EXPECT_EQ(platform::WaitResult::kSignaled,
                  platform::WaitEvent(record.listener->done.Get(), 0));
        EXPECT_EQ(1, g_calls);
    }
}

// The end of a session is an event of type 0 whose code has 0x1003 in its low 16 bits; one of the
// two alone is an event like any other, delivered and answered, and the listener reads on.
TEST(SessionsListenerTest, EndOfSessionNeedsType0AndCode1003) {
    struct Case {
        uint8_t type;
        uint32_t code;
        bool ends;
    };
    for (const Case& c : {Case{0, 0x1003, true}, Case{0, 0x00011003, true}, Case{2, 0x1003, false},
                          Case{0, 0x1004, false}, Case{0, 0x1013, false}}) {
        SessionTable table;
        TestSession session(table);
        session.channel().Receive(Line::kEvent, EventMessage(c.type, c.code, {7}));
        if (!c.ends) {
            session.channel()
                .ExpectSend(Line::kEvent, EventReplyMessage(c.code, 0))
                .Receive(Line::kEvent, EventMessage(2, 0x4006, {7}))
                .ExpectSend(Line::kEvent, EventReplyMessage(0x4006, 0))
                .Receive(Line::kEvent, EventMessage(0, 0x1003));
        }
        SessionRecord& record = session.record();
        record.eventCallback = EventCallbackRecord{CountEvent, 0, 0};
        g_calls = 0;
        ASSERT_EQ(VX_OK, StartListener(record));
        EXPECT_EQ(platform::WaitResult::kSignaled,
                  platform::WaitThread(record.listenerThread.Get(), 5000));
        EXPECT_EQ(c.ends ? 0 : 2, g_calls) << int(c.type) << " " << c.code;
    }
}

}  // namespace
}  // namespace zv::test
