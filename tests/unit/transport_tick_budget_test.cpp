// The millisecond budget of the polling loops and the Windows family behind the
// code paths.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "platform/os_family.h"
#include "platform/sync.h"
#include "platform/version.h"
#include "transport/tick_budget.h"

namespace zv {
namespace {

// The clock of the budget tests. It keeps its value from one test to the next, so each test sets
// it before it makes a budget, and it moves only when a test moves it.
uint32_t fakeNow = 0;
uint32_t FakeTicks() {
    return fakeNow;
}

TEST(TransportTickBudget, RunsDownAndRestarts) {
    fakeNow = 1000;
    CTickBudget budget(FakeTicks);
    budget.Start(100);
    EXPECT_EQ(budget.Remaining(), 100u);
    fakeNow += 30;
    EXPECT_EQ(budget.Remaining(), 70u);
    // Now at 1099, one tick before the end at 1100: a budget with 1 ms left has not expired.
    fakeNow += 69;
    EXPECT_FALSE(budget.Expired());
    fakeNow += 1;
    EXPECT_TRUE(budget.Expired());
    // 600 ms after the start of a 100 ms budget the rest stays at 0 and does not wrap to a huge
    // unsigned number.
    fakeNow += 500;
    EXPECT_EQ(budget.Remaining(), 0u);
    // Takes the length given to Start again, counted from the present tick, 1600.
    budget.Restart();
    EXPECT_EQ(budget.Remaining(), 100u);
}

TEST(TransportTickBudget, ZeroIsExpiredAtOnce) {
    fakeNow = 5;
    CTickBudget budget(FakeTicks);
    budget.Start(0);
    EXPECT_TRUE(budget.Expired());
}

TEST(TransportTickBudget, InfiniteNeverRunsOut) {
    fakeNow = 0;
    CTickBudget budget(FakeTicks);
    budget.Start(platform::kInfinite);
    // The clock runs to its highest value and past the wrap. An infinite budget must come back
    // unchanged each time, with no elapsed time taken off.
    for (const uint32_t now : {0x7FFFFFFFu, 0xFFFFFFFFu, 3u}) {
        fakeNow = now;
        EXPECT_EQ(budget.Remaining(), platform::kInfinite);
    }
}

TEST(TransportTickBudget, CounterWrapBetweenQueries) {
    fakeNow = 0xFFFFFFF0u;
    CTickBudget budget(FakeTicks);
    budget.Start(100);
    fakeNow = 0x0000000Au;  // 26 ms later, across the wrap
    // As unsigned numbers 0x0000000A - 0xFFFFFFF0 is 26, so 100 - 26 = 74 are left.
    EXPECT_EQ(budget.Remaining(), 74u);
    fakeNow = 0x00000054u;  // 74 ms more
    EXPECT_TRUE(budget.Expired());
}

class TransportOsFamily : public testing::Test {
  protected:
    void TearDown() override {
        platform::ClearOsVersionForTesting();
        platform::ForgetOsFamilyForTesting();
    }
    // Forgetting the family after setting the version makes the answer a fresh one. An empty
    // optional stands for a version that cannot be found out.
    static platform::OsFamily FamilyOf(std::optional<platform::OsVersion> version) {
        platform::SetOsVersionForTesting(version);
        platform::ForgetOsFamilyForTesting();
        return platform::GetOsFamily();
    }
};

TEST_F(TransportOsFamily, ClassifiesVersions) {
    using platform::kPlatformWin32s;
    using platform::kPlatformWindows9x;
    using platform::kPlatformWindowsNt;
    // The family's numeric form, as the server and the settings of the tests write it.
    const struct {
        // Positive numbers are NT, negative ones 9x, and 0 is a version that is not supported.
        // Versions must match exactly: 5.2 is not rounded down to 5.1, nor 4.20 to 4.10. The
        // Win32s row is classified like 9x.
        platform::OsVersion version;
        int32_t family;
    } cases[] = {
        {{kPlatformWindowsNt, 3, 51, 0}, 1},  {{kPlatformWindowsNt, 4, 0, 0}, 1},
        {{kPlatformWindowsNt, 5, 0, 0}, 2},   {{kPlatformWindowsNt, 5, 1, 2600}, 3},
        {{kPlatformWindowsNt, 5, 2, 0}, 0},   {{kPlatformWindowsNt, 6, 1, 0}, 0},
        {{kPlatformWindows9x, 4, 0, 0}, -3},  {{kPlatformWindows9x, 4, 10, 0}, -2},
        {{kPlatformWindows9x, 4, 90, 0}, -1}, {{kPlatformWindows9x, 4, 20, 0}, 0},
        {{kPlatformWindows9x, 5, 0, 0}, 0},   {{kPlatformWin32s, 4, 10, 0}, -2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(static_cast<int32_t>(FamilyOf(c.version)), c.family)
            << c.version.platformId << " " << c.version.major << "." << c.version.minor;
    }
    EXPECT_EQ(FamilyOf(std::nullopt), platform::OsFamily::kUnsupported);
}

TEST_F(TransportOsFamily, KeepsNonzeroAnswerAndAsksAgainAfterZero) {
    using platform::OsFamily;
    EXPECT_EQ(FamilyOf(platform::OsVersion{platform::kPlatformWindows9x, 4, 10, 0}),
              OsFamily::kWindows98);
    platform::SetOsVersionForTesting(platform::OsVersion{platform::kPlatformWindowsNt, 5, 1, 0});
    // The version has changed to NT 5.1, but the family was not forgotten, so the earlier answer
    // stands.
    EXPECT_EQ(platform::GetOsFamily(), OsFamily::kWindows98);

    EXPECT_EQ(FamilyOf(std::nullopt), OsFamily::kUnsupported);
    // Again nothing is forgotten, but the last answer was unsupported, which is not kept, so the
    // new version counts.
    platform::SetOsVersionForTesting(platform::OsVersion{platform::kPlatformWindowsNt, 5, 0, 0});
    EXPECT_EQ(platform::GetOsFamily(), OsFamily::kNt50);
}

}  // namespace
}  // namespace zv
