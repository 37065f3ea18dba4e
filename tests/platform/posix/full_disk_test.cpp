// Named objects in a runtime directory whose file system is full: creating one fails with 112
// and leaves no file, where a mapping without its storage would kill the process at the first
// write.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fixtures/full_file_system.h"
#include "platform/errors.h"
#include "platform/event.h"
#include "platform/ipc_support.h"
#include "platform/mutex.h"
#include "platform/shared_memory.h"
#include "platform/sync.h"

namespace zv::platform {
namespace {

class FullDiskTest : public test::IpcTest {
  protected:
    void SetUp() override {
        test::IpcTest::SetUp();
        disk_ = std::make_unique<test::FullFileSystem>(directory_ + "/full");
        if (!disk_->full()) {
            GTEST_SKIP() << disk_->reason();
        }
        test::SetRuntimeDirectory(disk_->runtime().string());
    }
    void TearDown() override {
        disk_.reset();
        test::IpcTest::TearDown();
    }

    std::unique_ptr<test::FullFileSystem> disk_;
};

TEST_F(FullDiskTest, CreatingANamedObjectFailsWithDiskFullAndLeavesNoFile) {
    MutexHandle mutex = nullptr;
    EXPECT_EQ(CreateMutexObject("mutex", &mutex), kErrorDiskFull);
    EXPECT_EQ(mutex, nullptr);
    EventHandle event = nullptr;
    EXPECT_EQ(CreateEventObject("event", EventReset::kManual, true, &event), kErrorDiskFull);
    EXPECT_EQ(event, nullptr);
    SemaphoreHandle semaphore = nullptr;
    EXPECT_EQ(CreateSemaphoreObject("unit", 0, 1, &semaphore), kErrorDiskFull);
    EXPECT_EQ(CreateSemaphoreObject("count", 3, 5, &semaphore), kErrorDiskFull);
    EXPECT_EQ(semaphore, nullptr);
    SharedMemoryHandle block = nullptr;
    EXPECT_EQ(CreateSharedMemory("block", 20, &block), kErrorDiskFull);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(disk_->RuntimeEntries(), std::vector<std::string>{});
}

}  // namespace
}  // namespace zv::platform
