// The operations against the virtual camera of the real server, in local and network mode:
// device, storage and object information decoded, whole and chunked downloads byte-compared with
// the files, progress, transfers the caller stops, uploads compared on disk, device property
// descriptions, values and the type cache, and capture with its events.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "object_records.h"
#include "platform_probe.h"
#include "server_modes.h"
#include "zivodizu/codes.h"

namespace zv::test {
namespace {

constexpr uint32_t kStorage = 0x00010001;
// As a storage this value covers all of them. StoragesAndObjectsDecode passes the same bits as a
// parent, where they select only the objects in the root, while parent 0 selects objects at every
// depth.
constexpr uint32_t kAllStorages = 0xFFFFFFFF;
constexpr uint32_t kMiB = 1024 * 1024;

// A model that the model-data library does not know: every property comes from the camera.
const char kModel[] = "VX-900";
const char kPort[] = "usb\\VX900-0001";

// A DeviceInfo dataset read field by field.
class DatasetReader {
  public:
    // Only a reference is kept, so the bytes must outlive the reader and stay unchanged while it
    // is in use.
    explicit DatasetReader(const Bytes& bytes) : bytes_(bytes) {}
    // Take moves the position forward first, so the field just accepted lies behind at_. A field
    // that does not fit reads as 0, and AtEnd reports the failure later.
    uint16_t U16Field() { return Take(2) ? U16(&bytes_[at_ - 2]) : 0; }
    uint32_t U32Field() { return Take(4) ? U32(&bytes_[at_ - 4]) : 0; }
    std::vector<uint16_t> U16Array() {
        // The array starts with a 32-bit element count. After an earlier failed read the count is
        // 0, so the array comes back empty.
        std::vector<uint16_t> values(U32Field());
        for (uint16_t& value : values) {
            value = U16Field();
        }
        return values;
    }
    // A string of 16-bit units, counted with its NUL (0 for an empty one).
    std::string String() {
        // The count covers the NUL: "1.0" is stored as the count 4 followed by four units, and the
        // loop drops the last one. An empty string is the single byte 0.
        const uint8_t units = Take(1) ? bytes_[at_ - 1] : 0;
        std::string text;
        for (uint8_t i = 0; i < units; ++i) {
            const uint16_t unit = U16Field();
            if (unit != 0) {
                // Only the low byte of each unit is kept, which is enough for the ASCII texts
                // expected here.
                text.push_back(static_cast<char>(unit));
            }
        }
        return text;
    }
    // Both conditions matter: ok_ shows that no field ran short, and the position shows that no
    // bytes are left over.
    [[nodiscard]] bool AtEnd() const { return ok_ && at_ == bytes_.size(); }

  private:
    bool Take(size_t size) {
        // A failure is permanent. If 3 bytes are left, a 4-byte read fails and leaves at_ where it
        // was, and a 2-byte read after it fails too, so that fields are not read from a wrong
        // position.
        ok_ = ok_ && at_ + size <= bytes_.size();
        at_ += ok_ ? size : 0;
        return ok_;
    }
    const Bytes& bytes_;
    size_t at_ = 0;
    bool ok_ = true;
};

// One tagged record of a property description.
struct Record {
    // On the wire a record is three 32-bit numbers, in the order of these fields, and then count
    // times elementSize bytes of value. A single 16-bit value therefore takes 14 bytes.
    uint32_t tag;
    uint32_t count;
    uint32_t elementSize;
    Bytes value;
};

std::vector<Record> Records(const Bytes& bytes) {
    std::vector<Record> records;
    size_t at = 0;
    // A record needs its 12-byte header. A shorter remainder ends the loop and is reported by the
    // check after it.
    while (at + 12 <= bytes.size()) {
        Record record{U32(&bytes[at]), U32(&bytes[at + 4]), U32(&bytes[at + 8]), {}};
        // One factor is widened before the multiplication, since a 32-bit product could wrap:
        // 65536 times 65536 would come out as 0 and pass the bounds check.
        const size_t size = static_cast<size_t>(record.count) * record.elementSize;
        if (at + 12 + size > bytes.size()) {
            ADD_FAILURE() << "record at " << at << " runs past the description";
            break;
        }
        record.value.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at + 12),
                            bytes.begin() + static_cast<std::ptrdiff_t>(at + 12 + size));
        records.push_back(record);
        at += 12 + size;
    }
    EXPECT_EQ(at, bytes.size()) << "bytes after the last record";
    return records;
}

// The text of a string record (a NUL-terminated text in a 260-byte area).
std::string RecordText(const Record& record) {
    // A wrong size is reported without stopping the test. The text itself ends at its first NUL,
    // so what follows it in the area is not compared.
    EXPECT_EQ(260u, record.elementSize);
    return std::string(reinterpret_cast<const char*>(record.value.data()));
}

// A packed string value: length byte, text, NUL.
Bytes PackedText(const std::string& text) {
    // The length byte leaves out the NUL: "Auto" becomes 04 41 75 74 6F 00.
    Bytes value = {static_cast<uint8_t>(text.size())};
    value.insert(value.end(), text.begin(), text.end());
    value.push_back(0);
    return value;
}

// The lengths of the pieces of total bytes read or sent piece bytes at a time.
std::vector<uint32_t> Pieces(uint32_t total, uint32_t piece) {
    std::vector<uint32_t> pieces;
    // For 1000 bytes in pieces of 400 this gives 400, 400 and 200, and for a total of 0 an empty
    // list. A piece of 0 would never advance, so callers rule out a zero limit first.
    for (uint32_t done = 0; done < total; done += std::min(piece, total - done)) {
        pieces.push_back(std::min(piece, total - done));
    }
    return pieces;
}

class OperationsTest : public ServerModesTest {
  protected:
    // Configures one camera of kModel with its storage, its request log and the given lines.
    void ConfigureCamera(const std::vector<std::string>& more = {}) {
        std::vector<std::string> lines = {StorageLine(), RequestLogLine()};
        // The extra lines come after the storage and log lines and belong to the same camera.
        lines.insert(lines.end(), more.begin(), more.end());
        Configure({Camera(kModel, kPort, lines)});
    }

