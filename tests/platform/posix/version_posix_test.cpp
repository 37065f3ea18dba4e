/*
 * Pins the system version reported on POSIX to Windows NT 5.1, the number of Windows XP.
 */
#include <gtest/gtest.h>

#include "platform/version.h"

namespace zv::platform {
namespace {

TEST(VersionPosixTest, TheSystemIsTheNtPlatformAtFiveOne) {
    const std::optional<OsVersion> version = detail::SystemOsVersion();
    // Reading an empty optional is undefined, so the test stops here.
    ASSERT_TRUE(version.has_value());
    EXPECT_EQ(version->platformId, kPlatformWindowsNt);
    EXPECT_EQ(version->major, 5u);
    EXPECT_EQ(version->minor, 1u);
}

}  // namespace
}  // namespace zv::platform
