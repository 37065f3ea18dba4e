// Device properties of the virtual camera: descriptions as tagged records,
// values in the packed encoding, and values checked against the form before
// they are set.
#include "backend/property_records.h"
#include "camera_fixture.h"

namespace zv::server::camera_test {
namespace {

// The record tags of a description repeat this code in their upper half, as in 0x10140003.
constexpr uint16_t kGetDesc = 0x1014;
constexpr uint16_t kGetValue = 0x1015;
constexpr uint16_t kSetValue = 0x1016;

// Builds one expected record: tag, the number 1, the size, then the value in that many bytes,
// lowest first. Record(0x10140003, 2, 100) is 14 bytes and ends in 64 00. The size must not exceed
// 8, the width of the value.
Bytes Record(uint32_t tag, uint32_t size, uint64_t value) {
    Bytes out = Le32(tag);
    for (const uint32_t field : {1u, size}) {
        const Bytes b = Le32(field);
        out.insert(out.end(), b.begin(), b.end());
    }
    for (uint32_t i = 0; i < size; ++i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
    return out;
}

// Puts records end to end without padding, which is how the descriptions are compared.
Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// Walks tagged records; the tags in order, or nothing when a record runs past
// the end.
std::vector<uint32_t> Tags(const Bytes& description) {
    std::vector<uint32_t> tags;
    size_t at = 0;
    // Goes on while a whole 12-byte header is left, so U32At cannot run past the end here.
    while (at + 12 <= description.size()) {
        tags.push_back(U32At(description, at));
        // The two header fields are multiplied to get the length of the value. Widening the first
        // keeps a large product from wrapping to a small step where size_t has 64 bits.
        at += 12 + size_t{U32At(description, at + 4)} * U32At(description, at + 8);
    }
    // A record that is too long puts the position past the end, and a trailing scrap leaves it
    // short. Both give an empty list.
    return at == description.size() ? tags : std::vector<uint32_t>{};
}

// Accepts 100, 150, 200 and so on to 1600. Current and default differ, so a description that
// swapped them would not match.
PropertyDefinition Range() {
    PropertyDefinition p;
    p.code = 0x5003;
    p.dataType = 0x0004;  // UINT16
    p.settable = true;
    p.factoryDefault.number = 100;
    p.current.number = 200;
    p.form = PropertyForm::kRange;
    p.minimum.number = 100;
    p.maximum.number = 1600;
    p.step.number = 50;
    return p;
}

// 0x8001 needs more than one byte, so the order of its bytes shows in both the description and the
// packed value.
PropertyDefinition Enumeration() {
    PropertyDefinition p;
    p.code = 0x5005;
    p.dataType = 0x0006;  // UINT32
    p.settable = true;
    p.factoryDefault.number = 2;
    p.current.number = 2;
    p.form = PropertyForm::kEnumeration;
    p.enumeration = {{1, {}}, {2, {}}, {0x8001, {}}};
    return p;
}

// Numbers are held as raw bits, so -3 is 0xFFFD. Compared as unsigned, that minimum would be 65533
// and lie above the maximum of 3.
PropertyDefinition Signed() {
    PropertyDefinition p;
    p.code = 0x5010;
    p.dataType = 0x0003;  // INT16: -3 to 3 in steps of 1
    p.settable = true;
    p.form = PropertyForm::kRange;
    p.minimum.number = 0xFFFD;
    p.maximum.number = 3;
    p.step.number = 1;
    return p;
}

// Has no form, so what a set can get wrong is the packing: a length byte, the characters and a
// NUL.
PropertyDefinition Text() {
    PropertyDefinition p;
    p.code = 0xD100;
    p.dataType = 0xFFFF;
    p.settable = true;
    p.factoryDefault.text = "";
    p.current.text = "abc";
    return p;
}

// settable keeps its default, and a set is expected to fail with 0x200F even though the value has
// the right size.
PropertyDefinition ReadOnly() {
    PropertyDefinition p;
    p.code = 0x5001;
    p.dataType = 0x0002;
    p.current.number = 80;
    return p;
}

// Serves five properties from a camera without storages: a range, a list, a signed range, a string
// and a read-only number. Every test gets a new camera, so values set in one do not reach another.
// Expected descriptions are put together with Record and Join, and Tags checks that the records
// fill the reply exactly.
class CameraPropertiesTest : public CameraTest {
  protected:
    void SetUp() override {
        // This override hides the base one, which makes the temporary folder, so it is called
        // first.
        CameraTest::SetUp();
        VirtualCameraConfig config;
        config.properties = {Range(), Enumeration(), Signed(), Text(), ReadOnly()};
        for (const PropertyDefinition& property : config.properties) {
            // A definition that is not accepted stops the setup here with its code, before a
            // camera is built from it. The check comes before Start because config is moved away
            // there.
            ASSERT_EQ(CheckPropertyDefinition(property), "") << std::hex << property.code;
        }
        Start(std::move(config));
    }
};

TEST_F(CameraPropertiesTest, ARangeDescriptionIsNineRecords) {
    const PtpResponse desc = Run(kGetDesc, {0x5003});
    ASSERT_EQ(desc.result, 0u);
    // In order: property code, data type, settable flag, factory default, current value, form flag
    // 1 for a range, then minimum, maximum and step. Numbers take the width of the data type, 2
    // bytes here, and flags take 1.
    EXPECT_EQ(desc.data, Join({Record(0x10140000, 2, 0x5003), Record(0x10140001, 2, 0x0004),
                               Record(0x10140002, 1, 1), Record(0x10140003, 2, 100),
                               Record(0x10140004, 2, 200), Record(0x10140005, 1, 1),
                               Record(0x10140006, 2, 100), Record(0x10140007, 2, 1600),
                               Record(0x10140008, 2, 50)}));
    EXPECT_EQ(Tags(desc.data).size(), 9u);
    // Where a client looks: the data type 26 bytes in, the factory default record
    // at 41.
    EXPECT_EQ(U16At(desc.data, 26), 0x0004);
    // 41 is 14 + 14 + 13: two records with 2-byte values and one with a 1-byte flag, each behind a
    // 12-byte header. In the same way 26 is the first record's 14 bytes plus one header.
    EXPECT_EQ(U32At(desc.data, 41), 0x10140003u);
}

TEST_F(CameraPropertiesTest, AThreeValueEnumerationIsTenRecords) {
    const PtpResponse desc = Run(kGetDesc, {0x5005});
    ASSERT_EQ(desc.result, 0u);
    // The first six records are those of a range, with form flag 2. Then 0x10140106 gives the
    // number of values, and tag 0x10140107 is repeated for each value in the order of the
    // definition: 6 + 1 + 3 records.
    EXPECT_EQ(desc.data,
              Join({Record(0x10140000, 2, 0x5005), Record(0x10140001, 2, 0x0006),
                    Record(0x10140002, 1, 1), Record(0x10140003, 4, 2), Record(0x10140004, 4, 2),
                    Record(0x10140005, 1, 2), Record(0x10140106, 2, 3), Record(0x10140107, 4, 1),
                    Record(0x10140107, 4, 2), Record(0x10140107, 4, 0x8001)}));
    EXPECT_EQ(Tags(desc.data).size(), 10u);
}

TEST_F(CameraPropertiesTest, AStringSitsInA260ByteArea) {
    const PtpResponse desc = Run(kGetDesc, {0xD100});
    ASSERT_EQ(desc.result, 0u);
    EXPECT_EQ(Tags(desc.data), (std::vector<uint32_t>{0x10140000, 0x10140001, 0x10140002,
                                                      0x10140003, 0x10140004, 0x10140005}));
    // The current value: the second record from offset 41 (after the 260-byte
    // default).
    const size_t current = 41 + 12 + 260;
    EXPECT_EQ(U32At(desc.data, current), 0x10140004u);
    EXPECT_EQ(U32At(desc.data, current + 4), 1u);
    EXPECT_EQ(U32At(desc.data, current + 8), 260u);
    // The text is followed by zeros to the end of the area, so bytes left over from elsewhere
    // would show.
    Bytes area(260, 0);
    area[0] = 'a';
    area[1] = 'b';
    area[2] = 'c';
    EXPECT_EQ(Slice(desc.data, current + 12, 260), area);
    // The next record starts after a 12-byte header and the 260-byte area. Its flag sits 12 bytes
    // further on and is the last byte, which gives current + 285.
    EXPECT_EQ(U32At(desc.data, current + 272), 0x10140005u);
    EXPECT_EQ(desc.data[current + 284], 0u);  // form flag: none
    EXPECT_EQ(desc.data.size(), current + 285);
    // The packed value has no fixed area: 3, the three characters and a NUL, five bytes in all.
    EXPECT_EQ(Run(kGetValue, {0xD100}).data, (Bytes{3, 'a', 'b', 'c', 0}));
}

TEST_F(CameraPropertiesTest, ValuesAreCheckedAgainstTheForm) {
    // The rows run in order on one camera, so a value set by one row is the current value for the
    // next. 0x201B is expected where the bytes do not have the shape of the type, and 0x201C where
    // they do but the form rules the value out. Steps count from the minimum: 300 is 100 + 4 * 50.
    const struct {
        uint16_t code;
        Bytes value;
        uint32_t result;
    } cases[] = {
        {0x5003, {0x40, 0x06}, 0},       // 1600: the maximum
        {0x5003, {0x64, 0x00}, 0},       // 100: the minimum
        {0x5003, {0x2C, 0x01}, 0},       // 300: on a step
        {0x5003, {0x2D, 0x01}, 0x201C},  // 301: between steps
        {0x5003, {0x41, 0x06}, 0x201C},  // 1601
        {0x5003, {0x32, 0x00}, 0x201C},  // 50
        {0x5003, {0x40}, 0x201B},        // too short for a UINT16
        {0x5003, {0x40, 0x06, 0}, 0x201B},
        {0x5005, {0x01, 0x80, 0, 0}, 0},
        {0x5005, {3, 0, 0, 0}, 0x201C},  // not one of the three
        {0x5010, {0xFD, 0xFF}, 0},       // -3
        {0x5010, {0xFC, 0xFF}, 0x201C},  // -4
        {0x5010, {0x04, 0x00}, 0x201C},
        {0xD100, {2, 'h', 'i', 0}, 0},
        {0xD100, {0, 0}, 0},
        {0xD100, {3, 'h', 'i', 0}, 0x201B},  // length byte disagrees
        {0xD100, {2, 'h', 'i'}, 0x201B},     // no NUL
        {0x5001, {81}, 0x200F},              // not settable
        {0x5999, {1}, 0x200A},
    };
    for (const auto& c : cases) {
        const PtpResponse set = Run(kSetValue, {c.code}, c.value);
        EXPECT_EQ(set.result, c.result) << std::hex << c.code << " " << int(c.value[0]);
        if (c.result == 0) {
            EXPECT_EQ(Run(kGetValue, {c.code}).data, c.value);
        } else {
            // A refused value must not have been stored. This works because no refused row repeats
            // the value held at that moment. The unknown property 0x5999 has no value to return,
            // so its empty reply differs too.
            EXPECT_NE(Run(kGetValue, {c.code}).data, c.value);
        }
    }
}

TEST_F(CameraPropertiesTest, ASetThatChangesAValueReportsIt) {
    ASSERT_EQ(Run(kSetValue, {0x5003}, {0x2C, 0x01}).result, 0u);
    ASSERT_EQ(Run(kSetValue, {0x5003}, {0x2C, 0x01}).result,
              0u);  // unchanged: no event
    ASSERT_EQ(Run(kSetValue, {0x5003}, {0x2D, 0x01}).result, 0x201Cu);
    // Three sets, one event: the first changed 200 to 300, the second repeated 300 and the third
    // was refused. The event's parameter is the property code, not the new value.
    EXPECT_EQ(sink_.events, (std::vector<PostedEvent>{{0x4006, Le32(0x5003)}}));
    // The description carries the new current value.
    EXPECT_EQ(Slice(Run(kGetDesc, {0x5003}).data, 41 + 14 + 12, 2), (Bytes{0x2C, 0x01}));
    // Data type 0x0002 packs into a single byte.
    EXPECT_EQ(Run(kGetValue, {0x5001}).data, (Bytes{80}));
    ExpectFails(0x200A, kGetValue, {0x5999});
    ExpectFails(0x200A, kGetDesc, {0x5999});
}

TEST_F(CameraPropertiesTest, DefinitionsThatCannotBeServed) {
    // Each definition spoils one that is accepted as it stands. 0x10000 does not fit 16 bits, and
    // 75 lies below the minimum of 100.
    PropertyDefinition wide = Range();
    wide.maximum.number = 0x10000;
    PropertyDefinition outside = Range();
    outside.current.number = 75;
    PropertyDefinition upsideDown = Signed();
    // 3 to 0xFFFD rises when read as unsigned and falls, from 3 to -3, when read as signed.
    upsideDown.minimum.number = 3;
    upsideDown.maximum.number = 0xFFFD;
    PropertyDefinition noValues = Enumeration();
    noValues.enumeration.clear();
    PropertyDefinition stringRange = Text();
    stringRange.form = PropertyForm::kRange;
    PropertyDefinition longText = Text();
    // With its NUL this text needs 261 bytes, one more than the area in a description holds.
    longText.current.text = std::string(260, 'x');
    PropertyDefinition wideType = Range();
    wideType.dataType = 0x0009;  // INT128
    for (const PropertyDefinition& p :
         {wide, outside, upsideDown, noValues, stringRange, longText, wideType}) {
        // Any message will do. Its wording is not fixed here.
        EXPECT_NE(CheckPropertyDefinition(p), "");
    }
}

TEST_F(CameraPropertiesTest, AnOperationTheCameraDoesNotServeGets2005) {
    for (const uint16_t code : {0x0000, 0x1002, 0x1003, 0x1010, 0x1011, 0x1013, 0x1017, 0x1018,
                                0x101B, 0x9001, 0x9D10, 0xFFFF}) {
        // Parameters and data are sent along to show that the unknown code is reported before
        // either is looked at.
        ExpectFails(0x2005, code, {1, 2, 3, 4, 5}, Pattern(7));
    }
}

}  // namespace
}  // namespace zv::server::camera_test