    [[nodiscard]] std::vector<uint32_t> Handles(uint32_t storage, uint32_t parent) {
        TestStream stream;
        StreamTable table = stream.Table();
        EXPECT_EQ(0u, client().GetObjectHandles(session_, storage, 0, parent, &table));
        std::vector<uint32_t> handles;
        // The reply is a 32-bit count followed by that many 32-bit handles. When the call failed
        // or delivered less than a count, the list stays empty.
        if (stream.written.size() >= 4) {
            const uint32_t count = U32(stream.written.data());
            EXPECT_EQ(4 + 4 * static_cast<size_t>(count), stream.written.size());
            // Handle i occupies the bytes from 4 + 4i up to 8 + 4i, so this bound keeps a count
            // that is too large from reading past the reply; the check above has already reported
            // it.
            for (uint32_t i = 0; i < count && 8 + 4 * i <= stream.written.size(); ++i) {
                handles.push_back(U32(&stream.written[4 + 4 * i]));
            }
        }
        return handles;
    }

    [[nodiscard]] ObjectInfoRecord Info(uint32_t handle) {
        ObjectInfoRecord info{};
        EXPECT_EQ(0u, client().GetObjectInfo(session_, handle, &info));
        return info;
    }

    // The handle of the object whose file name is name; 0 when there is none.
    [[nodiscard]] uint32_t HandleOf(const std::string& name) {
        for (const uint32_t handle : Handles(kAllStorages, 0)) {
            // Each object looked at costs a GetObjectInfo request, and the listing costs one more.
            // Tests that count requests therefore take their log position after calling this.
            if (TextField(Info(handle).bytes + 52) == name) {
                return handle;
            }
        }
        return 0;
    }

    // The handle of the storage's one object, for sessions whose data phases are too small for
    // an object's information.
    [[nodiscard]] uint32_t OnlyHandle() {
        const std::vector<uint32_t> handles = Handles(kAllStorages, 0);
        // The check is not fatal, so an empty list still has to be handled below; the 0 returned
        // then is caught by the callers' own assertions.
        EXPECT_EQ(1u, handles.size());
        return handles.empty() ? 0 : handles[0];
    }

    // The value of property code as GetDevicePropValue hands it out.
    [[nodiscard]] Bytes Value(uint32_t code) {
        // Large enough for the longest packed string, which is a length byte, 255 characters and a
        // NUL, 257 bytes in all.
        Bytes value(300);
        // Goes in as the buffer's capacity and comes back as the value's length, to which the
        // buffer is then cut. The minimum keeps a larger answer from growing it with zeros.
        uint32_t size = static_cast<uint32_t>(value.size());
        EXPECT_EQ(0u, client().GetDevicePropValue(session_, code, value.data(), &size, 0));
        value.resize(std::min<size_t>(size, value.size()));
        return value;
    }

    // A transfer limit (0xD02E, 0xD02F) as the session announces it: the configured value, or
    // less where the server's mailslots carry less (Wine's carry at most 212960 bytes a message).
    [[nodiscard]] uint32_t Limit(uint32_t code) {
        const Bytes value = Value(code);
        // A value too short for a 32-bit number becomes 0, which the callers reject before they
        // divide a transfer into pieces.
        return value.size() >= 4 ? U32(value.data()) : 0;
    }

    [[nodiscard]] std::vector<Record> Description(uint32_t code) {
        TestStream stream;
        StreamTable table = stream.Table();
        EXPECT_EQ(0u, client().GetDevicePropDesc(session_, code, &table, 0));
        return Records(stream.written);
    }
};

TEST_P(OperationsTest, DeviceInfoDecodes) {
    ConfigureCamera({"property = 0xD100 u16 5", "property = 0xD02E u32 1048576"});
    ASSERT_NO_FATAL_FAILURE(OpenFirstCamera());
    TestStream stream;
    StreamTable table = stream.Table();
    ASSERT_EQ(0u, client().GetDeviceInfo(session_, &table));
    EXPECT_EQ(std::vector<uint32_t>{kStreamModeWrite}, stream.opens);
    // The whole dataset is handed to the stream in a single write.
    EXPECT_EQ(1u, stream.writes.size());
    EXPECT_EQ(1, stream.closes);

    DatasetReader info(stream.written);
    EXPECT_EQ(100u, info.U16Field());  // StandardVersion
    EXPECT_EQ(0u, info.U32Field());    // VendorExtensionID
    EXPECT_EQ(0u, info.U16Field());    // VendorExtensionVersion
    EXPECT_EQ("", info.String());      // VendorExtensionDesc
    EXPECT_EQ(0u, info.U16Field());    // FunctionalMode
    const std::vector<uint16_t> operations = info.U16Array();
    // The camera may list more operations than these, so each code is looked up. The event list
    // below is compared as a whole, order included.
    for (const uint16_t code : {0x1001, 0x1009, 0x100C, 0x100D, 0x100E, 0x1014, 0x1016, 0x901B}) {
        EXPECT_NE(operations.end(), std::find(operations.begin(), operations.end(), code))
            << std::hex << code;
    }
    EXPECT_EQ((std::vector<uint16_t>{0x4002, 0x4006, 0x400D}), info.U16Array());
    const std::vector<uint16_t> properties = info.U16Array();
    for (const uint16_t code : {0xD02E, 0xD02F, 0xD030, 0xD100}) {
        EXPECT_NE(properties.end(), std::find(properties.begin(), properties.end(), code))
            << std::hex << code;
    }
    EXPECT_EQ(std::vector<uint16_t>{0x3804}, info.U16Array());  // CaptureFormats
    (void)info.U16Array();                                      // ImageFormats
    // The fields have no offsets of their own: each starts where the one before it ended. These
    // strings can be found only because every array above was read, even the one whose contents do
    // not matter.
    EXPECT_EQ("Velmora", info.String());
    EXPECT_EQ(kModel, info.String());
    EXPECT_EQ("1.0", info.String());
    EXPECT_EQ("", info.String());
    // Shows that the field list above is complete and that no string or array was misread on the
    // way.
    EXPECT_TRUE(info.AtEnd());

    // The dataset arrives whole on a session whose data phases are far smaller.
    Restart();
    // The properties are the same as in the first run and only the value of 0xD02E differs. The
    // dataset lists property codes and not values, so both runs must give the same bytes.
    ConfigureCamera({"property = 0xD100 u16 5", "property = 0xD02E u32 64"});
    ASSERT_NO_FATAL_FAILURE(OpenFirstCamera());
    TestStream small;
    table = small.Table();
    ASSERT_EQ(0u, client().GetDeviceInfo(session_, &table));
    // Makes sure that the dataset really exceeds the 64-byte limit; otherwise the comparison below
    // would say nothing about splitting.
    EXPECT_GT(small.written.size(), 64u);
    EXPECT_EQ(stream.written, small.written);
}

