// The ISO 15740 datasets as PTP carries them: strings, arrays, DeviceInfo, StorageInfo,
// ObjectInfo, DevicePropDesc and values, byte for byte, and what their parsers refuse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/property_records.h"
#include "hex_bytes.h"
#include "wire/ptp_datasets.h"

namespace zv::server {
namespace {

// Compares the PTP datasets with their exact little-endian bytes, written as spaced hex text that
// Hex turns into a byte vector. Builders are checked against those bytes, and for strings,
// ObjectInfo and property values the parsers are run as well, including on input that is cut short
// or too long. StringBytes, SampleObject and Property supply the input that several checks share.
// A refused ObjectInfo or property value must leave the caller's output as it was, which the tests
// show by filling it with "kept" first.
std::vector<uint8_t> StringBytes(const std::string& text) {
    ByteWriter out;
    WritePtpString(out, text);
    return out.Take();
}

// A string is a count byte followed by UTF-16 units, and the count includes the closing NUL: "Ab"
// is 3 units. The empty string is the single byte 00 with no NUL. U+1F4F7 becomes the pair D83D
// DCF7, so it also counts 3. In "\xE9t" the first byte opens a sequence that "t" does not
// continue, so each byte becomes a unit of its own. The NUL row passes its length, since the
// literal alone would end at "a".
TEST(PtpDatasetsTest, WritesStrings) {
    const struct {
        const char* what;
        std::string text;
        const char* hex;
    } cases[] = {
        {"empty", "", "00"},
        {"ASCII", "Ab", "03 4100 6200 0000"},
        {"UTF-8", "\xC3\xA9", "02 e900 0000"},
        {"beyond the basic plane", "\xF0\x9F\x93\xB7", "03 3dd8 f7dc 0000"},
        {"not UTF-8: a unit per byte", "\xE9t", "03 e900 7400 0000"},
        {"an embedded NUL ends it", std::string("a\0b", 3), "02 6100 0000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StringBytes(c.text), Hex(c.hex)) << c.what;
    }
}

TEST(PtpDatasetsTest, CutsLongStringsAt254UnitsAndNeverInsideAPair) {
    const std::vector<uint8_t> cut = StringBytes(std::string(300, 'x'));
    // The count is one byte, so 255 units with the NUL is the most it can state: 1 + 2 * 255 = 511
    // bytes. The size is asserted first because the lines below index into the vector.
    ASSERT_EQ(cut.size(), 1u + 2u * 255u);
    EXPECT_EQ(cut[0], 255);
    EXPECT_EQ(cut[1 + 2 * 253], 'x');
    EXPECT_EQ(cut[1 + 2 * 254], 0);

    // 253 units, then a pair that would end at unit 255: the pair goes.
    const std::vector<uint8_t> pair = StringBytes(std::string(253, 'x') + "\xF0\x9F\x93\xB7");
    // Keeping half of the pair would leave a lone surrogate, so both units go and the count is 253
    // + 1 = 254.
    ASSERT_EQ(pair.size(), 1u + 2u * 254u);
    EXPECT_EQ(pair[0], 254);
    EXPECT_EQ(pair[1 + 2 * 252], 'x');
    EXPECT_EQ(pair[1 + 2 * 253], 0);
}

// The reader is more lenient than the writer: a missing NUL is accepted, a NUL inside ends the
// text, and a lone surrogate reads as "?". It fails when the count promises more than is there: 3
// units need 6 bytes, but "units past the end" has 4. A failed read returns an empty text, so Ok()
// is what tells it from a real empty string.
TEST(PtpDatasetsTest, ReadsStringsWithinTheirBytes) {
    const struct {
        const char* what;
        const char* hex;
        bool ok;
        std::string text;
    } cases[] = {
        {"empty", "00", true, ""},
        {"text", "03 4100 e900 0000", true, "A\xC3\xA9"},
        {"a pair", "03 3dd8 f7dc 0000", true, "\xF0\x9F\x93\xB7"},
        {"an unpaired surrogate", "02 3dd8 0000", true, "?"},
        {"no NUL at its end", "02 4100 4200", true, "AB"},
        {"a NUL inside", "03 4100 0000 4200", true, "A"},
        {"units past the end", "03 4100 0000", false, ""},
        {"half a unit", "01 41", false, ""},
        {"no count", "", false, ""},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> bytes = Hex(c.hex);
        ByteReader in(bytes);
        const std::string text = ReadPtpString(in);
        EXPECT_EQ(in.Ok(), c.ok) << c.what;
        EXPECT_EQ(text, c.text) << c.what;
    }
}

TEST(PtpDatasetsTest, BuildsDeviceInfo) {
    DeviceInfo info;
    info.operations = {0x1001, 0x1002};
    info.events = {0x4002};
    info.properties = {};
    info.captureFormats = {0x3804};
    info.imageFormats = {0x3801, 0x3804};
    info.manufacturer = "V";
    info.model = "VX";
    info.deviceVersion = "1";
    info.serialNumber = "";
    info.vendorExtensionId = 6;
    info.vendorExtensionVersion = 100;
    info.vendorExtensionDesc = "x";
    info.functionalMode = 1;
    // The wire order is not the order of the assignments above: the vendor extension and
    // functional mode come before the arrays, and the four strings come last. Each array starts
    // with a 32-bit count, so the empty property list still takes four zero bytes. The first 6400
    // comes from no field set here; the second is vendorExtensionVersion, 100.
    EXPECT_EQ(PtpDeviceInfo(info), Hex("6400 06000000 6400 02 7800 0000 0100 "
                                       "02000000 0110 0210 "
                                       "01000000 0240 "
                                       "00000000 "
                                       "01000000 0438 "
                                       "02000000 0138 0438 "
                                       "02 5600 0000 03 5600 5800 0000 02 3100 0000 00"));
}

TEST(PtpDatasetsTest, BuildsStorageInfo) {
    StorageInfo info;
    info.accessCapability = 1;
    // Different numbers in the two halves show that 64 bits are written, low half first: 01000000
    // 02000000.
    info.maxCapacity = 0x0000000200000001u;
    info.freeSpaceInBytes = 0x10;
    info.storageDescription = "SD";
    info.volumeLabel = "";
    // The leading 0300 0200 and the ffffffff after the free bytes come from no value set here.
    EXPECT_EQ(PtpStorageInfo(info), Hex("0300 0200 0100 0100000002000000 1000000000000000 "
                                        "ffffffff 03 5300 4400 0000 00"));
}

// The sizes and dimensions all differ (1234, 99, 160, 120, 640, 480), so two of them written in
// each other's place would show in the bytes.
ObjectInfo SampleObject() {
    ObjectInfo info;
    info.storageId = 0x00010001;
    info.objectFormat = 0x3801;
    info.protectionStatus = 1;
    info.objectSize = 1234;
    info.thumbFormat = 0x3808;
    info.thumbCompressedSize = 99;
    info.thumbPixWidth = 160;
    info.thumbPixHeight = 120;
    info.imagePixWidth = 640;
    info.imagePixHeight = 480;
    info.imageBitDepth = 24;
    info.parentObject = 7;
    info.associationType = 0;
    info.associationDesc = 0;
    info.sequenceNumber = 3;
    info.filename = "a.jpg";
    info.captureDate = "20240102T030405";
    info.modificationDate = "20240102T030406";
    info.keywords = "";
    return info;
}

TEST(PtpDatasetsTest, BuildsAndParsesObjectInfo) {
    const std::vector<uint8_t> dataset = PtpObjectInfo(SampleObject());
    const std::vector<uint8_t> fixed =
        Hex("01000100 0138 0100 d2040000 0838 63000000 a0000000 78000000 80020000 e0010000 "
            "18000000 07000000 0000 00000000 03000000");
    ASSERT_GE(dataset.size(), fixed.size());
    // The numeric fields take 52 bytes in all, and the strings start right after them. The size
    // check above keeps this range inside the dataset.
    EXPECT_EQ(std::vector<uint8_t>(dataset.begin(), dataset.begin() + 52), fixed);
    ByteReader strings(std::span<const uint8_t>(dataset).subspan(52));
    EXPECT_EQ(ReadPtpString(strings), "a.jpg");
    EXPECT_EQ(ReadPtpString(strings), "20240102T030405");
    EXPECT_EQ(ReadPtpString(strings), "20240102T030406");
    EXPECT_EQ(ReadPtpString(strings), "");
    EXPECT_TRUE(strings.Ok());
    EXPECT_EQ(strings.Remaining(), 0u);

    ObjectInfo parsed;
    ASSERT_TRUE(ParsePtpObjectInfo(dataset, parsed));
    // Building again from the parsed object compares every field that reaches the wire, without
    // comparing the structures member by member.
    EXPECT_EQ(PtpObjectInfo(parsed), dataset);

    ObjectInfo large = SampleObject();
    // The size field, at offset 8, has 32 bits. A size of 2^32 is written as 0xFFFFFFFF, where
    // plain truncation would give 0; 0xFFFFFFFE still fits and goes out unchanged.
    large.objectSize = 0x100000000u;
    EXPECT_EQ(PeekU32(PtpObjectInfo(large), 8), 0xFFFFFFFFu);
    large.objectSize = 0xFFFFFFFFu;
    EXPECT_EQ(PeekU32(PtpObjectInfo(large), 8), 0xFFFFFFFFu);
    large.objectSize = 0xFFFFFFFEu;
    EXPECT_EQ(PeekU32(PtpObjectInfo(large), 8), 0xFFFFFFFEu);
}

TEST(PtpDatasetsTest, RefusesObjectInfoThatDoesNotEndWithItsLastString) {
    const std::vector<uint8_t> dataset = PtpObjectInfo(SampleObject());
    ObjectInfo parsed;
    parsed.filename = "kept";
    std::vector<uint8_t> longer = dataset;
    longer.push_back(0);
    EXPECT_FALSE(ParsePtpObjectInfo(longer, parsed));
    // The cuts fall at nothing at all, one byte short of the fixed part, the fixed part without
    // strings, and the dataset without its last byte, which is the count of the empty keywords.
    for (const size_t size : {size_t{0}, size_t{51}, size_t{52}, dataset.size() - 1}) {
        EXPECT_FALSE(ParsePtpObjectInfo(std::span(dataset).first(size), parsed)) << size;
    }
    EXPECT_EQ(parsed.filename, "kept");
}

// Leaves the other members at their defaults; the plain case below relies on that for its
// read-only byte and its form byte, both 00.
PropertyDefinition Property(uint16_t code, uint16_t type) {
    PropertyDefinition definition;
    definition.code = code;
    definition.dataType = type;
    return definition;
}

TEST(PtpDatasetsTest, BuildsPropertyDescriptionsOfEveryForm) {
    PropertyDefinition range = Property(0x5007, 0x0004);
    range.settable = true;
    range.factoryDefault.number = 280;
    range.current.number = 560;
    range.form = PropertyForm::kRange;
    range.minimum.number = 140;
    range.maximum.number = 2200;
    range.step.number = 10;
    // After the code and type come the settable byte, the default, the current value, the form
    // byte and the form's own data. Each number takes the width of the type: 280 is 0x0118,
    // written 1801.
    EXPECT_EQ(PtpDevicePropDesc(range), Hex("0750 0400 01 1801 3002 01 8c00 9808 0a00"));

    PropertyDefinition texts = Property(0x5004, kPropTypeString);
    texts.factoryDefault.text = "Off";
    texts.current.text = "";
    texts.form = PropertyForm::kEnumeration;
    texts.enumeration = {{0, "Off"}, {0, ""}};
    // Form 02 is followed by a 16-bit count of values, then the values in the property's type,
    // here one string of text and one empty string.
    EXPECT_EQ(PtpDevicePropDesc(texts), Hex("0450 ffff 00 04 4f00 6600 6600 0000 00 02 "
                                            "0200 04 4f00 6600 6600 0000 00"));

    PropertyDefinition plain = Property(0x5001, 0x0002);
    plain.factoryDefault.number = 100;
    plain.current.number = 50;
    EXPECT_EQ(PtpDevicePropDesc(plain), Hex("0150 0200 00 64 32 00"));

    PropertyDefinition wide = Property(0xD100, 0x0007);
    // A negative 64-bit value is held as its two's complement pattern, so it goes out as fd
    // followed by seven ff bytes.
    wide.factoryDefault.number = 0xFFFFFFFFFFFFFFFDu;  // -3
    wide.current.number = 1;
    EXPECT_EQ(PtpDevicePropDesc(wide), Hex("00d1 0700 00 fdffffffffffffff 0100000000000000 00"));
}

// A value must use up its bytes exactly: one too few or one too many is refused. The row of type
// 0x000A has the 16 bytes that type takes, so it is refused for its type and not for its length.
// INT8 fd reads as 0xFD, without sign extension.
TEST(PtpDatasetsTest, ValuesAreExactlyOneValueOfTheirType) {
    const struct {
        const char* what;
        uint16_t type;
        const char* hex;
        bool ok;
        PropValue value;
    } cases[] = {
        {"INT8", 0x0001, "fd", true, {0xFD, ""}},
        {"UINT16", 0x0004, "3412", true, {0x1234, ""}},
        {"UINT32", 0x0006, "78563412", true, {0x12345678, ""}},
        {"UINT64", 0x0008, "0100000000000080", true, {0x8000000000000001u, ""}},
        {"a string", kPropTypeString, "03 4f00 6e00 0000", true, {0, "On"}},
        {"the empty string", kPropTypeString, "00", true, {0, ""}},
        {"UINT16 cut short", 0x0004, "34", false, {}},
        {"UINT16 with a byte more", 0x0004, "341200", false, {}},
        {"a string with a byte more", kPropTypeString, "00 00", false, {}},
        {"a string cut short", kPropTypeString, "03 4f00 6e00", false, {}},
        {"a type not served", 0x000A, "00000000000000000000000000000000", false, {}},
        {"nothing", 0x0002, "", false, {}},
    };
    for (const auto& c : cases) {
        // Both members start out filled, so a success must also reset the one its type does not
        // use: the number becomes 0 for a string, and the text becomes empty for a number.
        PropValue value{7, "kept"};
        EXPECT_EQ(ParsePtpPropValue(c.type, Hex(c.hex), value), c.ok) << c.what;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.what;
            EXPECT_EQ(PtpPropValue(c.type, value), Hex(c.hex)) << c.what;
        } else {
            EXPECT_EQ(value, (PropValue{7, "kept"})) << c.what;
        }
    }
}

}  // namespace
}  // namespace zv::server
