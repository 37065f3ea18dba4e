/*
 * Checks that wide text of ASCII characters becomes a narrow string of the same length, replacing
 * whatever the output held.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

#include <string>

namespace zv::platform {
namespace {

TEST(TextTest, PlainTextAndEmbeddedNulsConvertUnitForUnit) {
    std::string narrow = "old";
    ASSERT_TRUE(WideToNarrow(u"", narrow));
    EXPECT_EQ(narrow, "");
    ASSERT_TRUE(WideToNarrow(u"\\\\?\\usb#vid_04a9&pid_3218", narrow));
    EXPECT_EQ(narrow, "\\\\?\\usb#vid_04a9&pid_3218");
    // The explicit length of 5 keeps what follows the NUL; a plain literal would end at it.
    const std::u16string withNul(u"ab\0cd", 5);
    ASSERT_TRUE(WideToNarrow(withNul, narrow));
    EXPECT_EQ(narrow, std::string("ab\0cd", 5));
}

}  // namespace
}  // namespace zv::platform