TEST_P(OperationsTest, StoragesAndObjectsDecode) {
    WriteStorageFile("a.txt", Pattern(10, 1));
    // The folder made for this file is an object of its own, so the two files lead to three
    // objects.
    WriteStorageFile("sub/b.bmp", Pattern(300, 2));
    ConfigureCamera();
    ASSERT_NO_FATAL_FAILURE(OpenFirstCamera());

    TestStream ids;
    StreamTable idsTable = ids.Table();
    ASSERT_EQ(0u, client().GetStorageIDs(session_, &idsTable));
    // One storage gives a count and one ID, four bytes each.
    ASSERT_EQ(8u, ids.written.size());
    EXPECT_EQ(1u, U32(ids.written.data()));
    EXPECT_EQ(kStorage, U32(&ids.written[4]));

    StorageInfoRecord storage{};
    ASSERT_EQ(0u, client().GetStorageInfo(session_, kStorage, &storage));
    EXPECT_EQ(0x0003u, U16(storage.bytes));      // fixed RAM
    EXPECT_EQ(0x0002u, U16(storage.bytes + 2));  // generic hierarchical
    EXPECT_EQ(0x0000u, U16(storage.bytes + 4));  // read-write
    // The capacity is a 64-bit number read as two halves. Either half may be zero on its own, as
    // the low one is for an exact multiple of 4 GiB, so they are combined before the test.
    EXPECT_GT(U32(storage.bytes + 6) | U32(storage.bytes + 10), 0u);
    EXPECT_EQ("storage", TextField(storage.bytes + 26));  // the folder's name
    EXPECT_EQ(0x2008u, client().GetStorageInfo(session_, 0x00020001, &storage));

    // Starts at a value that cannot be the answer, so a call that succeeds without writing the
    // count is noticed.
    uint32_t count = 99;
    EXPECT_EQ(0u, client().GetNumObjects(session_, kAllStorages, 0, 0, &count));
    EXPECT_EQ(3u, count);
    const std::vector<uint32_t> all = Handles(kAllStorages, 0);
    ASSERT_EQ(3u, all.size());

    const uint32_t text = HandleOf("a.txt");
    const uint32_t folder = HandleOf("sub");
    const uint32_t picture = HandleOf("b.bmp");
    ASSERT_TRUE(text != 0 && folder != 0 && picture != 0);
    // What each object's information must say. Objects in the root report parent 0, while b.bmp
    // reports the handle of its folder; only the folder has a nonzero association.
    struct Expected {
        uint32_t handle;
        uint16_t format;
        uint32_t size;
        uint32_t parent;
        uint16_t association;
    } expected[] = {
        {text, 0x3004, 10, 0, 0},
        {folder, 0x3001, 0, 0, 1},
        {picture, 0x3804, 300, folder, 0},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.handle);
        const ObjectInfoRecord info = Info(e.handle);
        EXPECT_EQ(kStorage, U32(info.bytes));
        EXPECT_EQ(e.format, U16(info.bytes + 4));
        EXPECT_EQ(0u, U16(info.bytes + 6));  // not protected
        // The size is compared for files only; what a folder reports as its size is left open.
        if (e.format != 0x3001) {
            EXPECT_EQ(e.size, U32(info.bytes + 8));
        }
        EXPECT_EQ(e.parent, U32(info.bytes + 38));
        EXPECT_EQ(e.association, U16(info.bytes + 42));
        // The date is a text field whose length byte is at 313: eight digits, the T and six digits
        // make 15.
        EXPECT_EQ(15u, info.bytes[313]) << "capture date YYYYMMDDThhmmss";
    }
    EXPECT_EQ(std::vector<uint32_t>{picture}, Handles(kStorage, folder));
    // The returned handles are sorted but the expected pair is not, so this also requires the
    // handle of a.txt to be lower than that of its sibling folder.
    EXPECT_EQ((std::vector<uint32_t>{text, folder}), [&] {
        std::vector<uint32_t> root = Handles(kStorage, 0xFFFFFFFF);
        std::sort(root.begin(), root.end());
        return root;
    }());
    ObjectInfoRecord unknown{};
    EXPECT_EQ(0x2009u, client().GetObjectInfo(session_, 9999, &unknown));
}

TEST_P(OperationsTest, GetObjectDeliversA64MiBObjectInOneWrite) {
    // Only local mode under Wine is left out. There the object would have to travel as one
    // mailslot message, and 64 MiB is far above what such a message can carry.
    if (!network() && RunningUnderWine()) {
        GTEST_SKIP() << kWineMailslotLimit;
    }
    const Bytes contents = Pattern(64 * kMiB, 3);
    WriteStorageFile("big.bin", contents);
    // The limit is exactly the object's size, 64 times 1048576, so the object just fits into one
    // data phase.
    ConfigureCamera({"property = 0xD02E u32 67108864"});
    ASSERT_NO_FATAL_FAILURE(OpenFirstCamera());
    const uint32_t handle = HandleOf("big.bin");
    ASSERT_NE(0u, handle);
    TestStream stream;
    // Memory is set aside beforehand so that collecting the object does not move a growing buffer.
    stream.written.reserve(contents.size());
    StreamTable table = stream.Table();
    // Mode 1 asks for the object in one data phase, with 0 as the size argument; the chunked test
    // below uses mode 0 and gives a size.
    ASSERT_EQ(0u, client().GetObject(session_, handle, 0, &table, 1));
    EXPECT_EQ(std::vector<uint32_t>{64 * kMiB}, stream.writes);
    EXPECT_TRUE(stream.written == contents) << "the object's bytes differ from the file's";
    EXPECT_EQ(1, stream.closes);
}

