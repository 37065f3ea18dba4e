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
        ASSERT_EQ(0u, StartListener(record));
        EXPECT_EQ(platform::WaitResult::kSignaled,
                  platform::WaitThread(record.listenerThread.Get(), 5000));
        EXPECT_EQ(platform::WaitResult::kSignaled,
                  platform::WaitEvent(record.listenerDone.Get(), 0));
        EXPECT_EQ(1, g_calls);
    }
}

}  // namespace
}  // namespace zv::test
