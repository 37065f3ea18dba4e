// Named objects live while a process holds a handle and vanish with their last holder, however
// it ends: nothing that a killed process held stands in the way of the next one.
#include <gtest/gtest.h>

#include "platform/errors.h"
#include "platform/event.h"
#include "platform/ipc_support.h"
#include "platform/mailslot.h"
#include "platform/mutex.h"
#include "platform/shared_memory.h"
#include "platform/sync.h"

namespace zv::platform {
namespace {

class LifetimeTest : public test::IpcTest {};

TEST_F(LifetimeTest, ObjectsOfAKilledHolderLeaveNoTrace) {
    const std::string base = Name("all");
    const std::string mutexName = base + "_mutex";
    const std::string semaphoreName = base + "_semaphore";
    const std::string eventName = base + "_event";
    const std::string blockName = base + "_block";
    const std::string slotName = base + "_slot";
    test::Child holder;
    // Start only launches the helper. The marker file tells that it holds its objects, so the
    // checks below must not run before that wait succeeds.
    ASSERT_TRUE(holder.Start({"hold-everything", MarkerPath("holder"), base}));
    ASSERT_TRUE(WaitForFile(MarkerPath("holder")));
    {
        // While it lives, every object is there.
        MutexHandle mutex = nullptr;
        // The owners in this block close the test's own handles at its end. One still open at the
        // kill would keep its object alive, and the opens below would find it.
        ASSERT_EQ(OpenMutexByName(mutexName, &mutex), kOk);
        const Mutex mutexOwner(mutex);
        // A time-out of 0 asks without waiting. The time-out result shows that the helper owns the
        // mutex and does not merely have it open.
        EXPECT_EQ(WaitMutex(mutex, 0), WaitResult::kTimeout);
        EventHandle event = nullptr;
        ASSERT_EQ(OpenEventByName(eventName, &event), kOk);
        const Event eventOwner(event);
        EXPECT_EQ(WaitEvent(event, 0), WaitResult::kSignaled);
        MailslotHandle reader = nullptr;
        EXPECT_EQ(CreateMailslotReader(slotName, 0, nullptr, &reader), kErrorAlreadyExists);
    }
    holder.Kill();

    MutexHandle mutex = nullptr;
    EXPECT_EQ(OpenMutexByName(mutexName, &mutex), kErrorFileNotFound);
    SemaphoreHandle semaphore = nullptr;
    EXPECT_EQ(OpenSemaphoreByName(semaphoreName.c_str(), &semaphore), kErrorFileNotFound);
    EventHandle event = nullptr;
    EXPECT_EQ(OpenEventByName(eventName, &event), kErrorFileNotFound);
    SharedMemoryHandle block = nullptr;
    EXPECT_EQ(OpenSharedMemory(blockName, MapAccess::kRead, &block), kErrorFileNotFound);
    MailslotHandle writer = nullptr;
    EXPECT_EQ(OpenMailslotWriter(slotName, &writer), kErrorFileNotFound);

    // Created again, each is new and starts from its initial state.
    bool existed = true;
    // Preset to true, so that the false checked below must have come from the call. The same holds
    // for the two later resets.
    ASSERT_EQ(CreateMutexObject(mutexName, &mutex, &existed), kOk);
    const Mutex mutexOwner(mutex);
    EXPECT_FALSE(existed);
    EXPECT_EQ(WaitMutex(mutex, 0), WaitResult::kSignaled);
    EXPECT_EQ(ReleaseMutexObject(mutex), kOk);
    // One free unit out of at most one: the wait below takes it at once, which a count left at
    // zero would not allow.
    ASSERT_EQ(CreateSemaphoreObject(semaphoreName.c_str(), 1, 1, &semaphore), kOk);
    const Semaphore semaphoreOwner(semaphore);
    EXPECT_EQ(WaitSemaphore(semaphore, 0), WaitResult::kSignaled);
    existed = true;
    // Created unsignaled, whereas the killed holder's event was signaled. The time-out below
    // therefore shows that the old state is gone.
    ASSERT_EQ(CreateEventObject(eventName, EventReset::kManual, false, &event, &existed), kOk);
    const Event eventOwner(event);
    EXPECT_FALSE(existed);
    EXPECT_EQ(WaitEvent(event, 0), WaitResult::kTimeout);
    existed = true;
    ASSERT_EQ(CreateSharedMemory(blockName, 4096, &block, &existed), kOk);
    const SharedMemory blockOwner(block);
    EXPECT_FALSE(existed);
    void* view = nullptr;
    ASSERT_EQ(MapSharedView(block, MapAccess::kRead, 4096, &view), kOk);
    const SharedView mapped(view, 4096);
    // A new block reads as zero. Only its first byte is looked at here.
    EXPECT_EQ(static_cast<const unsigned char*>(view)[0], 0);
    MailslotHandle reader = nullptr;
    ASSERT_EQ(CreateMailslotReader(slotName, 0, nullptr, &reader), kOk);
    const Mailslot readerOwner(reader);
}

}  // namespace
}  // namespace zv::platform
