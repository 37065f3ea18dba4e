// The JSON that --json prints: commas, nesting and escaped texts.
#include <gtest/gtest.h>

#include "json_reader.h"
#include "json_writer.h"

namespace vxcam {
namespace {

// Covers a comma between members and between items, none after a key or an opening bracket, and
// containers that stay empty. The text given to Raw appears unchanged, with its own space, and the
// document ends with a newline.
TEST(JsonWriter, NestsAndSeparatesValues) {
    JsonWriter json;
    json.BeginObject()
        .Key("a")
        .Number(uint64_t{1})
        .Key("list")
        .BeginArray()
        .Number(int64_t{-2})
        .Bool(true)
        .BeginObject()
        .EndObject()
        .Raw("[1, 2]")
        .EndArray()
        .Key("empty")
        .BeginArray()
        .EndArray()
        .EndObject();
    EXPECT_EQ(json.Text(), "{\"a\":1,\"list\":[-2,true,{},[1, 2]],\"empty\":[]}\n");
    test::JsonValue value;
    // The newline at the end passes because Parse allows blanks after the value.
    EXPECT_TRUE(test::JsonReader::Parse(json.Text(), value));
}

// Valid UTF-8 passes unescaped, while each stray byte becomes U+FFFD (EF BF BD): one for the lone
// FF, two for the two bytes of the cut sequence.
TEST(JsonWriter, EscapesTexts) {
    struct Case {
        std::string text;
        std::string quoted;
    };
    const Case cases[] = {
        {"plain", "\"plain\""},
        {"usb\\VX100", "\"usb\\\\VX100\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\nb\tc\r", "\"a\\nb\\tc\\r\""},
        {std::string("\x01\x1f", 2), "\"\\u0001\\u001f\""},
        {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
        {"bad \xFF byte", "\"bad \xEF\xBF\xBD byte\""},
        {"cut \xE2\x82", "\"cut \xEF\xBF\xBD\xEF\xBF\xBD\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JsonQuote(c.text), c.quoted);
        test::JsonValue value;
        // This checks the grammar alone; the contents were compared just above.
        EXPECT_TRUE(test::JsonReader::Parse(JsonQuote(c.text), value)) << c.quoted;
    }
}

}  // namespace
}  // namespace vxcam