TEST_P(OperationsTest, ChunkedReadDeliversA64MiBObjectInPiecesOfTheAnnouncedLimit) {
    const Bytes contents = Pattern(64 * kMiB, 4);
    WriteStorageFile("big.bin", contents);
    ConfigureCamera({"property = 0xD02E u32 1048576"});
    ASSERT_NO_FATAL_FAILURE(OpenFirstCamera());
    const uint32_t handle = HandleOf("big.bin");
    ASSERT_NE(0u, handle);
    const uint32_t piece = Limit(0xD02E);
    // Where messages are not cut down by the platform, the session must announce the configured
    // limit unchanged. Elsewhere the test goes on with whatever limit was announced.
    if (network() || !RunningUnderWine()) {
        EXPECT_EQ(kMiB, piece);
    }
    // Pieces would not end with a piece length of 0.
    ASSERT_NE(0u, piece);

    TestStream whole;
    whole.written.reserve(contents.size());
    StreamTable table = whole.Table(kProgressPerChunk);
    // Taken after the handle and the limit were asked for, so that only the chunk requests are
    // counted.
    const size_t logged = RequestLog().size();
    ASSERT_EQ(0u, client().VendorOp901BChunked(session_, handle, 0, 64 * kMiB, &table));
    const std::vector<uint32_t> pieces = Pieces(64 * kMiB, piece);
    EXPECT_EQ(pieces, whole.writes);
    EXPECT_TRUE(whole.written == contents) << "the object's bytes differ from the file's";
    // There is one report before the first chunk and one for each chunk: with 1 MiB pieces, 64
    // chunks make 65 reports.
    ASSERT_EQ(pieces.size() + 1, whole.progress.size());
    EXPECT_EQ(0u, whole.progress.front());
    EXPECT_EQ(100u, whole.progress.back());
    EXPECT_TRUE(std::is_sorted(whole.progress.begin(), whole.progress.end()));
    const std::vector<uint32_t> chunks = LoggedCodes(logged);
    EXPECT_EQ(std::vector<uint32_t>(pieces.size(), 0x901B), chunks);

    // A range from an odd offset, and GetObject in a mode other than 1, which reads in chunks
    // from the start.
    TestStream range;
    table = range.Table();
    ASSERT_EQ(
        0u, client().VendorOp901BChunked(session_, handle, 3 * kMiB / 2 + 7, 5 * kMiB / 2, &table));
    // At a limit of 1 MiB, these 2.5 MiB arrive as 1 MiB, 1 MiB and 512 KiB; the odd start does
    // not change how the range is divided.
    EXPECT_EQ(Pieces(5 * kMiB / 2, piece), range.writes);
    // The comparison runs only over what was received, so a short read would pass here. The check
    // of the write lengths above is what fixes the total.
    EXPECT_TRUE(std::equal(range.written.begin(), range.written.end(),
                           contents.begin() + 3 * kMiB / 2 + 7));
    TestStream head;
    table = head.Table();
    ASSERT_EQ(0u, client().GetObject(session_, handle, 3 * kMiB, &table, 0));
    EXPECT_EQ(Pieces(3 * kMiB, piece), head.writes);
    EXPECT_TRUE(std::equal(head.written.begin(), head.written.end(), contents.begin()));
}

TEST_P(OperationsTest, ProgressOfA1000ByteReadIn400ByteChunks) {
    WriteStorageFile("small.bin", Pattern(1000, 5));
    // A limit below the object's size forces three chunks, but it is also too small for an
    // object's information, which is why the handle comes from OnlyHandle and not from HandleOf.
    ConfigureCamera({"property = 0xD02E u32 400"});
    ASSERT_NO_FATAL_FAILURE(OpenFirstCamera());
    const uint32_t handle = OnlyHandle();
    ASSERT_NE(0u, handle);
    TestStream stream;
    StreamTable table = stream.Table(kProgressPerChunk);
    const size_t logged = RequestLog().size();
    ASSERT_EQ(0u, client().VendorOp901BChunked(session_, handle, 0, 1000, &table));
    // The reports are the start and then the bytes done out of 1000: 400 is 40 percent, 800 is 80,
    // and the last 200 complete it.
    EXPECT_EQ((std::vector<uint32_t>{0, 40, 80, 100}), stream.progress);
    EXPECT_EQ((std::vector<uint32_t>{400, 400, 200}), stream.writes);
    EXPECT_EQ(Pattern(1000, 5), stream.written);

    // Each chunk names the object, its position, its length and its place in the sequence.
    const std::vector<LoggedRequest> requests = LoggedRequests(logged);
    ASSERT_EQ(3u, requests.size());
    // Position, length and kind per request: the positions add up the lengths before them, and the
    // last chunk asks only for the 200 bytes that remain.
    const uint32_t expected[3][4] = {{handle, 0, 400, CHUNK_FIRST},
                                     {handle, 400, 400, CHUNK_MIDDLE},
                                     {handle, 800, 200, CHUNK_LAST}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(0x901Bu, requests[i].code);
        EXPECT_EQ(std::vector<uint32_t>(expected[i], expected[i] + 4),
                  std::vector<uint32_t>(requests[i].parameters, requests[i].parameters + 4))
            << "chunk " << i;
    }

    // Only a final report for a stream that asks for no more.
    TestStream final;
    table = final.Table(kProgressFinalOnly);
    ASSERT_EQ(0u, client().VendorOp901BChunked(session_, handle, 0, 1000, &table));
    EXPECT_EQ(std::vector<uint32_t>{100}, final.progress);
}

