// The public decoders against the camera server's own dataset builders (so that both sides agree
// on every offset), and against hand-made records that are cut short, overlong or without NULs.
#include "zivodizu/datasets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "camera/datasets.h"

namespace {

using Bytes = std::vector<unsigned char>;

void Put(Bytes& out, uint64_t value, size_t width) {
    for (size_t i = 0; i < width; ++i) {
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
    }
}

TEST(Datasets, DeviceInfoAsTheServerBuildsIt) {
    zv::server::DeviceInfo built;
    built.operations = {0x1001, 0x1002, 0x9D10};
    built.events = {0x4002, 0x4006, 0x400D};
    built.properties = {0xD02E, 0x5001};
    built.captureFormats = {0x3804};
    built.manufacturer = "Velmora";
    built.model = "VX-100";
    built.deviceVersion = "1.0";
    const Bytes data = zv::server::BuildDeviceInfo(built);

    zivodizu::DeviceInfo info;
    ASSERT_TRUE(zivodizu::DecodeDeviceInfo(data, info));
    EXPECT_EQ(info.standardVersion, 100);
    EXPECT_EQ(info.vendorExtensionDesc, "");
    EXPECT_EQ(info.operationsSupported, built.operations);
    EXPECT_EQ(info.eventsSupported, built.events);
    EXPECT_EQ(info.devicePropertiesSupported, built.properties);
    EXPECT_EQ(info.captureFormats, built.captureFormats);
    EXPECT_TRUE(info.imageFormats.empty());
    EXPECT_EQ(info.manufacturer, "Velmora");
    EXPECT_EQ(info.model, "VX-100");
    EXPECT_EQ(info.deviceVersion, "1.0");
    EXPECT_EQ(info.serialNumber, "");

    // Every truncation is refused and leaves the output as it was.
    for (size_t size = 0; size < data.size(); ++size) {
        zivodizu::DeviceInfo kept;
        kept.model = "kept";
        EXPECT_FALSE(zivodizu::DecodeDeviceInfo(data.data(), size, kept)) << size;
        EXPECT_EQ(kept.model, "kept");
    }
    EXPECT_FALSE(zivodizu::DecodeDeviceInfo(nullptr, 0, info));
}

TEST(Datasets, DeviceInfoRefusesCountsBeyondItsEndAndDecodesUtf16) {
    Bytes head;
    Put(head, 100, 2);
    Put(head, 0, 4);
    Put(head, 0, 2);
    head.push_back(0);  // VendorExtensionDesc: empty
    Put(head, 0, 2);

    Bytes huge = head;
    Put(huge, 0xFFFFFFFF, 4);  // OperationsSupported: far more elements than bytes
    Put(huge, 0x1001, 2);
    zivodizu::DeviceInfo info;
    EXPECT_FALSE(zivodizu::DecodeDeviceInfo(huge, info));

    // Five empty arrays, then the manufacturer with a non-ASCII unit, a surrogate pair and an
    // unpaired surrogate, ended by its NUL; the other strings give their unit counts only.
    Bytes texts = head;
    for (int i = 0; i < 5; ++i) {
        Put(texts, 0, 4);
    }
    const uint16_t units[] = {'V', 0x00E9, 0xD83D, 0xDCF7, 0xDC00, 0};
    texts.push_back(6);
    for (const uint16_t unit : units) {
        Put(texts, unit, 2);
    }
    Bytes cut = texts;
    texts.insert(texts.end(), {0, 0, 0});
    ASSERT_TRUE(zivodizu::DecodeDeviceInfo(texts, info));
    EXPECT_EQ(info.manufacturer, "V\xC3\xA9\xF0\x9F\x93\xB7?");
    // A string whose count runs past the end.
    cut.push_back(200);
    EXPECT_FALSE(zivodizu::DecodeDeviceInfo(cut, info));
}

TEST(Datasets, StorageInfoAsTheServerBuildsIt) {
    zv::server::StorageInfo built;
    built.accessCapability = zivodizu::kAccessReadOnly;
    built.maxCapacity = 5ull << 32;
    built.freeSpaceInBytes = 1024;
    built.storageDescription = "photos";
    built.volumeLabel = "CARD";
    const Bytes data = zv::server::BuildStorageInfo(built);
    ASSERT_EQ(data.size(), sizeof(StorageInfoRecord));
    StorageInfoRecord record{};
    std::memcpy(record.bytes, data.data(), data.size());

    zivodizu::StorageInfo info;
    ASSERT_TRUE(zivodizu::DecodeStorageInfo(record, info));
    EXPECT_EQ(info.storageType, 0x0003);
    EXPECT_EQ(info.filesystemType, 0x0002);
    EXPECT_EQ(info.accessCapability, zivodizu::kAccessReadOnly);
    EXPECT_EQ(info.maxCapacity, 5ull << 32);
    EXPECT_EQ(info.freeSpaceInBytes, 1024u);
    EXPECT_EQ(info.freeSpaceInImages, 0xFFFFFFFFu);
    EXPECT_EQ(info.storageDescription, "photos");
    EXPECT_EQ(info.volumeLabel, "CARD");

    // A record of another size, or a label that fills its area without a NUL, is refused.
    EXPECT_FALSE(zivodizu::DecodeStorageInfo(data.data(), data.size() - 1, info));
    std::memset(record.bytes + 288, 'a', 260);
    zivodizu::StorageInfo kept;
    EXPECT_FALSE(zivodizu::DecodeStorageInfo(record, kept));
    EXPECT_EQ(kept.volumeLabel, "");
}

TEST(Datasets, ObjectInfoBothWaysAgreesWithTheServer) {
    zv::server::ObjectInfo built;
    built.storageId = 0x00010001;
    built.objectFormat = 0x3801;
    built.protectionStatus = 1;
    built.objectCompressedSize = 123456;
    built.thumbFormat = 0x3808;
    built.thumbCompressedSize = 4000;
    built.thumbPixWidth = 160;
    built.thumbPixHeight = 120;
    built.parentObject = 7;
    built.sequenceNumber = 9;
    built.filename = "IMG0001.JPG";
    built.captureDate = "20261221T080000";
    built.modificationDate = "20261222T210000";
    built.keywords = "sea";
    const Bytes data = zv::server::BuildObjectInfo(built);
    ASSERT_EQ(data.size(), sizeof(ObjectInfoRecord));

    zivodizu::ObjectInfo info;
    ASSERT_TRUE(zivodizu::DecodeObjectInfo(data.data(), data.size(), info));
    EXPECT_EQ(info.storageId, built.storageId);
    EXPECT_EQ(info.objectFormat, built.objectFormat);
    EXPECT_EQ(info.protectionStatus, built.protectionStatus);
    EXPECT_EQ(info.objectCompressedSize, built.objectCompressedSize);
    EXPECT_EQ(info.thumbFormat, built.thumbFormat);
    EXPECT_EQ(info.thumbCompressedSize, built.thumbCompressedSize);
    EXPECT_EQ(info.thumbPixWidth, built.thumbPixWidth);
    EXPECT_EQ(info.thumbPixHeight, built.thumbPixHeight);
    EXPECT_EQ(info.parentObject, built.parentObject);
    EXPECT_EQ(info.sequenceNumber, built.sequenceNumber);
    EXPECT_EQ(info.filename, built.filename);
    EXPECT_EQ(info.captureDate, built.captureDate);
    EXPECT_EQ(info.modificationDate, built.modificationDate);
    EXPECT_EQ(info.keywords, built.keywords);

    // What the caller encodes, the server reads back field for field.
    ObjectInfoRecord record{};
    ASSERT_TRUE(zivodizu::EncodeObjectInfo(info, record));
    EXPECT_EQ(Bytes(record.bytes, record.bytes + sizeof record.bytes), data);
    zv::server::ObjectInfo parsed;
    ASSERT_TRUE(zv::server::ParseObjectInfo(record.bytes, parsed));
    EXPECT_EQ(parsed.filename, "IMG0001.JPG");
    EXPECT_EQ(parsed.objectCompressedSize, 123456u);
}

TEST(Datasets, ObjectInfoRefusesTextsThatDoNotFit) {
    ObjectInfoRecord record{};
    zivodizu::ObjectInfo info;
    ASSERT_TRUE(zivodizu::DecodeObjectInfo(record, info));  // all zero: every text empty
    EXPECT_EQ(info.filename, "");

    // A name that fills its area without a NUL is refused, never read past.
    std::memset(record.bytes + 53, 'a', 260);
    zivodizu::ObjectInfo kept;
    kept.filename = "kept";
    EXPECT_FALSE(zivodizu::DecodeObjectInfo(record, kept));
    EXPECT_EQ(kept.filename, "kept");
    EXPECT_FALSE(zivodizu::DecodeObjectInfo(record.bytes, sizeof record.bytes + 1, kept));

    // Encoding refuses a name that would be cut, whose length its length byte cannot hold, or
    // that holds a NUL; 255 bytes fit.
    ObjectInfoRecord out{};
    out.bytes[0] = 0x55;
    for (const std::string& name :
         {std::string(260, 'x'), std::string(256, 'x'), std::string("a\0b", 3)}) {
        info.filename = name;
        EXPECT_FALSE(zivodizu::EncodeObjectInfo(info, out));
        EXPECT_EQ(out.bytes[0], 0x55);
    }
    info.filename = std::string(255, 'x');
    info.captureDate = std::string(16, '1');
    EXPECT_FALSE(zivodizu::EncodeObjectInfo(info, out));
    info.captureDate = "20260101T000000";
    ASSERT_TRUE(zivodizu::EncodeObjectInfo(info, out));
    EXPECT_EQ(out.bytes[52], 255);
    EXPECT_EQ(out.bytes[52 + 1 + 254], 'x');
    EXPECT_EQ(out.bytes[52 + 1 + 255], 0);
}

TEST(Datasets, IdListsHoldExactlyTheirCount) {
    struct Case {
        Bytes data;
        bool ok;
        std::vector<uint32_t> ids;
    };
    const Case cases[] = {
        {{}, false, {}},
        {{0, 0, 0}, false, {}},
        {{0, 0, 0, 0}, true, {}},
        {{2, 0, 0, 0, 1, 0, 1, 0, 7, 0, 0, 0}, true, {0x00010001, 7}},
        {{2, 0, 0, 0, 1, 0, 1, 0}, false, {}},              // one element short
        {{1, 0, 0, 0, 1, 0, 1, 0, 9}, false, {}},           // a stray byte
        {{1, 0, 0, 0, 1, 0, 1, 0, 9, 0, 0, 0}, false, {}},  // an element too many
        {{0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0}, false, {}},  // a count beyond any list
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> ids = {42};
        EXPECT_EQ(zivodizu::DecodeIdList(c.data, ids), c.ok) << c.data.size();
        EXPECT_EQ(ids, c.ok ? c.ids : std::vector<uint32_t>{42});
    }
}

TEST(Datasets, FormatsFollowTheExtensionAsTheServerGivesThem) {
    for (const char* name : {"a.JPG", "a.b.jpeg", "notes.txt", "clip.mov", "x.TiFf", "README",
                             "data.bin", "dir.", ".png", "song.mp3"}) {
        EXPECT_EQ(zivodizu::ObjectFormatOfName(name), zv::server::FormatOfName(name)) << name;
    }
    EXPECT_EQ(zivodizu::ObjectFormatOfName("a.JPG"), 0x3801);
    EXPECT_EQ(zivodizu::ObjectFormatOfName("README"), zivodizu::kFormatUndefined);
}

}  // namespace
