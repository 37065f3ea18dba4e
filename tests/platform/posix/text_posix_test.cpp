// POSIX converts wide text to UTF-8; an unpaired surrogate becomes '?'.
#include <gtest/gtest.h>

#include <string>

#include "platform/text.h"

namespace zv::platform {
namespace {

struct Utf8Case {
    const char* what;
    std::u16string wide;
    std::string narrow;
};

TEST(TextPosixTest, ConvertsToUtf8) {
    // The valid rows sit at the edges of the UTF-8 lengths: U+07FF is the last code of two bytes,
    // U+0800 the first of three, U+10FFFF the highest of four. The lone surrogates are built from
    // char16_t values, because a string literal may not name one by a universal character name.
    const Utf8Case cases[] = {
        {"one byte", u"A~", "A~"},
        {"two bytes", u"\u00E9\u07FF", "\xC3\xA9\xDF\xBF"},
        {"three bytes", u"\u0800\u4E2D\uFFFF", "\xE0\xA0\x80\xE4\xB8\xAD\xEF\xBF\xBF"},
        {"surrogate pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
        {"highest pair", u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
        {"high surrogate at the end", std::u16string(u"a") + char16_t(0xD800), "a?"},
        {"lone low surrogate", std::u16string(1, char16_t(0xDC00)) + u"b", "?b"},
        {"high surrogate before a letter", std::u16string(1, char16_t(0xDBFF)) + u"x", "?x"},
        {"two high surrogates then a low one",
         std::u16string{char16_t(0xD800), char16_t(0xD83D), char16_t(0xDE00)}, "?\xF0\x9F\x98\x80"},
    };
    for (const Utf8Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string narrow;
        // A replaced surrogate still counts as success, so true is expected for every row.
        ASSERT_TRUE(WideToNarrow(c.wide, narrow));
        EXPECT_EQ(narrow, c.narrow);
    }
}

}  // namespace
}  // namespace zv::platform