TEST_P(OperationsTest, ChunkedReadThatTheCallerStops) {
    // A 1000-byte object in chunks of 400; the caller's stream refuses the second chunk, or its
    // progress entry the report after it. A session that can abort ends the transfer with the
    // closing step at the position reached; one that cannot reads the last chunk and drops it.
    struct Case {
        const char* what;
        bool canAbort;
        bool byProgress;
        // With the abort, the closing step asks for a single byte at position 800. Without it, the
        // remaining 200 bytes are requested as usual, although the caller gets none of them.
        uint32_t last[3];  // the last request's position, length and chunk kind
    } cases[] = {
        {"write error, can abort", true, false, {800, 1, CHUNK_LAST}},
        {"write error, cannot abort", false, false, {800, 200, CHUNK_LAST}},
        {"progress error, can abort", true, true, {800, 1, CHUNK_LAST}},
        {"progress error, cannot abort", false, true, {800, 200, CHUNK_LAST}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Written again for each case, because the deletion at the end of the previous one removed
        // it.
        WriteStorageFile("small.bin", Pattern(1000, 6));
        // The two values differ in the bit 0x100000 alone, and that bit is what lets the session
        // abort a transfer.
        ConfigureCamera({"property = 0xD02E u32 400", c.canAbort ? "property = 0xD030 u32 0x100600"
                                                                 : "property = 0xD030 u32 0x600"});
        ASSERT_NO_FATAL_FAILURE(OpenFirstCamera());
        const uint32_t handle = OnlyHandle();
        ASSERT_NE(0u, handle);
        // The failure indexes count from 0: 1 is the second write, or the second report, which is
        // the one for 40 percent.
        TestStream stream;
        (c.byProgress ? stream.failProgress : stream.failWrite) = 1;
        StreamTable table = stream.Table(kProgressPerChunk);
        const size_t logged = RequestLog().size();
        EXPECT_EQ(c.byProgress ? stream.progressError : stream.writeError,
                  client().VendorOp901BChunked(session_, handle, 0, 1000, &table));
        // The caller: the first two chunks offered, nothing after the refusal, no final report,
        // the stream closed.
        EXPECT_EQ((std::vector<uint32_t>{400, 400}), stream.writes);
        // The report for a chunk comes only after the next chunk has been written. A refusal of
        // the second write therefore leaves just the initial 0, while a refused report of 40 finds
        // both chunks already delivered.
        EXPECT_EQ(c.byProgress ? (std::vector<uint32_t>{0, 40}) : std::vector<uint32_t>{0},
                  stream.progress);
        EXPECT_EQ(1, stream.closes);
        // The server: three requests, the last one ending the transfer, and the object let go.
        const std::vector<LoggedRequest> requests = LoggedRequests(logged);
        ASSERT_EQ(3u, requests.size());
        EXPECT_EQ((std::vector<uint32_t>{handle, c.last[0], c.last[1], c.last[2]}),
                  std::vector<uint32_t>(requests[2].parameters, requests[2].parameters + 4));
        // Goes through only when the stopped transfer has released the object on the server, so it
        // checks the cleanup as well as the deletion.
        EXPECT_EQ(0u, client().DeleteObject(session_, handle, 0)) << "the object is still held";
        EXPECT_FALSE(StorageFileExists("small.bin"));
        EXPECT_EQ(0u, CloseSession());
        Restart();
    }
}

TEST_P(OperationsTest, UploadLandsOnDisk) {
    ConfigureCamera({"property = 0xD02F u32 1048576"});
    ASSERT_NO_FATAL_FAILURE(OpenFirstCamera());
    const uint32_t piece = Limit(0xD02F);
    if (network() || !RunningUnderWine()) {
        EXPECT_EQ(kMiB, piece);
    }
    ASSERT_NE(0u, piece);
    struct Case {
        const char* what;
        uint32_t size;
        uint32_t mode;
        // At a limit of 1 MiB, the 3.5 MiB upload takes four requests. The empty object still
        // needs one, which Pieces would not give for a total of 0, so its list is written out.
        std::vector<uint32_t> codes;  // the requests after SendObjectInfo
    } cases[] = {
        {"chunks of the announced limit", 7 * kMiB / 2, 0,
         std::vector<uint32_t>(Pieces(7 * kMiB / 2, piece).size(), 0x9019)},
        {"one data phase", 300000, 1, {0x100D}},
        {"empty object", 0, 0, {0x9019}},
    };
    uint32_t seed = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.mode == 1 && !network() && RunningUnderWine()) {
            continue;  // kWineMailslotLimit: the whole object is one message
        }
        // The seed goes into the name as well as the data and advances after each upload, so no
        // two uploads share a file or its contents.
        const std::string name = "upload" + std::to_string(seed) + ".bin";
        const ObjectInfoRecord announced = UploadInfo(name, c.size);
        uint32_t storage = 0;
        // The expected parent is 0, so starting at 99 shows that the call really wrote it.
        uint32_t parent = 99;
        uint32_t handle = 0;
        const size_t logged = RequestLog().size();
        ASSERT_EQ(0u,
                  client().SendObjectInfo(session_, 0, 0, &announced, &storage, &parent, &handle));
        EXPECT_EQ(kStorage, storage);
        EXPECT_EQ(0u, parent);
        EXPECT_NE(0u, handle);

        TestStream stream;
        stream.source = Pattern(c.size, seed++);
        StreamTable table = stream.Table(kProgressPerChunk);
        // No handle is passed: the data belong to the object that SendObjectInfo announced just
        // before, so the two calls must follow each other on the same session.
        ASSERT_EQ(0u, client().SendObject(session_, c.size, &table, c.mode));
        EXPECT_EQ(std::vector<uint32_t>{kStreamModeRead}, stream.opens);
        EXPECT_EQ(1, stream.closes);
        ASSERT_FALSE(stream.progress.empty());
        EXPECT_EQ(100u, stream.progress.back());
        EXPECT_TRUE(ReadStorageFile(name) == stream.source)
            << "the file differs from what was sent";
        // The announcement leads the list, and the log must hold nothing beyond it and the data
        // requests of this case.
        std::vector<uint32_t> codes = {0x100C};
        codes.insert(codes.end(), c.codes.begin(), c.codes.end());
        EXPECT_EQ(codes, LoggedCodes(logged));

        const ObjectInfoRecord info = Info(handle);
        // The server's own record must agree with the upload, in addition to the file on disk.
        EXPECT_EQ(c.size, U32(info.bytes + 8));
        EXPECT_EQ(name, TextField(info.bytes + 52));
    }
}

