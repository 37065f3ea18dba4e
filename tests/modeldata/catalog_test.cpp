// The data file parser of lmCamDat: what it accepts, how it encodes, what it refuses.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "catalog.h"
#include "platform/module.h"

namespace zv::modeldata {
namespace {

using Bytes = std::vector<uint8_t>;

Catalog Parse(const std::string& text) {
    Catalog catalog;
    ParseError error;
    // An expectation, not an assertion: a refused text marks the test as failed, but the caller
    // still gets the catalog and goes on.
    EXPECT_TRUE(ParseCatalog(text, catalog, error))
        << "line " << error.line << ": " << error.message;
    return catalog;
}

// The packed value of property 1 of a one-property file.
Bytes PackedValue(const std::string& type, const std::string& value) {
    const Catalog catalog = Parse("model \"M\"\nproperty 1 " + type + "\nvalue " + value + "\n");
    // After a refused parse the indexing below would run past the end. An empty result makes the
    // caller's comparison fail instead.
    if (catalog.models.size() != 1 || catalog.models[0].properties.size() != 1) {
        return {};
    }
    return catalog.models[0].properties[0].base.value;
}

Bytes Repeat(uint8_t byte, size_t count) {
    // The parentheses matter: with braces this would be a vector of the two elements count and
    // byte.
    return Bytes(count, byte);
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// A string as a description holds it: length byte and a 260-byte area.
Bytes DescribedString(const std::string& text) {
    Bytes bytes{static_cast<uint8_t>(text.size())};
    // An empty string is the single byte 0 without the area. "Owner" becomes the byte 5, its five
    // characters and 255 zeros, 261 bytes in all. The text must be short enough for its size to
    // fit the length byte.
    if (!text.empty()) {
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.resize(1 + 260, 0);
    }
    return bytes;
}

TEST(CatalogValues, EncodeEveryTypeLittleEndian) {
    const struct {
        const char* type;
        const char* value;
        Bytes packed;
    } cases[] = {
        {"INT8", "-1", {0xFF}},
        {"INT8", "-128", {0x80}},
        {"INT8", "127", {0x7F}},
        {"UINT8", "0xff", {0xFF}},
        {"INT16", "-2", {0xFE, 0xFF}},
        {"UINT16", "0xBEEF", {0xEF, 0xBE}},
        {"INT32", "-2147483648", {0x00, 0x00, 0x00, 0x80}},
        {"UINT32", "4294967295", {0xFF, 0xFF, 0xFF, 0xFF}},
        {"INT64", "-9223372036854775808", Concat({Repeat(0, 7), {0x80}})},
        {"UINT64", "18446744073709551615", Repeat(0xFF, 8)},
        {"INT128", "-1", Repeat(0xFF, 16)},
        {"INT128", "-0x80000000000000000000000000000000", Concat({Repeat(0, 15), {0x80}})},
        {"UINT128",
         "0x0102030405060708090A0B0C0D0E0F10",
         {0x10, 0x0F, 0x0E, 0x0D, 0x0C, 0x0B, 0x0A, 0x09, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02,
          0x01}},
        {"AUINT16", "[1 0x202]", {0x02, 0, 0, 0, 0x01, 0x00, 0x02, 0x02}},
        {"AINT8", "[]", {0, 0, 0, 0}},
        {"AINT32", "[ -1 ]", {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"STR", "\"a\\\"b\\\\\"", {4, 'a', '"', 'b', '\\', 0}},
        {"STR", "\"\"", {0, 0}},
        {"STR",
         "\"# not a comment\"",
         {15, '#', ' ', 'n', 'o', 't', ' ', 'a', ' ', 'c', 'o', 'm', 'm', 'e', 'n', 't', 0}},
        {"str", "\"x\"", {1, 'x', 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PackedValue(c.type, c.value), c.packed) << c.type << " " << c.value;
    }
}

// Each description is laid out as property code, type code, access byte, default, current value
// and form, with numbers in little-endian order. The text also mixes the case of keywords and
// types, and adds comments and blank lines.
TEST(CatalogDescriptions, FieldSequencePerForm) {
    const Catalog catalog = Parse(R"(# comment line
MODEL "Cam"   # trailing comment
Property 0x5001 uint8 GET
default 100
current 80
range 0 100 5

property 0x500E UINT16 getset
default 2
enum 1 2 0x8010

property 0xD031 STR getset
default ""
current "Owner"

property 0xD032 AUINT8 get
default [1 2]
)");
    ASSERT_EQ(catalog.models.size(), 1u);
    const Model& model = catalog.models[0];
    EXPECT_EQ(model.name, "Cam");
    ASSERT_EQ(model.properties.size(), 4u);

    // 0x5001, type 2, access 0 for GET, default 100 and current 80; form 1 is a range and carries
    // minimum 0, maximum 100 and step 5.
    EXPECT_EQ(model.Find(0x5001)->base.description,
              (Bytes{0x01, 0x50, 0x02, 0x00, 0x00, 100, 80, 0x01, 0, 100, 5}));
    // Without a "current" line the default 2 is repeated as the current value. Form 2 is an
    // enumeration: a two-byte count of 3, then 1, 2 and 0x8010 at the width of the type.
    EXPECT_EQ(model.Find(0x500E)->base.description, (Bytes{0x0E, 0x50, 0x04, 0x00, 0x01, 2, 0, 2, 0,
                                                           0x02, 3, 0, 1, 0, 2, 0, 0x10, 0x80}));
    // The empty default takes one byte and "Owner" 261, so with the five leading bytes and the
    // form byte 0 this description has 268 bytes.
    EXPECT_EQ(model.Find(0xD031)->base.description, Concat({{0x31, 0xD0, 0xFF, 0xFF, 0x01},
                                                            DescribedString(""),
                                                            DescribedString("Owner"),
                                                            {0x00}}));
    // Default and current value are both the whole array, each with its own four-byte count, and
    // form 0 ends the description without further data.
    EXPECT_EQ(model.Find(0xD032)->base.description,
              (Bytes{0x32, 0xD0, 0x02, 0x40, 0x00, 2, 0, 0, 0, 1, 2, 2, 0, 0, 0, 1, 2, 0x00}));
    // No property here has a "value" line, so each has a description only. Without alternatives,
    // the size is that of the base description.
    for (const Property& property : model.properties) {
        EXPECT_TRUE(property.base.hasDescription);
        EXPECT_FALSE(property.base.hasValue);
        EXPECT_EQ(property.descriptionSize, property.base.description.size());
        EXPECT_EQ(property.valueSize, 0u);
    }
}

// The last model has no line end and no properties, and is still accepted, as is an empty text.
TEST(CatalogDescriptions, CrLfByteOrderMarkAndTabs) {
    const Catalog catalog =
        Parse("\xEF\xBB\xBFmodel\t\"A\"\r\nproperty 2 UINT32\r\nvalue\t7\r\n\r\nmodel \"B\"");
    ASSERT_EQ(catalog.models.size(), 2u);
    EXPECT_EQ(catalog.models[0].name, "A");
    EXPECT_EQ(catalog.models[0].Find(2)->base.value, (Bytes{7, 0, 0, 0}));
    EXPECT_EQ(catalog.models[1].name, "B");
    EXPECT_TRUE(catalog.models[1].properties.empty());
    EXPECT_TRUE(Parse("").models.empty());
}

// Each "when" block starts from the base, not from the block before it: "when 2" changes only the
// current value, so it keeps the value 3 and the enumeration 1 2 3 although earlier blocks changed
// both. The list {2, 7, 0} matches both "when 2 7" and "when 2" and gets the former.
TEST(CatalogAlternatives, SelectedByTheLeadingDependentValues) {
    const Catalog catalog = Parse(R"(model "M"
property 0xD01C UINT8 getset
default 1
enum 1 2 3
value 3
when 1
enum 1
value 1
when 2 7
value 2
when 2
current 2
)");
    const Property& property = *catalog.models[0].Find(0xD01C);
    ASSERT_EQ(property.alternatives.size(), 3u);
    const Bytes base = {0x1C, 0xD0, 0x02, 0x00, 0x01, 1, 1, 2, 3, 0, 1, 2, 3};
    const Bytes first = {0x1C, 0xD0, 0x02, 0x00, 0x01, 1, 1, 2, 1, 0, 1};
    const Bytes third = {0x1C, 0xD0, 0x02, 0x00, 0x01, 1, 2, 2, 3, 0, 1, 2, 3};
    // The base and the third description have 13 bytes, the first has 11 because its enumeration
    // holds one entry instead of three.
    EXPECT_EQ(property.descriptionSize, base.size());  // the largest
    EXPECT_EQ(property.valueSize, 1u);

    const struct {
        std::vector<uint32_t> list;  // empty: a null list
        Bytes description;
        Bytes value;
    } cases[] = {
        {{}, base, {3}},         {{0}, base, {3}},    {{1, 0}, first, {1}},
        {{1, 9, 0}, first, {1}},  // the list only has to begin with the key
        {{2, 7, 0}, base, {2}},   // "when 2 7" changes the value only
        {{2, 0}, third, {3}},     // too short for "when 2 7"
        {{2, 8, 0}, third, {3}}, {{3, 0}, base, {3}}, {{7, 2, 0}, base, {3}},
    };
    for (const auto& c : cases) {
        // The null pointer is passed explicitly, since data() of an empty vector need not be null.
        const Answer& answer = property.Select(c.list.empty() ? nullptr : c.list.data());
        EXPECT_EQ(answer.description, c.description) << ::testing::PrintToString(c.list);
        EXPECT_EQ(answer.value, c.value) << ::testing::PrintToString(c.list);
    }
}

TEST(CatalogErrors, MalformedFilesAreRefusedWithTheLineOfTheFault) {
    const std::string m = "model \"M\"\n";
    const std::string p = m + "property 1 UINT8\n";
    // Several entries lie just past a limit: 256 for UINT8, -129 and 128 for INT8, two to the
    // power 64 for UINT64, and a string of 256 characters, whose length no longer fits one byte.
    // The entry with an embedded zero passes the length 9 to the string constructor, because
    // otherwise the text would end at the zero.
    const struct {
        std::string text;
        uint32_t line;
    } cases[] = {
        {"property 1 UINT8\ndefault 1\n", 1},  // before any model
        {"model M\n", 1},
        {"model \"\"\n", 1},
        {"model \"" + std::string(64, 'x') + "\"\n", 1},
        {m + "model \"M\"\n", 2},
        {m + "model \"N\" \"O\"\n", 2},
        {m + "property 0x10000 UINT8\nvalue 1\n", 2},
        {m + "property 1 UINT12\n", 2},
        {m + "property 1 UINT8 set\n", 2},
        {m + "property 1\n", 2},
        {m + "property 1 UINT8\nvalue 1\nproperty 0x0001 UINT16\n", 4},
        {p + "value 256\n", 3},
        {p + "value -1\n", 3},
        {m + "property 1 INT8\nvalue -129\n", 3},
        {m + "property 1 INT8\nvalue 128\n", 3},
        {m + "property 1 UINT64\nvalue 18446744073709551616\n", 3},
        {m + "property 1 UINT128\nvalue 0x100000000000000000000000000000000\n", 3},
        {p + "value 12abc\n", 3},
        {p + "value 0x\n", 3},
        {p + "value -\n", 3},
        {p + "value \"1\"\n", 3},
        {p + "value\n", 3},
        {p + "value 1 2\n", 3},
        {p + "value 1\nvalue 2\n", 4},
        {m + "property 1 STR\nvalue x\n", 3},
        {m + "property 1 STR\nvalue \"" + std::string(256, 'x') + "\"\n", 3},
        {m + "property 1 STR\nvalue \"abc\n", 3},
        {m + "property 1 STR\nvalue \"a\\n\"\n", 3},
        {m + "property 1 STR\nvalue \"a\tb\"\n", 3},
        {m + "property 1 STR\nvalue \"a\"b\n", 3},
        {m + "property 1 AUINT8\nvalue 1\n", 3},
        {m + "property 1 AUINT8\nvalue [1 2\n", 3},
        {m + "property 1 AUINT8\nvalue [1 \"2\"]\n", 3},
        {m + "property 1 STR\ndefault \"a\"\nrange \"a\" \"b\" \"c\"\n", 4},
        {m + "property 1 AUINT8\ndefault [1]\nrange [1] [2] [1]\n", 4},
        {p + "default 1\nrange 1 2\n", 4},
        {p + "default 1\nenum\n", 4},
        {p + "default 1\nenum 1\nrange 0 1 1\n", 5},
        {p + "default 1\nfoo 1\n", 4},
        {p + "\"default\" 1\n", 3},
        {p + "default 1\x01\n", 3},
        {p + std::string("value 1\0\n", 9), 3},
        {p, 2},                           // neither a description nor a value
        {p + "current 1\nvalue 1\n", 2},  // a description without a default
        {p + "range 0 1 1\n", 2},
        {p + "\nproperty 2 UINT8\nvalue 1\n", 2},  // reported at the faulty property
        {m + "when 1\n", 2},
        {p + "value 1\nwhen\n", 4},
        {p + "value 1\nwhen 0\n", 4},
        {p + "value 1\nwhen 0x100000000\n", 4},
        {p + "value 1\nwhen 1 2 3 4 5 6 7 8 9\n", 4},
        {p + "value 1\nwhen 1\nwhen 1\n", 5},
        {p + "value 1\nwhen 1\ndefault 1\n", 2},  // an alternative answers what the base does
        {p + "value 1\nwhen 1\nvalue 2\nvalue 3\n", 6},
    };
    for (const auto& c : cases) {
        // Fresh objects for each case, so that a line or message from the previous refusal cannot
        // satisfy the checks.
        Catalog catalog;
        ParseError error;
        EXPECT_FALSE(ParseCatalog(c.text, catalog, error)) << c.text;
        EXPECT_EQ(error.line, c.line) << c.text << "\n" << error.message;
        EXPECT_FALSE(error.message.empty()) << c.text;
    }
}

TEST(CatalogErrors, OversizedFileIsRefused) {
    // The model line puts the text 10 bytes over the limit. The filler is one long comment, so the
    // size is the only ground for refusal, and the reported line is 0 because no single line is at
    // fault.
    const std::string text = "model \"M\"\n" + std::string(kMaxDataFileSize, '#');
    Catalog catalog;
    ParseError error;
    EXPECT_FALSE(ParseCatalog(text, catalog, error));
    EXPECT_EQ(error.line, 0u);
}

// The data file that the build puts beside the library and this test.
std::string ShippedDataFile() {
    std::string path;
    EXPECT_TRUE(platform::GetOwnModulePath(path));
    std::string text;
    // Binary mode keeps line ends as they are on Windows too. The file name is appended directly,
    // so FolderOf has to return the folder with its separator. If the file cannot be opened, the
    // result is empty, which the caller has to check.
    if (std::FILE* file = std::fopen((platform::FolderOf(path) + "lmCamDat.dat").c_str(), "rb")) {
        char chunk[4096];
        for (size_t count; (count = std::fread(chunk, 1, sizeof(chunk), file)) > 0;) {
            text.append(chunk, count);
        }
        std::fclose(file);
    }
    return text;
}

// The unchanged file must parse first; otherwise the damaged copies would say little about the
// parser. The damage then comes in two kinds, cut-off beginnings and random edits.
TEST(CatalogRobustness, TruncatedAndMutatedDataFilesParseOrFailCleanly) {
    const std::string shipped = ShippedDataFile();
    ASSERT_FALSE(shipped.empty());
    Catalog catalog;
    ParseError error;
    ASSERT_TRUE(ParseCatalog(shipped, catalog, error)) << error.line << ": " << error.message;

    // Both outcomes are accepted, as an edit may well leave a valid file; a refusal must come with
    // a message. The catalog and the error are the same objects in each call and are not reset
    // here.
    const auto check = [&](const std::string& text) {
        if (!ParseCatalog(text, catalog, error)) {
            EXPECT_FALSE(error.message.empty());
        }
    };
    // Starts with the empty text and cuts at every fifth byte, so the ends fall inside words,
    // numbers and strings as well as between lines.
    for (size_t length = 0; length < shipped.size(); length += 5) {
        check(shipped.substr(0, length));
    }
    // With a fixed seed the edits are the same in each run for the same data file. The standard
    // defines the output of mt19937 exactly, but not that of its distributions, so the remainder
    // operator picks the values.
    std::mt19937 random(20261222);
    // Characters that mean something to the parser, such as quotes, brackets, line ends and number
    // parts, plus two bytes that are not printable ASCII.
    const std::string alphabet = " \t\n\r\"\\[]#-0x9AfZ\x01\xFF";
    for (int round = 0; round < 600; ++round) {
        std::string text = shipped;
        // One to six edits, each applied to the result of the one before.
        for (int edits = 1 + static_cast<int>(random() % 6); edits > 0; --edits) {
            const size_t at = random() % text.size();
            switch (random() % 3) {
                case 0:
                    // Removes 1 to 16 bytes; erase stops at the end of the text if fewer remain.
                    text.erase(at, 1 + random() % 16);
                    break;
                case 1:
                    text.insert(at, 1, alphabet[random() % alphabet.size()]);
                    break;
                default:
                    text[at] = alphabet[random() % alphabet.size()];
                    break;
            }
            // Erasing can leave nothing, and the next edit would then take a remainder by zero
            // when it picks its position. A single character keeps the size above 0.
            if (text.empty()) {
// GCC 12 reports an overlapping copy inside libstdc++ here when optimising (GCC bug 105329): the
// literal and the string's own buffer are distinct objects, so the copy never overlaps.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
                text = "#";
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic pop
#endif
            }
        }
        check(text);
    }
}

}  // namespace
}  // namespace zv::modeldata
