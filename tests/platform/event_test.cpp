/*
 * Checks events within one process and across two: how each reset kind treats waits, how a set
 * wakes blocked threads, and how long a name lives. Make wraps new handles in an owning Event,
 * while the cross-process test creates and opens handles directly because it also needs the
 * existed flag and the error codes. Zero timeouts serve to probe the state without blocking, but
 * such a probe consumes the signal of an auto-reset event.
 */
#include "platform/event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/errors.h"
#include "platform/ipc_support.h"

namespace zv::platform {
namespace {

using Clock = std::chrono::steady_clock;

class EventTest : public test::IpcTest {
  protected:
    Event Make(const std::string& name, EventReset reset, bool signaled = false) {
        EventHandle handle = nullptr;
        // A failed create is recorded without ending the test, since a fatal assertion cannot be
        // used in a function that returns a value.
        EXPECT_EQ(CreateEventObject(name, reset, signaled, &handle), kOk);
        return Event(handle);
    }
};

TEST_F(EventTest, AutoResetReleasesOneWaitAndManualResetStaysSet) {
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named);
        Event automatic = Make(named ? Name("auto") : "", EventReset::kAuto, true);
        EXPECT_EQ(WaitEvent(automatic.Get(), 0), WaitResult::kSignaled);
        EXPECT_EQ(WaitEvent(automatic.Get(), 0), WaitResult::kTimeout);
        ASSERT_EQ(SetEventObject(automatic.Get()), kOk);
        // Sets do not add up: two in a row leave one signal, so the first wait below succeeds and
        // the second times out.
        ASSERT_EQ(SetEventObject(automatic.Get()), kOk);
        EXPECT_EQ(WaitEvent(automatic.Get(), 0), WaitResult::kSignaled);
        EXPECT_EQ(WaitEvent(automatic.Get(), 0), WaitResult::kTimeout);

        Event manual = Make(named ? Name("manual") : "", EventReset::kManual);
        EXPECT_EQ(WaitEvent(manual.Get(), 0), WaitResult::kTimeout);
        ASSERT_EQ(SetEventObject(manual.Get()), kOk);
        EXPECT_EQ(WaitEvent(manual.Get(), 0), WaitResult::kSignaled);
        EXPECT_EQ(WaitEvent(manual.Get(), 0), WaitResult::kSignaled);
        ASSERT_EQ(ResetEventObject(manual.Get()), kOk);
        const auto start = Clock::now();
        EXPECT_EQ(WaitEvent(manual.Get(), 100), WaitResult::kTimeout);
        EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(95));
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    }
}

TEST_F(EventTest, SetWakesBlockedWaiters) {
    for (const EventReset reset : {EventReset::kAuto, EventReset::kManual}) {
        const bool manual = reset == EventReset::kManual;
        SCOPED_TRACE(manual);
        Event event = Make(Name(manual ? "manual" : "auto"), reset);
        std::atomic<int> released{0};
        std::atomic<int> started{0};
        std::vector<std::thread> waiters;
        for (int i = 0; i < 3; ++i) {
            waiters.emplace_back([&] {
                ++started;
                // With auto reset, one set frees one waiter and the other two must run out their
                // 300 ms before they can be joined. Manual waiters should all be released, so
                // their 10 s is only a limit for failure.
                if (WaitEvent(event.Get(), manual ? 10000 : 300) == WaitResult::kSignaled) {
                    ++released;
                }
            });
        }
        while (started < 3) {
            std::this_thread::yield();
        }
        // The counter rises before WaitEvent is called, so a count of 3 does not prove that the
        // threads are blocked. The pause gives them time to get there; a manual waiter arriving
        // after the reset would time out and leave released at 2.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_EQ(SetEventObject(event.Get()), kOk);
        if (manual) {
            // Every waiter was released by the set, although the event is reset at once.
            ASSERT_EQ(ResetEventObject(event.Get()), kOk);
        }
        for (auto& waiter : waiters) {
            waiter.join();
        }
        EXPECT_EQ(released, manual ? 3 : 1);
    }
}

TEST_F(EventTest, NamedEventIsSharedWithAnotherProcessAndEndsWithItsHandles) {
    EventHandle handle = nullptr;
    EXPECT_EQ(OpenEventByName(Name("e"), &handle), kErrorFileNotFound);
    // Starts as true so that the check for false proves the call wrote it.
    bool existed = true;
    ASSERT_EQ(CreateEventObject(Name("e"), EventReset::kManual, false, &handle, &existed), kOk);
    Event event(handle);
    EXPECT_FALSE(existed);
    ASSERT_EQ(CreateEventObject(Name("e"), EventReset::kAuto, true, &handle, &existed), kOk);
    Event again(handle);
    EXPECT_TRUE(existed);
    EXPECT_EQ(WaitEvent(again.Get(), 0), WaitResult::kTimeout);  // its state was kept

    test::Child child;
    ASSERT_TRUE(child.Start({"set-event", MarkerPath("c"), Name("e")}));
    EXPECT_EQ(WaitEvent(event.Get(), 10000), WaitResult::kSignaled);
    // The peer returns 2 if it cannot open the event and 3 if it cannot set it.
    EXPECT_EQ(child.Wait(10000), 0);
    EXPECT_EQ(WaitEvent(again.Get(), 0), WaitResult::kSignaled);  // manual: still set

    // The child has exited, so these two handles are the last ones keeping the name alive.
    event.Reset();
    again.Reset();
    EXPECT_EQ(OpenEventByName(Name("e"), &handle), kErrorFileNotFound);
}

}  // namespace
}  // namespace zv::platform
