/*
 * Exercises named mutexes through create, open, wait and release: inside one thread, between
 * threads, and against a process that gets killed. The tests make their handles through the
 * fixture, so two handles made from the same base reach one mutex. Ownership belongs to the thread
 * that waited and not to the handle, which is why short-lived threads play the other party.
 */
#include "platform/mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/errors.h"
#include "platform/ipc_support.h"

namespace zv::platform {
namespace {

using Clock = std::chrono::steady_clock;

class MutexTest : public test::IpcTest {
  protected:
    Mutex Make(const std::string& base, bool* existed = nullptr) {
        MutexHandle handle = nullptr;
        // EXPECT_EQ rather than ASSERT_EQ: the latter returns without a value and would not
        // compile in a function that returns a Mutex.
        EXPECT_EQ(CreateMutexObject(Name(base), &handle, existed), kOk);
        return Mutex(handle);
    }
};

TEST_F(MutexTest, CreateOpensAnExistingMutexAndOpenNeedsOne) {
    MutexHandle handle = nullptr;
    EXPECT_EQ(OpenMutexByName(Name("m"), &handle), kErrorFileNotFound);
    EXPECT_EQ(CreateMutexObject("", &handle), kErrorInvalidParameter);
    // Starts as the opposite of the expected answer, so a call that left it unwritten would fail
    // the check.
    bool existed = true;
    Mutex first = Make("m", &existed);
    EXPECT_FALSE(existed);
    Mutex second = Make("m", &existed);
    EXPECT_TRUE(existed);
    ASSERT_EQ(OpenMutexByName(Name("m"), &handle), kOk);
    Mutex third(handle);
    first.Reset();
    second.Reset();
    third.Reset();
    EXPECT_EQ(OpenMutexByName(Name("m"), &handle), kErrorFileNotFound);
}

TEST_F(MutexTest, IsRecursiveForItsOwnerAndExcludesOthers) {
    Mutex mutex = Make("m");
    Mutex other = Make("m");
    ASSERT_EQ(WaitMutex(mutex.Get(), 0), WaitResult::kSignaled);
    ASSERT_EQ(WaitMutex(other.Get(), 0), WaitResult::kSignaled);  // same mutex, same thread

    std::thread([&] {
        EXPECT_EQ(WaitMutex(other.Get(), 0), WaitResult::kTimeout);
        const auto start = Clock::now();
        EXPECT_EQ(WaitMutex(other.Get(), 100), WaitResult::kTimeout);
        const auto elapsed = Clock::now() - start;
        // Allows 5 ms of slack below the 100 ms asked for; the upper bound is loose so that a busy
        // machine does not fail the test.
        EXPECT_GE(elapsed, std::chrono::milliseconds(95));
        EXPECT_LT(elapsed, std::chrono::seconds(5));
        EXPECT_EQ(ReleaseMutexObject(other.Get()), kErrorNotOwner);
    }).join();

    // The two waits above need two releases. After the first the mutex is still owned, so the
    // other thread times out; after the second it is free, and a third release finds no owner.
    EXPECT_EQ(ReleaseMutexObject(mutex.Get()), kOk);
    std::thread([&] { EXPECT_EQ(WaitMutex(other.Get(), 0), WaitResult::kTimeout); }).join();
    EXPECT_EQ(ReleaseMutexObject(mutex.Get()), kOk);
    EXPECT_EQ(ReleaseMutexObject(mutex.Get()), kErrorNotOwner);

    std::atomic<bool> taken{false};
    std::thread([&] {
        taken = WaitMutex(other.Get(), 1000) == WaitResult::kSignaled;
        EXPECT_EQ(ReleaseMutexObject(other.Get()), kOk);
    }).join();
    EXPECT_TRUE(taken);
}

TEST_F(MutexTest, WaiterIsWokenWhenTheOwnerReleases) {
    Mutex mutex = Make("m");
    ASSERT_EQ(WaitMutex(mutex.Get(), kInfinite), WaitResult::kSignaled);
    std::atomic<bool> taken{false};
    std::thread waiter([&] {
        taken = WaitMutex(mutex.Get(), 10000) == WaitResult::kSignaled;
        EXPECT_EQ(ReleaseMutexObject(mutex.Get()), kOk);
    });
    // Gives the waiter time to block. If it starts later, taken is still false, because the
    // release comes after the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(taken);
    EXPECT_EQ(ReleaseMutexObject(mutex.Get()), kOk);
    waiter.join();
    EXPECT_TRUE(taken);
}

TEST_F(MutexTest, MutexOfAnEndedThreadIsAbandoned) {
    Mutex mutex = Make("m");
    std::thread([&] { EXPECT_EQ(WaitMutex(mutex.Get(), 0), WaitResult::kSignaled); }).join();
    // kAbandoned still hands over ownership, so a release must follow. The mark is then used up,
    // and the next wait gives plain kSignaled.
    EXPECT_EQ(WaitMutex(mutex.Get(), 1000), WaitResult::kAbandoned);
    EXPECT_EQ(ReleaseMutexObject(mutex.Get()), kOk);
    EXPECT_EQ(WaitMutex(mutex.Get(), 0), WaitResult::kSignaled);
    EXPECT_EQ(ReleaseMutexObject(mutex.Get()), kOk);
}

TEST_F(MutexTest, MutexOfAKilledProcessIsAbandonedToTheNextWaiter) {
    test::Child holder;
    ASSERT_TRUE(holder.Start({"hold-mutex", MarkerPath("holder"), Name("m")}));
    ASSERT_TRUE(WaitForFile(MarkerPath("holder")));
    Mutex mutex = Make("m");
    EXPECT_EQ(WaitMutex(mutex.Get(), 0), WaitResult::kTimeout);
    std::atomic<bool> waiting{false};
    WaitResult result = WaitResult::kFailed;
    std::thread waiter([&] {
        waiting = true;
        result = WaitMutex(mutex.Get(), 10000);
    });
    // waiting is set just before the wait, so the kill may land before or after the thread blocks;
    // kAbandoned is expected either way.
    while (!waiting) {
        std::this_thread::yield();
    }
    holder.Kill();
    // result is not atomic: the join orders the thread's write before the read below.
    waiter.join();
    EXPECT_EQ(result, WaitResult::kAbandoned);
    // The waiter's thread took it over; that thread has ended too, so it is abandoned again.
    EXPECT_EQ(WaitMutex(mutex.Get(), 1000), WaitResult::kAbandoned);
    EXPECT_EQ(ReleaseMutexObject(mutex.Get()), kOk);
}

}  // namespace
}  // namespace zv::platform
