#include "platform/time.h"

#include <gtest/gtest.h>

namespace zv::platform {
namespace {

TEST(TimeTest, TheTickCountFollowsSleeps) {
    const uint32_t start = TickCount();
    SleepMs(50);
    const uint32_t elapsed = TickCount() - start;
    EXPECT_GE(elapsed, 30u);  // the counter may tick in steps of 16 ms
    EXPECT_LT(elapsed, 5000u);
    SleepMs(0);  // yields and returns
}

}  // namespace
}  // namespace zv::platform
