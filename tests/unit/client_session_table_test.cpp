// The session table: handles, holds, snapshots, buffer growth and the operation lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "fixtures/test_session.h"
#include "platform/sync.h"
#include "session/operation_lock.h"
#include "session/session.h"
#include "session/session_table.h"

namespace zv::test {
namespace {

// The tests drive a SessionTable through TestSession records, then the message buffer and the
// operation lock that a record carries. Find turns a handle, which is the record's address, into a
// SessionHold; Remove takes the record out of the table and gives its ownership back once the last
// hold is gone. The lock tests use bare semaphore slots, where a wait of 0 ms serves as a probe:
// it takes the lock if it is free and times out if it is not. A probe that succeeds has to be
// followed by a release.
TEST(SessionTableTest, WithoutItsLockEveryHandleIsUnknown) {
    SessionTable table;
    std::unique_ptr<SessionRecord> record = SessionRecord::Create();
    SessionRecord* const handle = record.get();
    EXPECT_FALSE(table.HasLock());
    // Asked twice to show that a failed lookup changes nothing for the next one.
    EXPECT_FALSE(table.Find(handle));
    EXPECT_FALSE(table.Find(handle));
    // Append takes the caller's unique_ptr by reference, so a refusal can leave the record in it.
    EXPECT_FALSE(table.Append(record));
    EXPECT_EQ(handle, record.get()) << "a record the table did not take stays with the caller";
    EXPECT_EQ(nullptr, table.Remove(handle));
}

TEST(SessionTableTest, FindsHandlesByAddress) {
    SessionTable table;
    TestSession first(table);
    TestSession second(table);
    ASSERT_TRUE(first.added() && second.added());
    EXPECT_EQ(&first.record(), &table.Find(first.handle()).record());
    EXPECT_EQ(&second.record(), &table.Find(second.handle()).record());
    EXPECT_FALSE(table.Find(nullptr));
    // The address of something that is no record: it must simply not be found, also on a second
    // try.
    int stranger = 0;
    EXPECT_FALSE(table.Find(&stranger));
    EXPECT_FALSE(table.Find(&stranger));
}

TEST(SessionTableTest, ARemovedHandleIsUnknownAndTheOthersStay) {
    SessionTable table;
    TestSession first(table);
    TestSession second(table);
    SessionRecord* const handle = first.Release();
    // Remove returns the record as a unique_ptr, so this test now owns it and frees it at the end
    // of the scope.
    const std::unique_ptr<SessionRecord> removed = table.Remove(handle);
    EXPECT_EQ(handle, removed.get());
    EXPECT_FALSE(table.Find(handle));
    // A second Remove of the same handle finds nothing and gives null, so the record cannot get
    // two owners.
    EXPECT_EQ(nullptr, table.Remove(handle));
    EXPECT_TRUE(table.Find(second.handle()));
}

TEST(SessionTableTest, RemoveWaitsForTheLastHold) {
    SessionTable table;
    TestSession session(table);
    // Two holds on one record, so the test can tell waiting for the last hold from waiting for
    // just one.
    SessionHold first = table.Find(session.handle());
    SessionHold second = table.Find(session.handle());
    ASSERT_TRUE(first && second);
    std::atomic<bool> removed{false};
    SessionRecord* const handle = session.Release();
    // Remove blocks while holds exist, so it needs its own thread; called here it would wait for
    // holds that this same thread has yet to reset.
    std::thread closer([&] {
        const std::unique_ptr<SessionRecord> record = table.Remove(handle);
        removed = record != nullptr;
    });
    // Out of the table at once: no later lookup finds it, while the holds keep it alive.
    while (table.Find(handle)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(table.Find(handle));
    first.Reset();
    // Gives the closer time to return too early, which the next check would show.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(removed) << "one hold remains";
    EXPECT_EQ(handle, &second.record());
    second.Reset();
    closer.join();
    EXPECT_TRUE(removed);
}

TEST(SessionTableTest, HoldsCarryTheSnapshotOfTheLeadingFields) {
    SessionTable table;
    // The two sizes differ so that a swap of incoming and outgoing would show. The other fields
    // are set before Find, because the hold carries a snapshot and not a view of the record.
    TestSession session(table, 4096, 2048, "VX-7");
    SessionRecord& record = session.record();
    record.portParameter = 1;
    record.versionAndFlags = 0x100600;
    record.canAbortTransfer = 1;

    const SessionHold hold = table.Find(session.handle());
    ASSERT_TRUE(hold);
    const SessionSnapshot& snapshot = hold.snapshot();
    EXPECT_EQ(1u, snapshot.portParameter);
    EXPECT_STREQ("VX-7", snapshot.modelName);
    EXPECT_EQ(4096u, snapshot.maxIncomingDataSize);
    EXPECT_EQ(2048u, snapshot.maxOutgoingDataSize);
    EXPECT_EQ(0x100600u, snapshot.versionAndFlags);
    EXPECT_EQ(1u, snapshot.canAbortTransfer);
    EXPECT_EQ(session.handle(), hold.handle());
}

TEST(SessionTableTest, EnsureOperationLockCreatesOneSemaphoreOnce) {
    SessionTable table;
    TestSession session(table);
    ASSERT_TRUE(table.EnsureOperationLock(session.record()));
    const platform::SemaphoreHandle lock = session.record().operationLock.Get();
    ASSERT_NE(nullptr, lock);
    // The second call must keep the semaphore: replacing it would leave a holder of the old one
    // without effect on later callers.
    ASSERT_TRUE(table.EnsureOperationLock(session.record()));
    EXPECT_EQ(lock, session.record().operationLock.Get());
}

TEST(SessionBufferTest, GrowthKeepsALargeEnoughBufferAndReplacesASmallOne) {
    MessageBuffer buffer;
    ASSERT_TRUE(buffer.Ensure(64));
    EXPECT_EQ(64u, buffer.capacity());
    // Writes 67 bytes: three more than the capacity are usable, though capacity() does not count
    // them.
    std::memset(buffer.data(), 0x5A, 64 + 3);
    uint8_t* const first = buffer.data();

    ASSERT_TRUE(buffer.Ensure(10));
    EXPECT_EQ(first, buffer.data());
    EXPECT_EQ(64u, buffer.capacity());
    // The last byte within the capacity still has its value, so the smaller request neither moved
    // nor cleared the buffer.
    EXPECT_EQ(0x5A, buffer.data()[63]);

    // One byte more than the capacity is enough to replace the buffer, and the new capacity is
    // exactly 65, not rounded up. Pointers taken before, such as first, must not be used after
    // this.
    ASSERT_TRUE(buffer.Ensure(65));
    EXPECT_EQ(65u, buffer.capacity());
    buffer.data()[65 + 2] = 1;  // size + 3 bytes are there
}

TEST(OperationLockTest, UnnamedAndEmptyNamedLocksAreSeparateSemaphoresOfCountOne) {
    // A null name and an empty one must behave alike: each slot gets a semaphore of its own.
    for (const char* name : {static_cast<const char*>(nullptr), ""}) {
        platform::Semaphore first;
        platform::Semaphore second;
        ASSERT_TRUE(AcquireOperationLock(first, name));
        ASSERT_TRUE(AcquireOperationLock(second, name));  // not the same semaphore
        EXPECT_NE(first.Get(), second.Get());
        // The count is 0 after the acquire, so a wait of 0 ms times out at once.
        EXPECT_EQ(platform::WaitResult::kTimeout, platform::WaitSemaphore(first.Get(), 0));
        EXPECT_TRUE(ReleaseOperationLock(first.Get()));
        EXPECT_FALSE(ReleaseOperationLock(first.Get())) << "a count of one is the maximum";
        EXPECT_TRUE(ReleaseOperationLock(second.Get()));
    }
}

TEST(OperationLockTest, NamedLockIsSharedByEveryoneWhoNamesIt) {
    // The clock value keeps the name apart from those of other runs, which could otherwise hold
    // the same named semaphore.
    const std::string name =
        "zv-unit-lock-" +
        std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    platform::Semaphore first;
    platform::Semaphore second;
    ASSERT_TRUE(AcquireOperationLock(first, name.c_str()));
    // Ensure gives the slot its semaphore without taking it; an acquire here would wait for the
    // first holder.
    ASSERT_TRUE(EnsureOperationLock(second, name.c_str()));
    EXPECT_EQ(platform::WaitResult::kTimeout, platform::WaitSemaphore(second.Get(), 0))
        << "the second holder must find the first one's lock taken";
    EXPECT_TRUE(ReleaseOperationLock(first.Get()));
    // A release through one slot lets the other in, so both refer to one semaphore. This wait
    // takes the lock, hence the release after it.
    EXPECT_EQ(platform::WaitResult::kSignaled, platform::WaitSemaphore(second.Get(), 0));
    EXPECT_TRUE(ReleaseOperationLock(second.Get()));
}

TEST(OperationLockTest, HoldReleasesAtTheEndOfItsScope) {
    // Declared outside the inner scope because the hold releases this semaphore at the scope's
    // end, and the test probes it afterwards.
    platform::Semaphore slot;
    {
        OperationLockHold hold;
        ASSERT_EQ(VX_OK, hold.Acquire(slot));
    }
    EXPECT_EQ(platform::WaitResult::kSignaled, platform::WaitSemaphore(slot.Get(), 0));
    EXPECT_TRUE(ReleaseOperationLock(slot.Get()));
}

}  // namespace
}  // namespace zv::test
