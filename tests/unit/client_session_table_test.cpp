// The session table: handles, snapshots, index access, buffer growth and the operation lock.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "fixtures/test_session.h"
#include "platform/sync.h"
#include "session/operation_lock.h"
#include "session/session.h"
#include "session/session_table.h"

namespace zv::test {
namespace {

TEST(SessionTableTest, WithoutItsLockEveryHandleIsUnknown) {
    SessionTable table;
    SessionRecord record{};
    SessionSnapshot snapshot{};
    EXPECT_FALSE(table.HasLock());
    EXPECT_EQ(-1, table.FindSession(&record));
    EXPECT_EQ(-1, table.CopySession(&record, snapshot));
    EXPECT_FALSE(table.Append(&record));
    EXPECT_EQ(nullptr, table.SessionAt(0));
}

TEST(SessionTableTest, FindsHandlesByAddressInOpeningOrder) {
    SessionTable table;
    TestSession first(table);
    TestSession second(table);
    ASSERT_TRUE(first.added() && second.added());
    EXPECT_EQ(0, table.FindSession(first.handle()));
    EXPECT_EQ(1, table.FindSession(second.handle()));
    EXPECT_EQ(-1, table.FindSession(nullptr));
    int stranger = 0;
    EXPECT_EQ(-1, table.FindSession(&stranger));
}

TEST(SessionTableTest, ARemovedHandleIsUnknownAndLaterIndexesMoveDown) {
    SessionTable table;
    TestSession first(table);
    TestSession second(table);
    ASSERT_TRUE(table.Remove(first.handle()));
    EXPECT_EQ(-1, table.FindSession(first.handle()));
    EXPECT_FALSE(table.Remove(first.handle()));
    EXPECT_EQ(0, table.FindSession(second.handle()));
    // An index kept from before the removal has run past the table's end.
    EXPECT_EQ(&second.record(), table.SessionAt(0));
    EXPECT_EQ(nullptr, table.SessionAt(1));
    EXPECT_EQ(nullptr, table.SessionAt(-1));
}

TEST(SessionTableTest, SnapshotCopiesTheLeadingFields) {
    SessionTable table;
    TestSession session(table, 4096, 2048, "VX-7");
    SessionRecord& record = session.record();
    record.head.portParameter = 1;
    record.head.versionAndFlags = 0x100600;
    record.head.canAbortTransfer = 1;
    ASSERT_TRUE(table.EnsureOperationLock(record));

    SessionSnapshot snapshot{};
    ASSERT_EQ(0, table.CopySession(session.handle(), snapshot));
    EXPECT_EQ(1u, snapshot.portParameter);
    EXPECT_EQ(record.head.operationLock, snapshot.operationLock);
    EXPECT_STREQ("VX-7", snapshot.modelName);
    EXPECT_EQ(4096u, snapshot.maxIncomingDataSize);
    EXPECT_EQ(2048u, snapshot.maxOutgoingDataSize);
    EXPECT_EQ(0x100600u, snapshot.versionAndFlags);
    EXPECT_EQ(1u, snapshot.canAbortTransfer);
}

TEST(SessionTableTest, EnsureOperationLockCreatesOneSemaphoreOnce) {
    SessionTable table;
    TestSession session(table);
    ASSERT_TRUE(table.EnsureOperationLock(session.record()));
    const platform::SemaphoreHandle lock = session.record().head.operationLock;
    ASSERT_NE(nullptr, lock);
    ASSERT_TRUE(table.EnsureOperationLock(session.record()));
    EXPECT_EQ(lock, session.record().head.operationLock);
}

TEST(SessionBufferTest, GrowthKeepsALargeEnoughBufferAndReplacesASmallOne) {
    SessionRecord record{};
    ASSERT_TRUE(EnsureRequestCapacity(record, 64));
    EXPECT_EQ(64u, record.requestCapacity);
    std::memset(record.requestBuffer, 0x5A, 64 + 3);
    uint8_t* const first = record.requestBuffer;

    ASSERT_TRUE(EnsureRequestCapacity(record, 10));
    EXPECT_EQ(first, record.requestBuffer);
    EXPECT_EQ(64u, record.requestCapacity);
    EXPECT_EQ(0x5A, record.requestBuffer[63]);

    ASSERT_TRUE(EnsureRequestCapacity(record, 65));
    EXPECT_EQ(65u, record.requestCapacity);
    record.requestBuffer[65 + 2] = 1;  // size + 3 bytes are there

    ASSERT_TRUE(EnsureResponseCapacity(record, 41));
    EXPECT_EQ(41u, record.responseCapacity);
    EXPECT_NE(nullptr, record.responseBuffer);
    delete[] record.requestBuffer;
    delete[] record.responseBuffer;
}

TEST(OperationLockTest, UnnamedAndEmptyNamedLocksAreSeparateSemaphoresOfCountOne) {
    for (const char* name : {static_cast<const char*>(nullptr), ""}) {
        platform::SemaphoreHandle first = nullptr;
        platform::SemaphoreHandle second = nullptr;
        ASSERT_EQ(0, AcquireOperationLock(&first, name));
        ASSERT_EQ(0, AcquireOperationLock(&second, name));  // not the same semaphore
        EXPECT_NE(first, second);
        EXPECT_EQ(platform::WaitResult::kTimeout, platform::WaitSemaphore(first, 0));
        EXPECT_EQ(0, ReleaseOperationLock(first));
        EXPECT_EQ(-1, ReleaseOperationLock(first)) << "a count of one is the maximum";
        EXPECT_EQ(0, ReleaseOperationLock(second));
        platform::CloseSemaphore(first);
        platform::CloseSemaphore(second);
    }
}

TEST(OperationLockTest, NamedLockIsSharedByEveryoneWhoNamesIt) {
    const std::string name =
        "zv-unit-lock-" +
        std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    platform::SemaphoreHandle first = nullptr;
    platform::SemaphoreHandle second = nullptr;
    ASSERT_EQ(0, AcquireOperationLock(&first, name.c_str()));
    ASSERT_TRUE(EnsureOperationLock(&second, name.c_str()));
    EXPECT_EQ(platform::WaitResult::kTimeout, platform::WaitSemaphore(second, 0))
        << "the second holder must find the first one's lock taken";
    EXPECT_EQ(0, ReleaseOperationLock(first));
    EXPECT_EQ(platform::WaitResult::kSignaled, platform::WaitSemaphore(second, 0));
    EXPECT_EQ(0, ReleaseOperationLock(second));
    platform::CloseSemaphore(first);
    platform::CloseSemaphore(second);
}

TEST(OperationLockTest, HoldReleasesAtTheEndOfItsScope) {
    platform::SemaphoreHandle slot = nullptr;
    {
        OperationLockHold hold;
        ASSERT_EQ(0u, hold.Acquire(&slot));
    }
    EXPECT_EQ(platform::WaitResult::kSignaled, platform::WaitSemaphore(slot, 0));
    EXPECT_EQ(0, ReleaseOperationLock(slot));
    platform::CloseSemaphore(slot);
}

}  // namespace
}  // namespace zv::test