TEST_P(OperationsTest, UploadThatTheCallerStops) {
    struct Case {
        const char* what;
        // Index of the read that fails, counted from 0; SIZE_MAX is never reached, so the read
        // never fails. failProgress works the same way.
        size_t failRead;
        size_t failProgress;
        size_t sourceSize;
        uint32_t result;  // 0: the stream's own error
        bool fileKept;
    } cases[] = {
        // The closing step ends the upload, and the server removes the partial file.
        {"read error in the second chunk", 1, SIZE_MAX, 3 * kMiB, 0, false},
        {"stream runs dry in the second chunk", SIZE_MAX, SIZE_MAX, kMiB, ::VX_ERR_INVALID_ARGUMENT,
         false},
        // A refused progress report does not stop an upload.
        {"progress error after the first chunk", SIZE_MAX, 0, 3 * kMiB, 0, true},
    };
    // One session serves all the cases, so an upload that was stopped must also leave it able to
    // accept the next one.
    ConfigureCamera({"property = 0xD02F u32 1048576"});
    ASSERT_NO_FATAL_FAILURE(OpenFirstCamera());
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "stopped" + std::to_string(index++) + ".bin";
        // Each case announces 3 MiB, whatever its stream can supply. The second one has only 1
        // MiB, so its stream is empty when the second chunk is due.
        const ObjectInfoRecord announced = UploadInfo(name, 3 * kMiB);
        uint32_t storage = 0;
        uint32_t parent = 0;
        uint32_t handle = 0;
        ASSERT_EQ(0u,
                  client().SendObjectInfo(session_, 0, 0, &announced, &storage, &parent, &handle));
        TestStream stream;
        stream.source = Pattern(c.sourceSize, 20);
        stream.failRead = c.failRead;
        stream.failProgress = c.failProgress;
        StreamTable table = stream.Table(kProgressPerChunk);
        // A fixed result wins; otherwise the expected error is that of whichever stream entry the
        // case makes fail.
        const uint32_t expected =
            c.result != 0 ? c.result
                          : (c.failRead != SIZE_MAX ? stream.readError : stream.progressError);
        EXPECT_EQ(expected, client().SendObject(session_, 3 * kMiB, &table, 0));
        EXPECT_EQ(1, stream.closes);
        // A refused report still makes the call return the caller's error, yet the file is
        // complete; a failed read leaves no file behind.
        EXPECT_EQ(c.fileKept, StorageFileExists(name));
        if (c.fileKept) {
            EXPECT_TRUE(ReadStorageFile(name) == stream.source);
            EXPECT_EQ(std::vector<uint32_t>{0}, stream.progress) << "no report after the refusal";
        }
    }
}

TEST_P(OperationsTest, PropertyDescriptionsCarryTheirForms) {
    // The 0x5001 property has a range and no default of its own, while 0x5004 has an enumeration
    // and a default that differs from its current value, so a swap of the two records would show.
    ConfigureCamera({"property = 0x5001 u16 3", "property-range = 0x5001 0 10 1",
                     "property-settable = 0x5001 yes", "property = 0x5004 str Auto",
                     "property-enum = 0x5004 Auto Manual Off", "property-default = 0x5004 Off",
                     "property = 0xD100 u32 7"});
    ASSERT_NO_FATAL_FAILURE(OpenFirstCamera());

    const std::vector<Record> range = Description(0x5001);
    // Six records that are there for every property, then minimum, maximum and step.
    ASSERT_EQ(9u, range.size());
    // In record order: the code, the type 0x0004 for UINT16, settable, default, current value,
    // form 1 for a range, and the range itself. With no default configured, the default is the
    // configured value 3.
    const uint32_t rangeValues[9] = {0x5001, 0x0004, 1, 3, 3, 1, 0, 10, 1};
    for (size_t i = 0; i < range.size(); ++i) {
        const uint32_t tags[9] = {DPD_PROPERTY_CODE,   DPD_DATA_TYPE,     DPD_GET_SET,
                                  DPD_FACTORY_DEFAULT, DPD_CURRENT_VALUE, DPD_FORM_FLAG,
                                  DPD_RANGE_MIN,       DPD_RANGE_MAX,     DPD_RANGE_STEP};
        EXPECT_EQ(tags[i], range[i].tag) << i;
        EXPECT_EQ(1u, range[i].count) << i;
        // The settable flag and the form flag, records 2 and 5, are single bytes; the others are
        // 16 bits wide here because the property is a u16.
        ASSERT_EQ(i == 2 || i == 5 ? 1u : 2u, range[i].elementSize) << i;
        const uint32_t value =
            range[i].elementSize == 1 ? range[i].value[0] : U16(range[i].value.data());
        EXPECT_EQ(rangeValues[i], value) << i;
    }

    const std::vector<Record> enumeration = Description(0x5004);
    // The six fixed records, one with the number of values, and one for each of the three values.
    ASSERT_EQ(10u, enumeration.size());
    EXPECT_EQ(0xFFFFu, U16(enumeration[1].value.data()));
    EXPECT_EQ("Off", RecordText(enumeration[3]));
    EXPECT_EQ("Auto", RecordText(enumeration[4]));
    // Form 2 marks an enumeration, where the range above had form 1.
    EXPECT_EQ(2u, enumeration[5].value[0]);
    EXPECT_EQ(DPD_ENUM_COUNT, enumeration[6].tag);
    EXPECT_EQ(3u, U16(enumeration[6].value.data()));
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(DPD_ENUM_VALUE, enumeration[7 + i].tag);
        // The values must come in the order in which the camera lists them, from record 7 on.
        EXPECT_EQ((std::vector<std::string>{"Auto", "Manual", "Off"})[i],
                  RecordText(enumeration[7 + i]));
    }

    // Without a form: the six fixed records, read-only.
    const std::vector<Record> plain = Description(0xD100);
    ASSERT_EQ(6u, plain.size());
    EXPECT_EQ(0u, plain[2].value[0]);
    EXPECT_EQ(0u, plain[5].value[0]);

    TestStream unknown;
    StreamTable table = unknown.Table();
    EXPECT_EQ(0x200Au, client().GetDevicePropDesc(session_, 0xD1FF, &table, 0));
}

