// Reading the camera's property descriptions, and property values to and from text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "camera_records.h"
#include "zivodizu/codes.h"

namespace vxcam {
namespace {

// Appends the low width bytes of value, least significant first: Put(out, 0x5001, 2) adds 01 50.
// The shift is defined up to a width of 8, the size of value; the callers here pass 2 and 4.
void Put(Bytes& out, uint64_t value, size_t width) {
    for (size_t i = 0; i < width; ++i) {
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
    }
}

// One tagged record of a description.
void Record(Bytes& out, uint32_t tag, uint32_t count, uint32_t elementSize, const Bytes& value) {
    // The header is three 32-bit numbers, 12 bytes, and the value follows as given. Nothing
    // compares count times elementSize with the length of value, which lets a test build a record
    // that claims more than it holds.
    Put(out, tag, 4);
    Put(out, count, 4);
    Put(out, elementSize, 4);
    out.insert(out.end(), value.begin(), value.end());
}

Bytes U16(uint16_t value) {
    Bytes out;
    Put(out, value, 2);
    return out;
}

// Pads text with zeros to the fixed 260 bytes of a string element. The text must not be longer
// than that, since memcpy writes past the area without checking.
Bytes Text260(const std::string& text) {
    Bytes area(260, 0);
    std::memcpy(area.data(), text.data(), text.size());
    return area;
}

// The fixed fields of a description of a UINT16 property.
Bytes Head(uint16_t code, uint16_t type, uint8_t form, const Bytes& def, const Bytes& current,
           uint32_t elementSize) {
    // The order of these records matters: the parser is expected to refuse a description that
    // gives the data type before the property code. def and current must be elementSize bytes long
    // for the description to be well formed.
    Bytes out;
    Record(out, DPD_PROPERTY_CODE, 1, 2, U16(code));
    Record(out, DPD_DATA_TYPE, 1, 2, U16(type));
    Record(out, DPD_GET_SET, 1, 1, {1});
    Record(out, DPD_FACTORY_DEFAULT, 1, elementSize, def);
    Record(out, DPD_CURRENT_VALUE, 1, elementSize, current);
    Record(out, DPD_FORM_FLAG, 1, 1, {form});
    return out;
}

TEST(CameraRecords, ReadsDescriptionsOfEachForm) {
    Bytes range = Head(0x5001, 0x0004, kFormRange, U16(3), U16(7), 2);
    Record(range, DPD_RANGE_MIN, 1, 2, U16(0));
    Record(range, DPD_RANGE_MAX, 1, 2, U16(10));
    Record(range, DPD_RANGE_STEP, 1, 2, U16(1));
    PropertyDescription description;
    ASSERT_TRUE(ParseDescription(range, description));
    EXPECT_EQ(description.code, 0x5001);
    EXPECT_EQ(description.getSet, 1);
    EXPECT_EQ(ValueText(description.factoryDefault), "3");
    EXPECT_EQ(ValueText(description.current), "7");
    EXPECT_EQ(ValueText(description.maximum), "10");
    EXPECT_EQ(ValueText(description.step), "1");

    Bytes strings =
        Head(0x5004, kTypeString, kFormEnumeration, Text260("Off"), Text260("Auto"), 260);
    Record(strings, DPD_ENUM_COUNT, 1, 2, U16(2));
    Record(strings, DPD_ENUM_VALUE, 1, 260, Text260("Auto"));
    Record(strings, DPD_ENUM_VALUE, 1, 260, Text260("Manual"));
    ASSERT_TRUE(ParseDescription(strings, description));
    // The fixed area is repacked on reading: a count byte without the terminator (4), the
    // characters, then a zero. The 255 unused bytes of padding are gone.
    EXPECT_EQ(description.current.packed, (Bytes{4, 'A', 'u', 't', 'o', 0}));
    ASSERT_EQ(description.enumeration.size(), 2u);
    EXPECT_EQ(ValueText(description.enumeration[1]), "\"Manual\"");

    // A record cut short, a count running past the end, records out of order, a range without
    // its step, an unknown type, an enumeration missing a value: all refused.
    const Bytes cut(range.begin(), range.end() - 1);
    // The added record claims 0x40000000 elements of 2 bytes, 2 GiB, and carries 2 bytes.
    Bytes overlong = Head(0x5001, 0x0004, kFormNone, U16(3), U16(7), 2);
    Record(overlong, DPD_RANGE_MIN, 0x40000000, 2, U16(0));
    Bytes swapped;
    Record(swapped, DPD_DATA_TYPE, 1, 2, U16(4));
    Record(swapped, DPD_PROPERTY_CODE, 1, 2, U16(0x5001));
    // 14 bytes are one whole record, 12 of header and 2 of value, so the cut falls between records
    // while the form flag still announces a range.
    const Bytes noStep(range.begin(), range.end() - 14);
    const Bytes unknownType = Head(0x5001, 0x0011, kFormNone, U16(3), U16(7), 2);
    // 272 is a 12-byte header plus a 260-byte string: the count still says 2, but one value is
    // left.
    const Bytes shortEnum(strings.begin(), strings.end() - 272);
    for (const Bytes* bad :
         std::vector<const Bytes*>{&cut, &overlong, &swapped, &noStep, &unknownType, &shortEnum}) {
        EXPECT_FALSE(ParseDescription(*bad, description)) << bad->size();
    }
}

TEST(CameraRecords, ValuesGoToAndFromText) {
    struct Case {
        uint16_t type;
        const char* text;
        const char* shown;  // null: refused
    };
    // Integers are tried on both sides of their limits, such as 255 and 256 for 0x0002. Types from
    // 0x4000 up are arrays of the type in the low digits: one bad element refuses the whole array,
    // and empty text is an empty array although it is no number. The 128-bit types are shown as 32
    // hex digits, so -1 becomes all F.
    const Case cases[] = {
        {0x0002, "255", "255"},
        {0x0002, "256", nullptr},
        {0x0002, "-1", nullptr},
        {0x0001, "-128", "-128"},
        {0x0001, "-129", nullptr},
        {0x0003, "0x7FFF", "32767"},
        {0x0004, "0x10", "16"},
        {0x0006, "4294967295", "4294967295"},
        {0x0006, "4294967296", nullptr},
        {0x0006, "12ab", nullptr},
        {0x0006, "", nullptr},
        {0x0007, "-9223372036854775808", "-9223372036854775808"},
        {0x0008, "18446744073709551615", "18446744073709551615"},
        {0x0008, "18446744073709551616", nullptr},
        {0x000A, "0x1", "0x00000000000000000000000000000001"},
        {0x0009, "-1", "0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"},
        {0x4004, "[1, 2,3]", "[1, 2, 3]"},
        {0x4004, "1,70000", nullptr},
        {0x4002, "", "[]"},
        {kTypeString, "Manual", "\"Manual\""},
        {kTypeString, "", "\"\""},
        {0x0011, "1", nullptr},
    };
    for (const Case& c : cases) {
        PropertyValue value;
        const bool parsed = ParseValue(c.type, c.text, value);
        EXPECT_EQ(parsed, c.shown != nullptr) << c.type << " " << c.text;
        // shown is tested again because a wrongly accepted text would otherwise compare a string
        // with a null pointer.
        if (parsed && c.shown != nullptr) {
            EXPECT_EQ(ValueText(value), c.shown) << c.type << " " << c.text;
        }
    }
    PropertyValue packed;
    ASSERT_TRUE(ParseValue(0x4004, "1,2", packed));
    // An array packs a 32-bit element count first, then the elements, all least significant byte
    // first: 2, then 1 and 2 in two bytes each.
    EXPECT_EQ(packed.packed, (Bytes{2, 0, 0, 0, 1, 0, 2, 0}));
    EXPECT_FALSE(ParseValue(kTypeString, std::string(255, 'x'), packed));
    // A value whose bytes do not match its type is shown as unreadable.
    EXPECT_EQ(ValueText(PropertyValue{0x0006, {1, 2}}), "?");
    // The count promises 3 elements of 2 bytes, but one follows.
    EXPECT_EQ(ValueText(PropertyValue{0x4004, {3, 0, 0, 0, 1, 0}}), "?");
    // The count byte says 5, but one character and the terminator follow.
    EXPECT_EQ(ValueText(PropertyValue{kTypeString, {5, 'a', 0}}), "?");
}

}  // namespace
}  // namespace vxcam
