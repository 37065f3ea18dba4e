// The library's threads leave the process's signals to the caller's threads.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>

#include "platform/errors.h"
#include "platform/thread.h"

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

}  // namespace
}  // namespace zv::platform
