// The virtual camera's storages: storage IDs and records, object handles and
// records, deletion, protection, formatting, capture, thumbnails and the device
// information.
#include <chrono>

#include "camera_fixture.h"

namespace zv::server::camera_test {
namespace {

constexpr uint16_t kGetDeviceInfo = 0x1001;
constexpr uint16_t kGetStorageIds = 0x1004;
constexpr uint16_t kGetStorageInfo = 0x1005;
constexpr uint16_t kGetNumObjects = 0x1006;
constexpr uint16_t kGetObjectHandles = 0x1007;
constexpr uint16_t kGetObjectInfo = 0x1008;
constexpr uint16_t kGetThumb = 0x100A;
constexpr uint16_t kDeleteObject = 0x100B;
constexpr uint16_t kInitiateCapture = 0x100E;
constexpr uint16_t kFormatStore = 0x100F;
constexpr uint16_t kSetObjectProtection = 0x1012;
// The upper half is the storage's position in the configuration, counted from 1, and the lower
// half is 1.
constexpr uint32_t kFirst = 0x00010001;
constexpr uint32_t kSecond = 0x00020001;
// Its meaning depends on where it stands: as a storage it means all of them, as the parent in a
// listing it means the root only, and as the object to delete it means every object.
constexpr uint32_t kAll = 0xFFFFFFFF;

// Fills real folders and compares the camera's replies with them byte by byte. Objects are named
// by handle, a number the camera gives out when it lists them, so tests list before they ask for
// objects. The handles are fixed numbers in the tests and depend on the order of storages and file
// names.
class CameraStorageTest : public CameraTest {
  protected:
    // Storage 1 ("photos"): a.txt, b.jpg, sub/, sub/c.txt (handles 1 to 4 once
    // listed); storage 2 ("archive", read-only): old.txt.
    void StartTwoStorages() {
        VirtualCameraConfig config;
        config.model = "VX-100";
        config.storages.push_back(Storage("photos"));
        config.storages.back().description = "Card";
        config.storages.back().volumeLabel = "VX100";
        config.storages.push_back(Storage("archive", true));
        WriteFile("photos/a.txt", Pattern(10));
        WriteFile("photos/b.jpg", {0xFF, 0xD8, 0xFF, 0xD9});
        WriteFile("photos/sub/c.txt", Pattern(3));
        WriteFile("archive/old.txt", Pattern(5));
        Start(std::move(config));
        // This first listing gives out the handles that the tests use as plain numbers: 1 to 4 in
        // photos and 5 for old.txt. Adding a file above would shift them.
        ASSERT_EQ(Run(kGetObjectHandles, {kAll, 0, 0}).data, Array32({1, 2, 3, 4, 5}));
    }
};

TEST_F(CameraStorageTest, StorageIdsAndStorageInfoRecords) {
    StartTwoStorages();
    const PtpResponse ids = Run(kGetStorageIds);
    EXPECT_EQ(ids.result, 0u);
    EXPECT_EQ(ids.responseCode, 0x2001);
    // The count 2, then 0x00010001 and 0x00020001, lowest byte first.
    EXPECT_EQ(ids.data, (Bytes{2, 0, 0, 0, 1, 0, 1, 0, 1, 0, 2, 0}));

    const Bytes card = Run(kGetStorageInfo, {kFirst}).data;
    // 26 bytes of numbers, then two text areas of 261 bytes, each a length byte and 260 for the
    // text. The description starts at 26 and the label at 287.
    ASSERT_EQ(card.size(), 548u);
    EXPECT_EQ(U16At(card, 0), 0x0003);  // fixed RAM
    EXPECT_EQ(U16At(card, 2), 0x0002);  // generic hierarchical
    EXPECT_EQ(U16At(card, 4), 0x0000);  // read-write
    const auto space = std::filesystem::space(root_);
    // A 64-bit number read as two halves. The storage lies on the same file system as root_, so
    // the capacities agree.
    EXPECT_EQ(U32At(card, 6) | uint64_t{U32At(card, 10)} << 32, space.capacity);
    EXPECT_EQ(U32At(card, 22), 0xFFFFFFFFu);
    // The length byte leaves out the NUL that follows the text.
    EXPECT_EQ(card[26], 4);
    EXPECT_EQ(Bytes(card.begin() + 27, card.begin() + 32), (Bytes{'C', 'a', 'r', 'd', 0}));
    EXPECT_EQ(card[287], 5);
    EXPECT_EQ(Bytes(card.begin() + 288, card.begin() + 294), (Bytes{'V', 'X', '1', '0', '0', 0}));
    // The rest of the label's area must be zero.
    EXPECT_TRUE(std::all_of(card.begin() + 294, card.end(), [](uint8_t b) { return b == 0; }));

    const Bytes archive = Run(kGetStorageInfo, {kSecond}).data;
    ASSERT_EQ(archive.size(), 548u);
    EXPECT_EQ(U16At(archive, 4), 0x0001);                    // read-only
    // Both halves of the 64-bit free space are zero, even though the disk below has room.
    EXPECT_EQ(U32At(archive, 14) | U32At(archive, 18), 0u);  // no free space
    EXPECT_EQ(archive[26], 7);  // the folder's name stands in for a description
    EXPECT_EQ(std::string(archive.begin() + 27, archive.begin() + 34), "archive");

    // Well formed, but there is no third storage.
    ExpectFails(0x2008, kGetStorageInfo, {0x00030001});
}

TEST_F(CameraStorageTest, HandlesByStorageParentAndFormat) {
    StartTwoStorages();
    const struct {
        // The same order as the request's parameters. A format or parent of 0 sets no limit, so
        // {kFirst, 0, 0} lists sub/ and also c.txt inside it.
        uint32_t storage, format, parent;
        Bytes handles;
    } cases[] = {
        {kAll, 0, 0, Array32({1, 2, 3, 4, 5})},
        {kFirst, 0, 0, Array32({1, 2, 3, 4})},
        {kFirst, 0, kAll, Array32({1, 2, 3})},  // the root only
        {kAll, 0, 3, Array32({4})},             // in sub/
        {kAll, 0x3004, 0, Array32({1, 4, 5})},  // text
        {kAll, 0x3001, 0, Array32({3})},        // folders
        {kSecond, 0x3801, 0, Array32({})},
    };
    for (const auto& c : cases) {
        const PtpResponse list = Run(kGetObjectHandles, {c.storage, c.format, c.parent});
        EXPECT_EQ(list.result, 0u);
        EXPECT_EQ(list.data, c.handles)
            << std::hex << c.storage << " " << c.format << " " << c.parent;
        const PtpResponse count = Run(kGetNumObjects, {c.storage, c.format, c.parent});
        // The number comes back as a response parameter, not as data, and must equal the count at
        // the head of the list.
        EXPECT_EQ(count.parameters[0], U32At(c.handles, 0));
    }
    ExpectFails(0x2008, kGetObjectHandles, {0x00070001, 0, 0});
    ExpectFails(0x201A, kGetObjectHandles, {kAll, 0, 1});   // a file is no parent
    ExpectFails(0x201A, kGetObjectHandles, {kAll, 0, 99});  // nor is an unknown handle
    // Storage 0 is refused here, while a capture takes it to mean that the camera picks one.
    ExpectFails(0x2008, kGetNumObjects, {0, 0, 0});

    // A new file gets the next handle; the old ones stay with their paths, also
    // across a delete.
    WriteFile("photos/d.txt", Pattern(1));
    // The list follows the names and not the handles: d.txt is new and gets 6, but it stands
    // between b.jpg and sub/.
    EXPECT_EQ(Run(kGetObjectHandles, {kFirst, 0, kAll}).data, Array32({1, 2, 6, 3}));
    std::filesystem::remove(root_ / "photos/a.txt");
    EXPECT_EQ(Run(kGetObjectHandles, {kFirst, 0, kAll}).data, Array32({2, 6, 3}));
    // While the file is gone its handle is unknown, and it has not passed to another file.
    ExpectFails(0x2009, kGetObjectInfo, {1});
    WriteFile("photos/a.txt", Pattern(1));
    // A file that returns under its old path gets its old handle back, although its content is
    // different.
    EXPECT_EQ(Run(kGetObjectHandles, {kFirst, 0, kAll}).data, Array32({1, 2, 6, 3}));
}

TEST_F(CameraStorageTest, ObjectInfoRecordsOfAFileAndAFolder) {
    StartTwoStorages();
    // 2024-01-02 03:04:05 UTC.
    const auto time = std::chrono::sys_seconds{std::chrono::seconds{1704164645}};
    // Fixes the time so that the two date texts in the record can be written out in full.
    std::filesystem::last_write_time(root_ / "photos/sub/c.txt",
                                     std::chrono::file_clock::from_sys(time));
    const Bytes file = Run(kGetObjectInfo, {4}).data;
    ASSERT_EQ(file.size(), 582u);
    // Starts from zeros and fills in what is known, so the comparison also proves that every other
    // byte of the record is zero.
    Bytes expected(582, 0);
    const auto put32 = [&](size_t at, uint32_t v) {
        const Bytes b = Le32(v);
        std::copy(b.begin(), b.end(), expected.begin() + static_cast<ptrdiff_t>(at));
    };
    const auto put16 = [&](size_t at, uint16_t v) {
        expected[at] = static_cast<uint8_t>(v);
        expected[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    const auto putText = [&](size_t at, const std::string& text) {
        // Writes the length without a NUL, 5 for "c.txt". The zero after the text is already
        // there.
        expected[at] = static_cast<uint8_t>(text.size());
        std::copy(text.begin(), text.end(), expected.begin() + static_cast<ptrdiff_t>(at) + 1);
    };
    put32(0, kFirst);
    put16(4, 0x3004);  // text
    put16(6, 0);       // not protected
    put32(8, 3);       // size
    put32(38, 3);      // parent: sub/
    // The name has an area of 261 bytes, which puts the first date at 52 + 261 = 313. A date takes
    // 17: the length byte, 15 characters and a NUL.
    putText(52, "c.txt");
    putText(313, "20240102T030405");
    putText(330, "20240102T030405");
    EXPECT_EQ(file, expected);

    const Bytes folder = Run(kGetObjectInfo, {3}).data;
    ASSERT_EQ(folder.size(), 582u);
    EXPECT_EQ(U16At(folder, 4), 0x3001);
    EXPECT_EQ(U32At(folder, 8), 0u);
    // The record gives 0 as the parent of an object in the root, whereas a listing asks for the
    // root with kAll.
    EXPECT_EQ(U32At(folder, 38), 0u);      // in the root
    EXPECT_EQ(U16At(folder, 42), 0x0001);  // generic folder
    EXPECT_EQ(folder[52], 3);
    // The explicit length 4 keeps the NUL in the expected string, so the byte after the name is
    // compared as well.
    EXPECT_EQ(std::string(folder.begin() + 53, folder.begin() + 57), std::string("sub\0", 4));

    const Bytes archived = Run(kGetObjectInfo, {5}).data;
    EXPECT_EQ(U32At(archived, 0), kSecond);
    EXPECT_EQ(U16At(archived, 6),
              0x0001);  // a read-only storage's objects are protected

    // 0 is not a handle, and 77 was not given out.
    ExpectFails(0x2009, kGetObjectInfo, {0});
    ExpectFails(0x2009, kGetObjectInfo, {77});
}

TEST_F(CameraStorageTest, DeleteHonoursProtectionAndReadOnlyStorages) {
    StartTwoStorages();
    // On a read-only storage both deleting and changing the protection fail with 0x200E, the
    // storage's own code, although the object also counts as protected.
    ExpectFails(0x200E, kDeleteObject, {5, 0});
    ExpectFails(0x200E, kSetObjectProtection, {5, 1});
    EXPECT_TRUE(Exists("archive/old.txt"));

    // Protection is 0 or 1, and 2 is refused as a bad parameter.
    ExpectFails(0x201D, kSetObjectProtection, {1, 2});
    EXPECT_EQ(Run(kSetObjectProtection, {4, 1}).result, 0u);
    EXPECT_EQ(U16At(Run(kGetObjectInfo, {4}).data, 6), 0x0001);
    ExpectFails(0x200D, kDeleteObject, {4, 0});
    // The folder itself is not protected, but removing it would remove c.txt, so it is refused
    // before anything inside is touched.
    ExpectFails(0x200D, kDeleteObject, {3, 0});  // a folder holding a protected file
    EXPECT_TRUE(Exists("photos/sub/c.txt"));
    // Without this the folder could not be deleted further down.
    EXPECT_EQ(Run(kSetObjectProtection, {4, 0}).result, 0u);
    EXPECT_EQ(U16At(Run(kGetObjectInfo, {4}).data, 6), 0x0000);

    // The second parameter is a format that the object must have, and 0 accepts any. With 0x3804
    // or 0x3801 a text file would not match, with 0x3004 it does.
    ExpectFails(0x200B, kDeleteObject, {1, 0x3801});  // a.txt is not a JPEG
    EXPECT_EQ(Run(kDeleteObject, {1, 0x3004}).result, 0u);
    EXPECT_FALSE(Exists("photos/a.txt"));
    ExpectFails(0x2009, kDeleteObject, {1, 0});
    // Takes c.txt along with the folder, so handles 3 and 4 are both missing from the last list.
    EXPECT_EQ(Run(kDeleteObject, {3, 0}).result, 0u);
    EXPECT_FALSE(Exists("photos/sub"));
    EXPECT_EQ(Run(kGetObjectHandles, {kAll, 0, 0}).data, Array32({2, 5}));
}

TEST_F(CameraStorageTest, DeleteAllKeepsProtectedFilesAndSaysSo) {
    StartTwoStorages();
    ASSERT_EQ(Run(kSetObjectProtection, {2, 1}).result, 0u);
    // A failure code does not mean that nothing happened: a.txt and c.txt are deleted. Left are
    // the protected b.jpg, the read-only old.txt and the folder sub/, now empty.
    ExpectFails(0x2012, kDeleteObject, {kAll, 0});
    EXPECT_EQ(Run(kGetObjectHandles, {kAll, 0, 0}).data, Array32({2, 3, 5}));
}

TEST_F(CameraStorageTest, FormatEmptiesOnlyAScratchStorage) {
    VirtualCameraConfig config;
    // One storage that may not be formatted, one that may, and one that is marked scratch but is
    // also read-only.
    config.storages = {Storage("card"), Storage("scratch", false, true),
                       Storage("rom", true, true)};
    WriteFile("card/a.txt", Pattern(1));
    WriteFile("scratch/x/y.txt", Pattern(1));
    WriteFile("scratch/z.txt", Pattern(1));
    Start(std::move(config));
    // In order: card/a.txt, then x/, x/y.txt and z.txt of the scratch storage.
    ASSERT_EQ(Run(kGetObjectHandles, {kAll, 0, 0}).data, Array32({1, 2, 3, 4}));
    // Protects z.txt to show that formatting, unlike deleting, removes protected files too.
    ASSERT_EQ(Run(kSetObjectProtection, {4, 1}).result, 0u);

    ExpectFails(0x200F, kFormatStore, {kFirst, 0});
    // Read-only wins over the scratch mark, so the code is 0x200E and not the 0x200F of a storage
    // without the mark.
    ExpectFails(0x200E, kFormatStore, {0x00030001, 0});
    ExpectFails(0x2008, kFormatStore, {0x00040001, 0});
    // The second parameter is a file system type. 0x0002, the type that the storage record
    // reports, is accepted.
    ExpectFails(0x2006, kFormatStore, {kSecond, 0x0001});
    EXPECT_EQ(Run(kFormatStore, {kSecond, 0x0002}).result, 0u);
    // The contents go but the folder stays. is_empty would throw if it were missing.
    EXPECT_TRUE(std::filesystem::is_empty(root_ / "scratch"));
    EXPECT_TRUE(Exists("card/a.txt"));
    EXPECT_EQ(Run(kGetObjectHandles, {kAll, 0, 0}).data, Array32({1}));
}

TEST_F(CameraStorageTest, CaptureAddsAnImageAndReportsIt) {
    VirtualCameraConfig config;
    // The read-only storage comes first, so a capture that lets the camera choose has to pass over
    // it.
    config.storages = {Storage("rom", true), Storage("card")};
    Start(std::move(config));
    ExpectFails(0x200E, kInitiateCapture, {kFirst, 0});
    ExpectFails(0x200B, kInitiateCapture, {kSecond, 0x3801});
    // A refused capture reports neither a new object nor an end.
    EXPECT_TRUE(sink_.events.empty());

    // Built by hand because Run sets no transaction ID, and the closing event has to carry this
    // one.
    PtpRequest request;
    request.code = kInitiateCapture;
    request.transactionId = 17;
    request.numParameters = 2;
    request.dataPhase = 5;
    ASSERT_EQ(session_->Execute(request).result,
              0u);  // storage 0: the first writable one
    ASSERT_EQ(Run(kGetObjectHandles, {kAll, 0, 0}).data, Array32({1}));
    // First the new object's handle, then the end of the capture with the transaction ID of the
    // request that began it.
    EXPECT_EQ(sink_.events, (std::vector<PostedEvent>{{0x4002, Le32(1)}, {0x400D, Le32(17)}}));
    const Bytes image = ReadFile("card/CAPT0001.BMP");
    // A BMP header of 54 bytes and 640 * 480 pixels of 3 bytes, 921654 in all. Rows of 1920 bytes
    // are a multiple of 4 and need no padding.
    ASSERT_EQ(image.size(), 54u + 640 * 480 * 3);
    EXPECT_EQ(image[0], 'B');
    EXPECT_EQ(U32At(image, 18), 640u);

    const Bytes info = Run(kGetObjectInfo, {1}).data;
    EXPECT_EQ(U16At(info, 4), 0x3804);
    EXPECT_EQ(U16At(info, 12), 0x3804);  // a BMP thumbnail
    EXPECT_EQ(U32At(info, 18), 160u);
    EXPECT_EQ(U32At(info, 22), 120u);
    const Bytes thumb = Run(kGetThumb, {1}).data;
    // The size promised in the object record must match what is sent.
    EXPECT_EQ(thumb.size(), U32At(info, 14));
    ASSERT_EQ(thumb.size(), 54u + 160 * 120 * 3);
    EXPECT_EQ(U32At(thumb, 18), 160u);
    // A thumbnail row is 160 * 3 = 480 bytes, so the top row, stored last, begins 119 * 480 bytes
    // after the header. In the image it is 479 rows of 1920 bytes.
    EXPECT_EQ(U32At(thumb, 22), 120u);
    // The thumbnail's top-left pixel is the image's (rows are stored bottom-up).
    EXPECT_EQ(Bytes(thumb.begin() + 54 + 119 * 480, thumb.begin() + 54 + 119 * 480 + 3),
              Bytes(image.begin() + 54 + 479 * 1920, image.begin() + 54 + 479 * 1920 + 3));

    sink_.events.clear();
    // Names the storage and format this time. 0x3804 is what the camera makes, and 0x3801 was
    // refused above.
    ASSERT_EQ(Run(kInitiateCapture, {kSecond, 0x3804}).result, 0u);
    // The number in the name goes up, so the first image is not overwritten.
    EXPECT_TRUE(Exists("card/CAPT0002.BMP"));
    EXPECT_EQ(sink_.events.at(0), (PostedEvent{0x4002, Le32(2)}));
}

TEST_F(CameraStorageTest, JpegThumbnailIsTheOneItsExifBlockCarries) {
    const Bytes embedded = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x02, 0xFF, 0xD9};
    // Exif block: "Exif\0\0", a little-endian TIFF header, IFD0 with no entries,
    // IFD1 with the thumbnail's offset (0x0201) and length (0x0202), then the
    // thumbnail.
    Bytes tiff = {'I', 'I', 0x2A, 0, 8, 0, 0, 0};
    tiff.insert(tiff.end(), {0, 0, 14, 0, 0, 0});  // IFD0 at 8: 0 entries, IFD1 at 14
    // IFD1 at 14: this count takes 2 bytes, two entries of 12 follow and then a 4-byte link, so
    // the thumbnail starts at 14 + 2 + 24 + 4 = 44.
    tiff.insert(tiff.end(), {2, 0});
    // Tag 0x0201, type 4 (a 32-bit number), one value: 44. Offsets count from the TIFF header, not
    // from "Exif" or the start of the file.
    tiff.insert(tiff.end(), {0x01, 0x02, 4, 0, 1, 0, 0, 0, 44, 0, 0, 0});
    // The length must equal embedded.size(), which is 8.
    tiff.insert(tiff.end(), {0x02, 0x02, 4, 0, 1, 0, 0, 0, 8, 0, 0, 0});
    tiff.insert(tiff.end(), {0, 0, 0, 0});
    tiff.insert(tiff.end(), embedded.begin(), embedded.end());
    Bytes body = {'E', 'x', 'i', 'f', 0, 0};
    body.insert(body.end(), tiff.begin(), tiff.end());
    // A JPEG segment's length is big-endian and includes its own two bytes: 52 of TIFF and 6 of
    // "Exif" make 58, so 60 is written. The upper byte is fixed at 0, so the body must stay below
    // 254 bytes.
    Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xE1, 0, static_cast<uint8_t>(body.size() + 2)};
    jpeg.insert(jpeg.end(), body.begin(), body.end());
    jpeg.insert(jpeg.end(), {0xFF, 0xDA, 0, 2, 0xFF, 0xD9});

    VirtualCameraConfig config;
    config.storages = {Storage("card")};
    WriteFile("card/a.jpg", jpeg);
    // The capitals in the name show that the extension is matched without regard to case.
    WriteFile("card/b.JPG", {0xFF, 0xD8, 0xFF, 0xD9});
    WriteFile("card/c.txt", Pattern(4));
    Start(std::move(config));
    ASSERT_EQ(Run(kGetObjectHandles, {kAll, 0, 0}).data, Array32({1, 2, 3}));
    const PtpResponse thumb = Run(kGetThumb, {1});
    EXPECT_EQ(thumb.result, 0u);
    // The bytes are passed on as they stand in the file, with no decoding or scaling.
    EXPECT_EQ(thumb.data, embedded);
    const Bytes info = Run(kGetObjectInfo, {1}).data;
    EXPECT_EQ(U16At(info, 4), 0x3801);
    // An embedded thumbnail is reported as 0x3808, while the one made for a BMP capture is 0x3804.
    EXPECT_EQ(U16At(info, 12), 0x3808);
    EXPECT_EQ(U32At(info, 14), embedded.size());
    EXPECT_EQ(U16At(Run(kGetObjectInfo, {2}).data, 4), 0x3801);
    ExpectFails(0x2010, kGetThumb, {2});  // a JPEG without an Exif block
    // No thumbnail gives 0x2010 for an object that exists. An unknown handle gives 0x2009.
    ExpectFails(0x2010, kGetThumb, {3});
    ExpectFails(0x2009, kGetThumb, {9});
}

TEST_F(CameraStorageTest, DeviceInfoListsWhatTheCameraServes) {
    VirtualCameraConfig config;
    config.model = "VX-100";
    config.serialNumber = "0042";
    PropertyDefinition property;
    property.code = 0x5001;
    property.dataType = 0x0002;
    config.properties = {property};
    Start(std::move(config));
    const Bytes info = Run(kGetDeviceInfo).data;
    size_t at = 0;
    // These readers share the position: each moves it on and then reads where it stood. The checks
    // below therefore have to stay in the order of the fields, and leaving one out would shift all
    // that follow.
    const auto u16 = [&] { return U16At(info, (at += 2) - 2); };
    const auto u32 = [&] { return U32At(info, (at += 4) - 4); };
    const auto array = [&] {
        // A 32-bit count, then that many 16-bit codes.
        std::vector<uint16_t> values(u32());
        for (uint16_t& value : values) {
            value = u16();
        }
        return values;
    };
    const auto text = [&] {
        std::string out;
        // Unlike the fixed areas in the other records, text here is a count of 16-bit units that
        // includes the closing NUL: 7 for "VX-100". An empty text is the single byte 0.
        const uint8_t count = info.at(at++);
        for (uint8_t i = 0; i < count; ++i) {
            const uint16_t unit = u16();
            if (unit != 0) {
                out += static_cast<char>(unit);
            }
        }
        return out;
    };
    EXPECT_EQ(u16(), 100);  // StandardVersion
    EXPECT_EQ(u32(), 0u);   // VendorExtensionID
    EXPECT_EQ(u16(), 0);    // VendorExtensionVersion
    EXPECT_EQ(text(), "");  // VendorExtensionDesc
    EXPECT_EQ(u16(), 0);    // FunctionalMode
    const std::vector<uint16_t> operations = array();
    for (const uint16_t code :
         {0x1001, 0x1004, 0x1005, 0x1006, 0x1007, 0x1008, 0x1009, 0x100A, 0x100B, 0x100C, 0x100D,
          0x100E, 0x100F, 0x1012, 0x1014, 0x1015, 0x1016, 0x9019, 0x901B}) {
        // Checks that these operations are present and lets others be listed too, whereas the
        // events and properties below must match exactly.
        EXPECT_NE(std::find(operations.begin(), operations.end(), code), operations.end())
            << std::hex << code;
    }
    EXPECT_EQ(array(), (std::vector<uint16_t>{0x4002, 0x4006, 0x400D}));
    EXPECT_EQ(array(), (std::vector<uint16_t>{0x5001}));
    EXPECT_EQ(array(), (std::vector<uint16_t>{0x3804}));
    EXPECT_FALSE(array().empty());
    EXPECT_EQ(text(), "Velmora");
    EXPECT_EQ(text(), "VX-100");
    EXPECT_EQ(text(), "1.0");
    EXPECT_EQ(text(), "0042");
    // Everything has been read and nothing follows, so an extra field or a wrong count would show
    // here.
    EXPECT_EQ(at, info.size());
}

}  // namespace
}  // namespace zv::server::camera_test
