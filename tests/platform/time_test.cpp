/*
 * Checks that the tick count advances with a sleep and which texts are accepted as a default
 * time-out.
 */
#include "platform/time.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace zv::platform {
namespace {

TEST(TimeTest, TheTickCountFollowsSleeps) {
    const uint32_t start = TickCount();
    SleepMs(50);
    // Unsigned subtraction stays right even if the counter wraps to 0 between the two readings.
    const uint32_t elapsed = TickCount() - start;
    EXPECT_GE(elapsed, 30u);  // the counter may tick in steps of 16 ms
    EXPECT_LT(elapsed, 5000u);
    SleepMs(0);  // yields and returns
}

// Accepted numbers run from 1 to 4294967293. The values just outside, a number too big for 32
// bits, a sign, a leading space and trailing letters are all refused.
TEST(TimeTest, TheDefaultTimeOutIsAMinuteUnlessTheEnvironmentAcceptablyShortensIt) {
    struct Case {
        const char* text;
        bool accepted;
        uint32_t ms;
    } cases[] = {
        {"500", true, 500},        {"1", true, 1},           {"4294967293", true, 0xFFFFFFFDu},
        {"0", false, 0},           {"4294967294", false, 0},  // the default's own stand-in
        {"99999999999", false, 0}, {"", false, 0},           {"-5", false, 0},
        {"12ms", false, 0},        {" 12", false, 0},
    };
    for (const Case& c : cases) {
        uint32_t ms = 0;
        EXPECT_EQ(c.accepted, detail::ParseTimeoutText(c.text, ms)) << '"' << c.text << '"';
        if (c.accepted) {
            EXPECT_EQ(c.ms, ms) << c.text;
        }
    }
    // A value set in the environment could replace the 60000 ms, so the default is checked only
    // without one.
    if (std::getenv("ZIVODIZU_DEFAULT_TIMEOUT_MS") == nullptr) {
        EXPECT_EQ(60000u, DefaultTimeoutMs());
    }
}

}  // namespace
}  // namespace zv::platform
