/*
 * Exercises a recursive critical section and counting semaphores, unnamed and named, through their
 * create, open, wait and release calls. Most semaphore waits use a time-out of 0, so they report
 * at once whether a unit was free, and the order of waits and releases traces the count. Where a
 * case needs a semaphore to end at a given moment, it closes the raw handle itself instead of
 * passing it to an owner.
 */
#include "platform/sync.h"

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

// Counts whole milliseconds, rounded down; the steady clock keeps changes of the system time out
// of the result.
uint32_t ElapsedMs(Clock::time_point start) {
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

TEST(CriticalSectionTest, IsRecursiveAndExcludesOtherThreads) {
    CriticalSection section;
    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                const CriticalSectionGuard outer(section);
                // Enters the section a second time on the same thread, which would block forever
                // if the section were not recursive.
                const CriticalSectionGuard inner(section);
                ++counter;
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // The counter is a plain int, so only the section keeps increments from being lost: 4 threads
    // times 2000 passes give 8000. The joins above let this thread read it without entering the
    // section.
    EXPECT_EQ(counter, 8000);
}

class SemaphoreTest : public test::IpcTest {};

TEST_F(SemaphoreTest, UnnamedCountsUnitsUpToItsMaximum) {
    Semaphore semaphore;
    SemaphoreHandle handle = nullptr;
    ASSERT_EQ(CreateSemaphoreObject(nullptr, 1, 2, &handle), kOk);
    semaphore.Reset(handle);
    // The count starts at 1 of at most 2, so the first wait takes the unit and the second finds
    // none. Two releases raise it to 2, the third is refused, and the two waits that then succeed
    // before a time-out show that the refusal left the count at 2.
    EXPECT_EQ(WaitSemaphore(handle, 0), WaitResult::kSignaled);
    EXPECT_EQ(WaitSemaphore(handle, 0), WaitResult::kTimeout);
    EXPECT_EQ(ReleaseSemaphoreObject(handle), kOk);
    EXPECT_EQ(ReleaseSemaphoreObject(handle), kOk);
    EXPECT_EQ(ReleaseSemaphoreObject(handle), kErrorTooManyPosts);
    EXPECT_EQ(WaitSemaphore(handle, 0), WaitResult::kSignaled);
    EXPECT_EQ(WaitSemaphore(handle, 0), WaitResult::kSignaled);
    EXPECT_EQ(WaitSemaphore(handle, 0), WaitResult::kTimeout);
}

TEST_F(SemaphoreTest, BadArgumentsAreRefused) {
    SemaphoreHandle handle = nullptr;
    // An initial count above the maximum (2 of 1) and a maximum of 0 are both refused, and neither
    // may leave anything in the handle.
    EXPECT_EQ(CreateSemaphoreObject("", 2, 1, &handle), kErrorInvalidParameter);
    EXPECT_EQ(CreateSemaphoreObject(nullptr, 0, 0, &handle), kErrorInvalidParameter);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(WaitSemaphore(nullptr, 0), WaitResult::kFailed);
    EXPECT_NE(ReleaseSemaphoreObject(nullptr), kOk);
}

TEST_F(SemaphoreTest, WaitTimesOutAfterItsTimeAndWakesOnRelease) {
    // Both rounds take the same steps, but only a name that is not empty goes through Name().
    for (const char* name : {"", "timed"}) {
        SCOPED_TRACE(name);
        const std::string full = name[0] == '\0' ? std::string() : Name(name);
        SemaphoreHandle handle = nullptr;
        ASSERT_EQ(CreateSemaphoreObject(full.c_str(), 0, 1, &handle), kOk);
        const Semaphore owner(handle);
        const auto start = Clock::now();
        EXPECT_EQ(WaitSemaphore(handle, 100), WaitResult::kTimeout);
        const uint32_t elapsed = ElapsedMs(start);
        // The lower bound allows a wait that ends up to 5 ms early; the upper one allows for a
        // slow machine.
        EXPECT_GE(elapsed, 95u);
        EXPECT_LT(elapsed, 5000u);

        std::atomic<bool> acquired{false};
        std::thread waiter(
            [&] { acquired = WaitSemaphore(handle, 10000) == WaitResult::kSignaled; });
        // Gives the waiter time to block, so that the release normally wakes a waiting thread. If
        // the waiter comes later, the released unit is still in the count and its wait takes it,
        // so the result is the same.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(ReleaseSemaphoreObject(handle), kOk);
        // The waiter's own time-out of 10 seconds bounds this join if the release fails to wake
        // it.
        waiter.join();
        EXPECT_TRUE(acquired);
    }
}

TEST_F(SemaphoreTest, NamedIsOpenedByNameAndSharesItsUnit) {
    SemaphoreHandle missing = nullptr;
    EXPECT_EQ(OpenSemaphoreByName(Name("lock").c_str(), &missing), kErrorFileNotFound);
    EXPECT_EQ(missing, nullptr);

    SemaphoreHandle first = nullptr;
    ASSERT_EQ(CreateSemaphoreObject(Name("lock").c_str(), 1, 1, &first), kOk);
    const Semaphore firstOwner(first);
    SemaphoreHandle second = nullptr;
    ASSERT_EQ(OpenSemaphoreByName(Name("lock").c_str(), &second), kOk);
    const Semaphore secondOwner(second);
    // A second create opens the same semaphore and leaves its count alone.
    SemaphoreHandle third = nullptr;
    ASSERT_EQ(CreateSemaphoreObject(Name("lock").c_str(), 0, 1, &third), kOk);
    const Semaphore thirdOwner(third);

    // The three handles share one unit: once the first has taken it, the others time out. A unit
    // released through one handle can be taken through another.
    EXPECT_EQ(WaitSemaphore(first, 0), WaitResult::kSignaled);
    EXPECT_EQ(WaitSemaphore(second, 0), WaitResult::kTimeout);
    EXPECT_EQ(WaitSemaphore(third, 0), WaitResult::kTimeout);
    EXPECT_EQ(ReleaseSemaphoreObject(first), kOk);
    EXPECT_EQ(WaitSemaphore(third, 0), WaitResult::kSignaled);
    EXPECT_EQ(ReleaseSemaphoreObject(third), kOk);
}

TEST_F(SemaphoreTest, NamedCountingSemaphoreIsSharedBetweenHandles) {
    SemaphoreHandle first = nullptr;
    ASSERT_EQ(CreateSemaphoreObject(Name("pool").c_str(), 2, 3, &first), kOk);
    const Semaphore firstOwner(first);
    SemaphoreHandle second = nullptr;
    ASSERT_EQ(OpenSemaphoreByName(Name("pool").c_str(), &second), kOk);
    const Semaphore secondOwner(second);
    // The count starts at 2 of at most 3, and two waits through different handles empty it. Three
    // releases fill it again and the fourth is refused, whichever handle they come through.
    EXPECT_EQ(WaitSemaphore(second, 0), WaitResult::kSignaled);
    EXPECT_EQ(WaitSemaphore(first, 0), WaitResult::kSignaled);
    EXPECT_EQ(WaitSemaphore(second, 0), WaitResult::kTimeout);
    EXPECT_EQ(ReleaseSemaphoreObject(first), kOk);
    EXPECT_EQ(ReleaseSemaphoreObject(first), kOk);
    EXPECT_EQ(ReleaseSemaphoreObject(second), kOk);
    EXPECT_EQ(ReleaseSemaphoreObject(second), kErrorTooManyPosts);
}

TEST_F(SemaphoreTest, NamedSemaphoreEndsWithItsLastHandle) {
    SemaphoreHandle handle = nullptr;
    ASSERT_EQ(CreateSemaphoreObject(Name("gone").c_str(), 1, 1, &handle), kOk);
    EXPECT_EQ(WaitSemaphore(handle, 0), WaitResult::kSignaled);
    // This is the only handle, so closing it ends the semaphore and frees the name before the open
    // below.
    CloseSemaphore(handle);
    EXPECT_EQ(OpenSemaphoreByName(Name("gone").c_str(), &handle), kErrorFileNotFound);
    // Created afresh: the new initial count holds, not the old state.
    ASSERT_EQ(CreateSemaphoreObject(Name("gone").c_str(), 0, 1, &handle), kOk);
    EXPECT_EQ(WaitSemaphore(handle, 0), WaitResult::kTimeout);
    CloseSemaphore(handle);
}

}  // namespace
}  // namespace zv::platform
