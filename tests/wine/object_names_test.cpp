// Named objects of the Win32 backend under $ZIVODIZU_RUNTIME_DIR: objects of one runtime
// directory meet, those of two never do, whatever the kind or namespace of the name.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/errors.h"
#include "platform/event.h"
#include "platform/mailslot.h"
#include "platform/mutex.h"
#include "platform/shared_memory.h"
#include "platform/sync.h"

namespace zv::platform {
namespace {

// ASSERT_TRUE leaves only this helper when it fails; the calling test records the failure but
// carries on.
void UseRuntime(const char* directory) {
    ASSERT_TRUE(SetEnvironmentVariableA("ZIVODIZU_RUNTIME_DIR", directory));
}

class ObjectNamesTest : public ::testing::Test {
  protected:
    // The variable belongs to the whole process, so a value left behind would change the names
    // used by later tests. Passing null deletes it, and gtest runs TearDown even after a failed
    // ASSERT.
    void TearDown() override { SetEnvironmentVariableA("ZIVODIZU_RUNTIME_DIR", nullptr); }
};

TEST_F(ObjectNamesTest, EveryKindMeetsOnlyItsOwnRuntimeDirectory) {
    const char* const first = "C:\\runs\\first";
    const char* const second = "C:\\runs\\second";
    for (const std::string name : {"zv-names-", "Global\\zv-names-"}) {
        SCOPED_TRACE(name);
        UseRuntime(first);
        MutexHandle mutex = nullptr;
        ASSERT_EQ(CreateMutexObject(name + "mutex", &mutex, nullptr), kOk);
        // Each object stays held for the rest of the iteration. Windows removes a named object
        // when its last handle closes, and the lookups below would then find nothing for the wrong
        // reason.
        const Mutex heldMutex(mutex);
        SharedMemoryHandle block = nullptr;
        ASSERT_EQ(CreateSharedMemory(name + "block", 20, &block, nullptr), kOk);
        const SharedMemory heldBlock(block);
        EventHandle event = nullptr;
        ASSERT_EQ(CreateEventObject(name + "event", EventReset::kManual, false, &event, nullptr),
                  kOk);
        const Event heldEvent(event);
        SemaphoreHandle semaphore = nullptr;
        ASSERT_EQ(CreateSemaphoreObject((name + "semaphore").c_str(), 0, 1, &semaphore), kOk);
        const Semaphore heldSemaphore(semaphore);

        // The creating directory comes last: its successful opens prove that the objects still
        // existed while the two earlier lookups failed. The cast gives the list a single element
        // type, which its deduction needs.
        for (const char* runtime : {second, static_cast<const char*>(nullptr), first}) {
            SCOPED_TRACE(runtime == nullptr ? "no runtime directory" : runtime);
            // This compares pointers, not text. It works because the list reuses the variable
            // first itself.
            const auto expected = runtime == first ? kOk : kErrorFileNotFound;
            SetEnvironmentVariableA("ZIVODIZU_RUNTIME_DIR", runtime);
            MutexHandle otherMutex = nullptr;
            EXPECT_EQ(OpenMutexByName(name + "mutex", &otherMutex), expected);
            const Mutex ownedMutex(otherMutex);
            SharedMemoryHandle otherBlock = nullptr;
            EXPECT_EQ(OpenSharedMemory(name + "block", MapAccess::kRead, &otherBlock), expected);
            const SharedMemory ownedBlock(otherBlock);
            EventHandle otherEvent = nullptr;
            EXPECT_EQ(OpenEventByName(name + "event", &otherEvent), expected);
            const Event ownedEvent(otherEvent);
            SemaphoreHandle otherSemaphore = nullptr;
            EXPECT_EQ(OpenSemaphoreByName((name + "semaphore").c_str(), &otherSemaphore), expected);
            const Semaphore ownedSemaphore(otherSemaphore);
        }
    }
}

TEST_F(ObjectNamesTest, MailslotWritersReachOnlyAReaderOfTheirRuntimeDirectory) {
    UseRuntime("C:\\runs\\first");
    MailslotHandle reader = nullptr;
    // The reader has to come first, since a mailslot can be opened for writing only once it
    // exists.
    ASSERT_EQ(CreateMailslotReader("00000000.420", 0, nullptr, &reader), kOk);
    const Mailslot heldReader(reader);
    MailslotHandle writer = nullptr;
    // Shows that the name can be reached from its own directory, which gives the failures below
    // their meaning.
    ASSERT_EQ(OpenMailslotWriter("00000000.420", &writer), kOk);
    const Mailslot heldWriter(writer);
    for (const char* runtime : {"C:\\runs\\second", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(runtime == nullptr ? "no runtime directory" : runtime);
        SetEnvironmentVariableA("ZIVODIZU_RUNTIME_DIR", runtime);
        MailslotHandle stranger = nullptr;
        // This must run before ownReader is created, because from then on a writer in this
        // directory would find a mailslot.
        EXPECT_EQ(OpenMailslotWriter("00000000.420", &stranger), kErrorFileNotFound);
        const Mailslot heldStranger(stranger);
        // And the name is free there for a reader of its own.
        MailslotHandle ownReader = nullptr;
        // Windows refuses a second mailslot of the same name, so success while heldReader is alive
        // means the two full names differ.
        EXPECT_EQ(CreateMailslotReader("00000000.420", 0, nullptr, &ownReader), kOk);
        const Mailslot heldOwnReader(ownReader);
    }
}

}  // namespace
}  // namespace zv::platform
