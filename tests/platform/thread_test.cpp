// Threads follow the same steps on every platform: ask the body to stop and wake it, wait with a
// time-out, and end it by force only when the wait timed out.
#include "platform/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "platform/errors.h"
#include "platform/time.h"

namespace zv::platform {
namespace {

// A body that blocks until it is released, like a listener in its blocking read.
struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    std::atomic<bool> entered{false};
    std::atomic<bool> left{false};

    void Open() {
        {
            const std::lock_guard<std::mutex> hold(lock);
            open = true;
        }
        changed.notify_all();
    }
    static uint32_t Body(void* argument) {
        auto* gate = static_cast<Gate*>(argument);
        gate->entered = true;
        std::unique_lock<std::mutex> hold(gate->lock);
        gate->changed.wait(hold, [gate] { return gate->open; });
        gate->left = true;
        return 7;
    }
};

TEST(ThreadTest, WaitTimesOutWhileTheBodyRunsAndSignalsOnceItReturned) {
    Gate gate;
    ThreadHandle handle = nullptr;
    ASSERT_EQ(StartThread(&Gate::Body, &gate, &handle), kOk);
    Thread thread(handle);
    EXPECT_EQ(WaitThread(thread.Get(), 0), WaitResult::kTimeout);
    const uint32_t start = TickCount();
    EXPECT_EQ(WaitThread(thread.Get(), 50), WaitResult::kTimeout);
    EXPECT_GE(TickCount() - start, 30u);  // the counter may tick in steps of 16 ms
    gate.Open();
    EXPECT_EQ(WaitThread(thread.Get(), kInfinite), WaitResult::kSignaled);
    EXPECT_TRUE(gate.left);
    // Every later wait is signalled at once.
    EXPECT_EQ(WaitThread(thread.Get(), 0), WaitResult::kSignaled);
}

TEST(ThreadTest, SeveralThreadsMayWaitAtOnce) {
    Gate gate;
    ThreadHandle handle = nullptr;
    ASSERT_EQ(StartThread(&Gate::Body, &gate, &handle), kOk);
    Thread thread(handle);
    struct Waiter {
        ThreadHandle target;
        std::atomic<int> result{-1};
        static uint32_t Body(void* argument) {
            auto* waiter = static_cast<Waiter*>(argument);
            waiter->result = static_cast<int>(WaitThread(waiter->target, 10000));
            return 0;
        }
    };
    Waiter first{thread.Get()};
    Waiter second{thread.Get()};
    ThreadHandle firstHandle = nullptr;
    ThreadHandle secondHandle = nullptr;
    ASSERT_EQ(StartThread(&Waiter::Body, &first, &firstHandle), kOk);
    Thread firstThread(firstHandle);
    ASSERT_EQ(StartThread(&Waiter::Body, &second, &secondHandle), kOk);
    Thread secondThread(secondHandle);
    gate.Open();
    EXPECT_EQ(WaitThread(firstThread.Get(), kInfinite), WaitResult::kSignaled);
    EXPECT_EQ(WaitThread(secondThread.Get(), kInfinite), WaitResult::kSignaled);
    EXPECT_EQ(first.result.load(), static_cast<int>(WaitResult::kSignaled));
    EXPECT_EQ(second.result.load(), static_cast<int>(WaitResult::kSignaled));
}

// The listener's stop: a flag the body reads between its blocking steps.
struct Listener {
    std::atomic<bool> running{true};
    std::atomic<int> rounds{0};
    static uint32_t Body(void* argument) {
        auto* listener = static_cast<Listener*>(argument);
        while (listener->running) {
            ++listener->rounds;
            SleepMs(1);
        }
        return 0;
    }
};

TEST(ThreadTest, TheStopStepsEndTheThread) {
    Listener listener;
    ThreadHandle handle = nullptr;
    ASSERT_EQ(StartThread(&Listener::Body, &listener, &handle), kOk);
    Thread thread(handle);
    while (listener.rounds == 0) {
        SleepMs(1);
    }
    listener.running = false;
    if (WaitThread(thread.Get(), 1000) == WaitResult::kTimeout) {
        EndThread(thread.Get(), 1);
    }
    EXPECT_EQ(WaitThread(thread.Get(), 0), WaitResult::kSignaled);
    const int rounds = listener.rounds;
    SleepMs(5);
    EXPECT_EQ(listener.rounds.load(), rounds);
    EndThread(thread.Get(), 1);  // a forced end of a thread that has ended is harmless
}

TEST(ThreadTest, ClosingARunningThreadDoesNotWaitForIt) {
    static Gate gate;  // outlives the detached thread
    {
        const std::lock_guard<std::mutex> hold(gate.lock);  // an earlier run's thread has left it
        gate.open = false;
        gate.entered = false;
        gate.left = false;
    }
    ThreadHandle handle = nullptr;
    ASSERT_EQ(StartThread(&Gate::Body, &gate, &handle), kOk);
    while (!gate.entered) {
        SleepMs(1);
    }
    CloseThread(handle);  // returns although the body is blocked
    EXPECT_FALSE(gate.left);
    gate.Open();
    while (!gate.left) {
        SleepMs(1);
    }
}

TEST(ThreadTest, BadArgumentsFail) {
    ThreadHandle handle = reinterpret_cast<ThreadHandle>(&handle);
    EXPECT_EQ(StartThread(nullptr, nullptr, &handle), kErrorInvalidParameter);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(StartThread(&Listener::Body, nullptr, nullptr), kErrorInvalidParameter);
    EXPECT_EQ(WaitThread(nullptr, 0), WaitResult::kFailed);
    EndThread(nullptr, 1);
    CloseThread(nullptr);
}

TEST(ThreadTest, TheOwnerMovesAndReleases) {
    Gate gate;
    gate.Open();
    ThreadHandle handle = nullptr;
    ASSERT_EQ(StartThread(&Gate::Body, &gate, &handle), kOk);
    Thread first(handle);
    Thread second(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_EQ(second.Get(), handle);
    EXPECT_EQ(WaitThread(second.Get(), kInfinite), WaitResult::kSignaled);
    Thread third;
    third = std::move(second);
    const ThreadHandle released = third.Release();
    EXPECT_EQ(released, handle);
    EXPECT_FALSE(third);
    CloseThread(released);
}

}  // namespace
}  // namespace zv::platform