TEST_P(OperationsTest, ModelDataDescriptionTakesTheCurrentValueFromTheCamera) {
    // VX-100's model data describe its battery level (0x5001, UINT8, range 0 to 100 in steps of
    // 1) but leave the level itself to the camera.
    Configure({Camera("VX-100", kPort, {RequestLogLine(), "property = 0x5001 u8 42"})});
    ASSERT_NO_FATAL_FAILURE(OpenFirstCamera());
    size_t logged = RequestLog().size();
    const std::vector<Record> records = Description(0x5001);
    // A single description request was enough: its answer carries the current value, so no
    // separate value request follows.
    EXPECT_EQ(std::vector<uint32_t>{0x1014}, LoggedCodes(logged));
    ASSERT_EQ(9u, records.size());
    const uint32_t tags[9] = {DPD_PROPERTY_CODE,   DPD_DATA_TYPE,     DPD_GET_SET,
                              DPD_FACTORY_DEFAULT, DPD_CURRENT_VALUE, DPD_FORM_FLAG,
                              DPD_RANGE_MIN,       DPD_RANGE_MAX,     DPD_RANGE_STEP};
    // The 42 is the camera's, as configured above; the default of 100, the range and the read-only
    // flag come from the model data.
    const uint32_t values[9] = {0x5001, 0x0002, 0, 100, 42, 1, 0, 100, 1};
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(tags[i], records[i].tag) << i;
        // For a UINT8 property only the code and the type are 16 bits wide; flags and values take
        // one byte each.
        ASSERT_EQ(i < 2 ? 2u : 1u, records[i].elementSize) << i;
        EXPECT_EQ(values[i], i < 2 ? U16(records[i].value.data()) : records[i].value[0]) << i;
    }
    // The description taught the library the type: the value alone is asked for now.
    logged = RequestLog().size();
    // The read goes out as 0x1015 without a description, which is checked on the next line from a
    // fresh log position.
    EXPECT_EQ(Bytes{42}, Value(0x5001));
    EXPECT_EQ(std::vector<uint32_t>{0x1015}, LoggedCodes(logged));
}

