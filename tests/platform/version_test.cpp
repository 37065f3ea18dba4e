/*
 * Checks the query for the system's version record, the calls that replace that record for a test,
 * and the parser of its text form. The replacement outlives the call that sets it, so the first
 * case clears it and compares the result with the record it read at the start.
 */
#include "platform/version.h"

#include <gtest/gtest.h>

#include <optional>

namespace zv::platform {
namespace {

TEST(VersionTest, TheTestSeamReplacesTheRecordUntilCleared) {
    const std::optional<OsVersion> system = QueryOsVersion();
    SetOsVersionForTesting(OsVersion{kPlatformWindows9x, 4, 90, 3000});
    std::optional<OsVersion> seen = QueryOsVersion();
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->platformId, kPlatformWindows9x);
    EXPECT_EQ(seen->major, 4u);
    EXPECT_EQ(seen->minor, 90u);
    // An empty replacement is still a replacement: the query then reports no record, and only
    // clearing brings the system's own back.
    SetOsVersionForTesting(std::nullopt);
    EXPECT_FALSE(QueryOsVersion().has_value());
    ClearOsVersionForTesting();
    seen = QueryOsVersion();
    ASSERT_EQ(seen.has_value(), system.has_value());
    if (seen) {
        EXPECT_EQ(seen->platformId, system->platformId);
        EXPECT_EQ(seen->major, system->major);
        EXPECT_EQ(seen->minor, system->minor);
    }
}

// Acceptance and version are kept apart because "none" is a valid text that yields no version.
struct TextCase {
    const char* text;
    bool accepted;
    std::optional<OsVersion> version;
};

// The three numbers are platform id, major and minor, so "2.5.1" is platform 2, version 5.1. Fewer
// parts, an empty part or anything after the third number is refused.
TEST(VersionTest, ReadsTheVariableText) {
    const TextCase cases[] = {
        {"2.5.1", true, OsVersion{2, 5, 1, 0}},
        {"1.4.10", true, OsVersion{1, 4, 10, 0}},
        {"2.6.0", true, OsVersion{2, 6, 0, 0}},
        {"0.3.95", true, OsVersion{0, 3, 95, 0}},
        {"none", true, std::nullopt},
        {"", false, std::nullopt},
        {"2.5", false, std::nullopt},
        {"2.5.1.", false, std::nullopt},
        {"2.5.1 ", false, std::nullopt},
        {"2..1", false, std::nullopt},
        {"-2.5.1", false, std::nullopt},
        {"2.5.x", false, std::nullopt},
        {"2.5.1234567890", false, std::nullopt},
        {"None", false, std::nullopt},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.text);
        // The nines show whether the parser wrote: a refused text must leave them, while "none"
        // must empty the value.
        std::optional<OsVersion> version = OsVersion{9, 9, 9, 9};
        ASSERT_EQ(detail::ParseOsVersionText(c.text, version), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(version->platformId, 9u);  // untouched
            continue;
        }
        ASSERT_EQ(version.has_value(), c.version.has_value());
        if (version) {
            EXPECT_EQ(version->platformId, c.version->platformId);
            EXPECT_EQ(version->major, c.version->major);
            EXPECT_EQ(version->minor, c.version->minor);
        }
    }
}

}  // namespace
}  // namespace zv::platform
