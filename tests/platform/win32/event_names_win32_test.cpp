// Win32 keeps named objects in the system's namespace; the runtime folder variable gives their
// names a prefix of their own, so that the same name under two folders is two objects.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/errors.h"
#include "platform/event.h"
#include "platform/ipc_support.h"

namespace zv::platform {
namespace {

constexpr const char* kRuntimeVariable = "ZIVODIZU_RUNTIME_DIR";

class EventNamesWin32Test : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* value = std::getenv(kRuntimeVariable);
        saved_ = value != nullptr ? value : "";
    }
    void TearDown() override { _putenv_s(kRuntimeVariable, saved_.c_str()); }

    std::string saved_;
};

TEST_F(EventNamesWin32Test, NamedEventsOfTwoRuntimeFoldersAreApart) {
    const std::string name = test::RunPrefix() + "wake";
    ASSERT_EQ(_putenv_s(kRuntimeVariable, "C:\\zv-first"), 0);
    EventHandle handle = nullptr;
    ASSERT_EQ(CreateEventObject(name, EventReset::kManual, false, &handle), kOk);
    const Event here(handle);
    ASSERT_EQ(SetEventObject(here.Get()), kOk);

    ASSERT_EQ(_putenv_s(kRuntimeVariable, "C:\\zv-second"), 0);
    EXPECT_EQ(OpenEventByName(name, &handle), kErrorFileNotFound);
    bool existed = true;
    ASSERT_EQ(CreateEventObject(name, EventReset::kManual, false, &handle, &existed), kOk);
    const Event there(handle);
    EXPECT_FALSE(existed);
    EXPECT_EQ(WaitEvent(there.Get(), 0), WaitResult::kTimeout);

    ASSERT_EQ(_putenv_s(kRuntimeVariable, "C:\\zv-first"), 0);
    ASSERT_EQ(OpenEventByName(name, &handle), kOk);
    const Event again(handle);
    EXPECT_EQ(WaitEvent(again.Get(), 0), WaitResult::kSignaled);
}

}  // namespace
}  // namespace zv::platform