TEST_P(OperationsTest, PropertyTypeIsAskedForOncePerSession) {
    ConfigureCamera({"property = 0x5001 u16 3", "property-range = 0x5001 0 10 1",
                     "property-settable = 0x5001 yes", "property = 0x5002 u16 1",
                     "property-settable = 0x5002 yes", "property = 0x5004 str Auto",
                     "property-enum = 0x5004 Auto Manual Off"});
    ASSERT_NO_FATAL_FAILURE(OpenFirstCamera());
    // The steps build on each other: the second read of a property is short only because the first
    // one taught the session its type.
    struct Step {
        const char* what;
        uint32_t code;
        std::vector<uint32_t> sent;
    } steps[] = {
        // The first read takes the value from the description, which names the type.
        {"first read of 0x5001", 0x5001, {0x1014}},
        {"second read of 0x5001", 0x5001, {0x1015}},
        {"first read of the string 0x5004", 0x5004, {0x1014}},
        {"second read of the string 0x5004", 0x5004, {0x1015}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        const size_t logged = RequestLog().size();
        const Bytes value = Value(s.code);
        EXPECT_EQ(s.sent, LoggedCodes(logged));
        // Both ways give the same packed value.
        EXPECT_EQ(s.code == 0x5001 ? Bytes({3, 0}) : PackedText("Auto"), value);
    }

    // A set of a property whose type is known sends the value alone; of one whose type is not,
    // the description first. The value goes out in its packed form.
    const uint8_t seven[] = {7, 0};
    struct Set {
        uint32_t code;
        // The order counts here too. The reads above made the type of 0x5001 known, while 0x5002
        // is still unknown at its first set and known at its second.
        std::vector<uint32_t> sent;
    } sets[] = {{0x5001, {0x1016}}, {0x5002, {0x1014, 0x1016}}, {0x5002, {0x1016}}};
    for (const Set& s : sets) {
        SCOPED_TRACE(s.code);
        const size_t logged = RequestLog().size();
        EXPECT_EQ(0u, client().SetDevicePropValue(session_, s.code, seven));
        EXPECT_EQ(s.sent, LoggedCodes(logged));
        // The log is read before the value is asked for again at the end of the loop, since that
        // read adds a request of its own.
        const std::vector<LoggedRequest> sent = LoggedRequests(logged);
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(2u, sent.back().dataSize);
        EXPECT_EQ("0700", sent.back().data);
        EXPECT_EQ(Bytes({7, 0}), Value(s.code));
    }
}

TEST_P(OperationsTest, SetDevicePropValueInsideAndOutsideItsForm) {
    ConfigureCamera({"property = 0x5001 u16 3", "property-range = 0x5001 0 10 1",
                     "property-settable = 0x5001 yes", "property = 0x5004 str Auto",
                     "property-enum = 0x5004 Auto Manual Off", "property-settable = 0x5004 yes",
                     "property = 0xD100 u32 7"});
    ASSERT_NO_FATAL_FAILURE(OpenFirstCamera());
    // The cases below hold bare pointers into these buffers, so the buffers have to live as long
    // as the table does.
    const Bytes manual = PackedText("Manual");
    const Bytes bogus = PackedText("Bogus");
    const uint8_t ten[] = {10, 0};
    const uint8_t eleven[] = {11, 0};
    const uint8_t eight[] = {8, 0, 0, 0};
    struct Case {
        const char* what;
        uint32_t code;
        const uint8_t* value;
        uint32_t result;
        // The cases run in order against one camera, so a refused set must leave the value of the
        // accepted one before it: 11 leaves 10 in place, and "Bogus" leaves "Manual".
        Bytes after;  // the value read back
    } cases[] = {
        {"range maximum", 0x5001, ten, 0, {10, 0}},
        {"above the range", 0x5001, eleven, 0x201C, {10, 0}},
        {"enumerated text", 0x5004, manual.data(), 0, manual},
        {"text not enumerated", 0x5004, bogus.data(), 0x201C, manual},
        {"read-only", 0xD100, eight, 0x200F, {7, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.result, client().SetDevicePropValue(session_, c.code, c.value));
        EXPECT_EQ(c.after, Value(c.code));
    }
    // Each change posts DevicePropChanged with the property's code, in order.
    ASSERT_TRUE(WaitFor([this] { return events_.Count() >= 2; }, 5000));
    const auto events = events_.Events();
    // Two of the five sets are accepted, and the three refused ones must not post an event.
    ASSERT_EQ(2u, events.size());
    EXPECT_EQ(0x4006u, events[0].first);
    // The event's parameter is a 32-bit number, low byte first, so 0x5001 arrives as 01 50 00 00.
    EXPECT_EQ(Bytes({0x01, 0x50, 0, 0}), events[0].second);
    EXPECT_EQ(Bytes({0x04, 0x50, 0, 0}), events[1].second);
}

TEST_P(OperationsTest, CaptureAddsAPictureAndPostsItsEvents) {
    ConfigureCamera({"poll-ms = 20"});
    ASSERT_NO_FATAL_FAILURE(OpenFirstCamera());
    ASSERT_EQ(0u, client().InitiateCapture(session_, 0, 0));
    // Events arrive apart from the call's own result, so the test waits for both of them before it
    // looks at the list.
    ASSERT_TRUE(WaitFor([this] { return events_.Count() >= 2; }, 5000));
    const auto events = events_.Events();
    ASSERT_EQ(0x4002u, events[0].first);  // ObjectAdded
    ASSERT_EQ(4u, events[0].second.size());
    // The event names the new object; all that follows about the picture relies on this handle.
    const uint32_t handle = U32(events[0].second.data());
    EXPECT_EQ(0x400Du, events[1].first);  // CaptureComplete, with the request's transaction ID
    EXPECT_EQ(Bytes(4, 0), events[1].second);

    const ObjectInfoRecord info = Info(handle);
    EXPECT_EQ(0x3804u, U16(info.bytes + 4));
    const std::string name = TextField(info.bytes + 52);
    EXPECT_EQ(0u, name.rfind("CAPT", 0)) << name;
    // Ties three things together: the name and size in the record, and the file found on disk
    // under that name.
    EXPECT_EQ(ReadStorageFile(name).size(), U32(info.bytes + 8));
    EXPECT_EQ(0x3804u, U16(info.bytes + 12)) << "a thumbnail of the BMP";

    TestStream thumb;
    StreamTable table = thumb.Table();
    ASSERT_EQ(0u, client().GetThumb(session_, handle, &table));
    // A BMP starts with a 14-byte file header and a 40-byte information header, so more than 54
    // bytes means that there is image data too.
    ASSERT_GT(thumb.written.size(), 54u);
    EXPECT_EQ('B', thumb.written[0]);
    EXPECT_EQ('M', thumb.written[1]);
    // The object's information announces the size of the thumbnail at offset 14, and it must be
    // the size that is delivered.
    EXPECT_EQ(U32(info.bytes + 14), thumb.written.size());

    // A file that appears by other means is announced too; the capture was not announced twice.
    WriteStorageFile("later.txt", Pattern(5, 7));
    ASSERT_TRUE(WaitFor([this] { return events_.Count() >= 3; }, 5000));
    // The session is closed before the events are read for the last time, so the count covers its
    // whole life; a second announcement of the capture would make it four.
    EXPECT_EQ(0u, CloseSession());
    const auto all = events_.Events();
    ASSERT_EQ(3u, all.size());
    EXPECT_EQ(0x4002u, all[2].first);
    EXPECT_NE(handle, U32(all[2].second.data()));
}

TEST_P(OperationsTest, ProtectionDeletionAndFormatReachTheStorage) {
    WriteStorageFile("keep.txt", Pattern(10, 8));
    WriteStorageFile("other.txt", Pattern(10, 9));
    ConfigureCamera();
    ASSERT_NO_FATAL_FAILURE(OpenFirstCamera());
    const uint32_t keep = HandleOf("keep.txt");
    ASSERT_NE(0u, keep);
    ASSERT_EQ(0u, client().SetObjectProtection(session_, keep, 1));
    EXPECT_EQ(1u, U16(Info(keep).bytes + 6));
    // The refused deletion must leave the file as it was, and lifting the protection must be
    // enough for the same call to succeed.
    EXPECT_EQ(0x200Du, client().DeleteObject(session_, keep, 0));
    EXPECT_TRUE(StorageFileExists("keep.txt"));
    ASSERT_EQ(0u, client().SetObjectProtection(session_, keep, 0));
    EXPECT_EQ(0u, client().DeleteObject(session_, keep, 0));
    EXPECT_FALSE(StorageFileExists("keep.txt"));
    ObjectInfoRecord gone{};
    // Once the object is deleted its handle is no longer known, so the information request fails
    // instead of returning the old record.
    EXPECT_EQ(0x2009u, client().GetObjectInfo(session_, keep, &gone));

    TestStream thumb;
    StreamTable table = thumb.Table();
    EXPECT_EQ(0x2010u, client().GetThumb(session_, HandleOf("other.txt"), &table))
        << "a text file has no thumbnail";
    // The operation fails before the caller's stream is touched: it is not even opened.
    EXPECT_TRUE(thumb.opens.empty());
    // Only a scratch storage can be formatted.
    EXPECT_EQ(0x200Fu, client().FormatStore(session_, kStorage, 0));
    EXPECT_TRUE(StorageFileExists("other.txt"));

    Restart();
    // The same format request as above is now accepted, and the one difference in the
    // configuration is this line.
    ConfigureCamera({"storage-scratch = yes"});
    ASSERT_NO_FATAL_FAILURE(OpenFirstCamera());
    EXPECT_EQ(0u, client().FormatStore(session_, kStorage, 0));
    EXPECT_FALSE(StorageFileExists("other.txt"));
    // The answer expected after the format is 0, so the count starts at another value to show that
    // it was written.
    uint32_t count = 99;
    EXPECT_EQ(0u, client().GetNumObjects(session_, kAllStorages, 0, 0, &count));
    EXPECT_EQ(0u, count);
}

// Each test above runs once per mode; the bodies use network() where the two have to differ.
INSTANTIATE_TEST_SUITE_P(, OperationsTest, BothModes(), ModeName);

}  // namespace
}  // namespace zv::test
