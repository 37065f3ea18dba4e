/*
 * Checks that the record read from the system itself names the NT platform and a major version of
 * at least 4.
 */
#include <gtest/gtest.h>

#include "platform/version.h"

namespace zv::platform {
namespace {

TEST(VersionWin32Test, TheSystemRecordIsReadFromWindows) {
    const std::optional<OsVersion> version = detail::SystemOsVersion();
    ASSERT_TRUE(version.has_value());
    EXPECT_EQ(version->platformId, kPlatformWindowsNt);
    EXPECT_GE(version->major, 4u);
}

}  // namespace
}  // namespace zv::platform
