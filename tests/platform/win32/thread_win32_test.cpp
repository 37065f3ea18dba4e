// Win32 ends a thread that does not stop by force.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/errors.h"
#include "platform/thread.h"
#include "platform/time.h"

namespace zv::platform {
namespace {

std::atomic<bool> stuckStarted{false};

uint32_t Stuck(void*) {
    stuckStarted = true;
    for (;;) {
        SleepMs(1000);
    }
}

TEST(ThreadWin32Test, AThreadThatNeverStopsIsTerminated) {
    ThreadHandle handle = nullptr;
    ASSERT_EQ(StartThread(&Stuck, nullptr, &handle), kOk);
    Thread thread(handle);
    while (!stuckStarted) {
        SleepMs(1);
    }
    SleepMs(10);  // inside its sleep
    EXPECT_EQ(WaitThread(thread.Get(), 50), WaitResult::kTimeout);
    EXPECT_EQ(EndThread(thread.Get(), 1), ThreadEnd::kEnded);
    EXPECT_EQ(WaitThread(thread.Get(), 0), WaitResult::kSignaled);
}

}  // namespace
}  // namespace zv::platform
