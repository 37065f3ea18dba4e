// The library's threads leave the process's signals to the caller's threads, and a forced end
// never cancels or waits for a thread that is still running.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>

#include "platform/errors.h"
#include "platform/thread.h"
#include "platform/time.h"

namespace zv::platform {
namespace {

struct MaskProbe {
    std::atomic<int> interruptBlocked{-1};
    std::atomic<int> faultBlocked{-1};
    static uint32_t Body(void* argument) {
        auto* probe = static_cast<MaskProbe*>(argument);
        sigset_t mask;
        pthread_sigmask(SIG_BLOCK, nullptr, &mask);
        probe->interruptBlocked = sigismember(&mask, SIGINT);
        probe->faultBlocked = sigismember(&mask, SIGSEGV);
        return 0;
    }
};

TEST(ThreadPosixTest, LibraryThreadsBlockProcessSignalsButNotFaults) {
    sigset_t before;
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, nullptr, &before), 0);
    MaskProbe probe;
    ThreadHandle handle = nullptr;
    ASSERT_EQ(StartThread(&MaskProbe::Body, &probe, &handle), kOk);
    Thread thread(handle);
    ASSERT_EQ(WaitThread(thread.Get(), kInfinite), WaitResult::kSignaled);
    EXPECT_EQ(probe.interruptBlocked.load(), 1);
    EXPECT_EQ(probe.faultBlocked.load(), 0);
    sigset_t after;
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, nullptr, &after), 0);
    EXPECT_EQ(sigismember(&after, SIGINT), sigismember(&before, SIGINT));  // the caller's own
}

// A body that spins until it is released: code that is not the library's and never returns.
struct Stuck {
    std::atomic<bool> entered{false};
    std::atomic<bool> released{false};
    std::atomic<bool> left{false};
    static uint32_t Body(void* argument) {
        auto* stuck = static_cast<Stuck*>(argument);
        stuck->entered = true;
        while (!stuck->released) {
            SleepMs(1);
        }
        stuck->left = true;
        return 0;
    }
};

TEST(ThreadPosixTest, AForcedEndLeavesARunningThreadRunningAndReturnsAtOnce) {
    static Stuck stuck;  // outlives the detached thread
    ThreadHandle handle = nullptr;
    ASSERT_EQ(StartThread(&Stuck::Body, &stuck, &handle), kOk);
    while (!stuck.entered) {
        SleepMs(1);
    }
    const uint32_t start = TickCount();
    EXPECT_EQ(EndThread(handle, 1), ThreadEnd::kLeftRunning);
    EXPECT_LT(TickCount() - start, 1000u) << "it does not wait for the thread";
    CloseThread(handle);
    EXPECT_FALSE(stuck.left);
    stuck.released = true;
    while (!stuck.left) {
        SleepMs(1);
    }
}

TEST(ThreadPosixTest, AForcedEndOfAThreadThatHasReturnedReportsItEnded) {
    Stuck stuck;
    stuck.released = true;
    ThreadHandle handle = nullptr;
    ASSERT_EQ(StartThread(&Stuck::Body, &stuck, &handle), kOk);
    Thread thread(handle);
    ASSERT_EQ(WaitThread(thread.Get(), kInfinite), WaitResult::kSignaled);
    EXPECT_EQ(EndThread(thread.Get(), 1), ThreadEnd::kEnded);
    EXPECT_EQ(EndThread(thread.Get(), 1), ThreadEnd::kEnded);
}

}  // namespace
}  // namespace zv::platform
