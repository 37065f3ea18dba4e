// POSIX goes beyond Windows here: a named semaphore of maximum count 1 gets its unit back when the
// process holding it dies, so that a crashed enumeration never blocks every later one.
#include <gtest/gtest.h>

#include "platform/errors.h"
#include "platform/ipc_support.h"
#include "platform/sync.h"

namespace zv::platform {
namespace {

using test::Child;

class SemaphoreRecoveryTest : public test::IpcTest {};

TEST_F(SemaphoreRecoveryTest, UnitOfKilledHolderComesBack) {
    const std::string name = Name("enumeration");
    Child holder;
    ASSERT_TRUE(holder.Start({"hold-semaphore", MarkerPath("holder"), name}));
    ASSERT_TRUE(WaitForFile(MarkerPath("holder")));

    SemaphoreHandle handle = nullptr;
    ASSERT_EQ(CreateSemaphoreObject(name.c_str(), 1, 1, &handle), kOk);
    const Semaphore owner(handle);
    EXPECT_EQ(WaitSemaphore(handle, 0), WaitResult::kTimeout);
    holder.Kill();
    EXPECT_EQ(WaitSemaphore(handle, 5000), WaitResult::kSignaled);
    EXPECT_EQ(ReleaseSemaphoreObject(handle), kOk);
}

}  // namespace
}  // namespace zv::platform
