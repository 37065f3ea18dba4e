// Object transfer through the virtual camera: whole and chunked reads with the
// closing step, uploads in chunks and whole, and object names that would leave
// the storage.
#include <thread>
#include <tuple>

#include "camera_fixture.h"

namespace zv::server::camera_test {
namespace {

// Runs a virtual camera over a folder on disk and checks each request both by its answer and by
// the files it leaves. Every test starts from the fixture's three objects and uses their handles
// as plain numbers. An upload takes two steps: kSendObjectInfo names the object, its size and its
// parent, then kSendChunk or kSendObject brings the data in order. Chunked reads and uploads are
// state of the session that began them, so a last chunk, a refused chunk or the end of the session
// closes them.
constexpr uint16_t kGetObjectHandles = 0x1007;
constexpr uint16_t kGetObjectInfo = 0x1008;
constexpr uint16_t kGetObject = 0x1009;
constexpr uint16_t kDeleteObject = 0x100B;
constexpr uint16_t kSendObjectInfo = 0x100C;
constexpr uint16_t kSendObject = 0x100D;
constexpr uint16_t kFormatStore = 0x100F;
constexpr uint16_t kSendChunk = 0x9019;
constexpr uint16_t kGetChunk = 0x901B;
// The writable "card" storage. The fixture's second storage, "rom", is 0x00020001, and 0x00030001
// names no configured storage.
constexpr uint32_t kStorage = 0x00010001;
// In kGetObjectHandles it lifts the limit to one storage. As the parent of an upload it puts the
// object at the top of the storage.
constexpr uint32_t kAll = 0xFFFFFFFF;
// The kind of a chunk, which says whether a transfer is complete in one piece, starts, goes on or
// ends. Kinds above kLast are refused with 0x201D.
constexpr uint32_t kOnly = 0, kFirst = 1, kMiddle = 2, kLast = 3;

// An ObjectInfoRecord as a client fills it for an upload: format, size and
// name.
Bytes UploadRecord(const std::string& name, uint32_t size, uint16_t format = 0x3000) {
    // 582 bytes is the smallest record these tests see accepted; one of 581 is refused. The name
    // is copied without a check, so it must fit the 529 bytes from offset 53.
    Bytes record(582, 0);
    // The format is little-endian: 0x3001, a folder, becomes 01 30.
    record[4] = static_cast<uint8_t>(format);
    record[5] = static_cast<uint8_t>(format >> 8);
    const Bytes length = Le32(size);
    std::copy(length.begin(), length.end(), record.begin() + 8);
    // The length is one byte, so a name of 256 characters is stored with length 0, followed by all
    // its characters.
    record[52] = static_cast<uint8_t>(name.size());
    std::copy(name.begin(), name.end(), record.begin() + 53);
    return record;
}

class CameraTransferTest : public CameraTest {
  protected:
    void SetUp() override {
        CameraTest::SetUp();
        VirtualCameraConfig config;
        config.storages = {Storage("card", false, true), Storage("rom", true)};
        // Caps a single chunk, which is why the 1000 bytes of data.bin are read as 400, 400 and
        // 200.
        config.maxPartialRead = 400;
        WriteFile("card/data.bin", content_);
        WriteFile("card/sub/x.txt", Pattern(2));
        Start(std::move(config));
        // Pins the handles the tests rely on: 1 is data.bin, 2 the folder sub, 3 sub/x.txt, so the
        // first upload gets 4. A fatal failure here keeps the test body from running.
        ASSERT_EQ(Run(kGetObjectHandles, {kAll, 0, 0}).data, Array32({1, 2, 3}));
    }

    // What card/data.bin holds, and the source that most uploads cut their pieces from.
    const Bytes content_ = Pattern(1000);
};

TEST_F(CameraTransferTest, WholeAndChunkedReadsDeliverTheFileBytes) {
    const PtpResponse whole = Run(kGetObject, {1, 1});
    EXPECT_EQ(whole.result, 0u);
    EXPECT_EQ(whole.data, content_);
    ExpectFails(0x2009, kGetObject, {2, 1});  // a folder has no data
    // No object has handle 9; the answer is the same as for the folder.
    ExpectFails(0x2009, kGetObject, {9, 1});

    Bytes read;
    for (const auto& [offset, length, kind] :
         {std::tuple{0u, 400u, kFirst}, std::tuple{400u, 400u, kMiddle},
          std::tuple{800u, 200u, kLast}}) {
        const PtpResponse chunk = Run(kGetChunk, {1, offset, length, kind});
        ASSERT_EQ(chunk.result, 0u);
        EXPECT_EQ(chunk.data, Slice(content_, offset, length));
        read.insert(read.end(), chunk.data.begin(), chunk.data.end());
    }
    EXPECT_EQ(read, content_);

    // Here sent is the number of bytes that should come back, not the number asked for. At offset
    // 990 of 1000 a request for 100 yields 10, and a request for 1000 from the start is cut to the
    // 400 of maxPartialRead.
    const struct {
        uint32_t offset, length, kind;
        size_t sent;
    } cases[] = {
        {990, 100, kOnly, 10},  // fewer bytes than asked at the end
        {0, 1000, kOnly, 400},  // never more than one partial read holds
        {1000, 0, kOnly, 0},    // nothing, at the end
        {123, 1, kOnly, 1},
    };
    for (const auto& c : cases) {
        const PtpResponse chunk = Run(kGetChunk, {1, c.offset, c.length, c.kind});
        // A shortened read is still a success, so a client has to look at the size of the data it
        // got.
        EXPECT_EQ(chunk.result, 0u);
        EXPECT_EQ(chunk.data, Slice(content_, c.offset, c.sent)) << c.offset << " " << c.length;
    }
    // At the very end a length of 0 is accepted above, but asking for even one byte is an error.
    // Past the end, at 1001, a length of 0 fails too.
    ExpectFails(0x201D, kGetChunk, {1, 1000, 1, kOnly});
    ExpectFails(0x201D, kGetChunk, {1, 1001, 0, kOnly});
    ExpectFails(0x201D, kGetChunk, {1, 0, 1, 4});
    ExpectFails(0x2009, kGetChunk, {2, 0, 1, kOnly});
}

TEST_F(CameraTransferTest, AChunkedReadHoldsTheObjectUntilItsClosingStep) {
    ASSERT_EQ(Run(kGetChunk, {1, 0, 400, kFirst}).result, 0u);
    // The hold covers formatting the whole storage as well as deleting the one object.
    ExpectFails(0x2019, kDeleteObject, {1, 0});
    ExpectFails(0x2019, kFormatStore, {kStorage, 0});
    // The closing step: CHUNK_LAST of 1 byte at the position reached.
    const PtpResponse closing = Run(kGetChunk, {1, 400, 1, kLast});
    EXPECT_EQ(closing.result, 0u);
    EXPECT_EQ(closing.data, Slice(content_, 400, 1));
    EXPECT_EQ(Run(kDeleteObject, {1, 0}).result, 0u);
    EXPECT_FALSE(Exists("card/data.bin"));

    // A session that ends mid-transfer lets the object go too.
    ASSERT_EQ(Run(kGetChunk, {3, 0, 1, kFirst}).result, 0u);
    // A second session on the same camera shows that the hold binds every session, not just the
    // one reading.
    VirtualCameraSession other(*camera_, sink_);
    PtpRequest remove;
    remove.code = kDeleteObject;
    remove.parameters = {3, 0, 0, 0, 0};
    EXPECT_EQ(other.Execute(remove).result, 0x2019u);
    // Destroying the reading session is what releases object 3; the same request then succeeds
    // from the other session.
    session_.reset();
    EXPECT_EQ(other.Execute(remove).result, 0u);
}

TEST_F(CameraTransferTest, UploadInChunksWritesTheFile) {
    const Bytes upload = Pattern(1000);
    // The answer carries the storage, the parent and the handle reserved for the new object.
    const PtpResponse announced =
        Run(kSendObjectInfo, {kStorage, 2}, UploadRecord("new.bin", 1000));
    ASSERT_EQ(announced.result, 0u);
    EXPECT_EQ(announced.parameters[0], kStorage);
    EXPECT_EQ(announced.parameters[1], 2u);
    EXPECT_EQ(announced.parameters[2], 4u);
    // Announcing a file creates nothing on disk yet; the file appears with its first data.
    EXPECT_FALSE(Exists("card/sub/new.bin"));
    EXPECT_EQ(Run(kSendChunk, {0, 400}, {}).result,
              0x201Du);  // no kind: CHUNK_ONLY of 0 bytes
    // The refused chunk ended the upload, so the object must be announced again. It still becomes
    // handle 4, which is read below.
    ASSERT_EQ(Run(kSendObjectInfo, {kStorage, 2}, UploadRecord("new.bin", 1000)).result, 0u);
    for (const auto& [offset, length, kind] :
         {std::tuple{0u, 400u, kFirst}, std::tuple{400u, 400u, kMiddle},
          std::tuple{800u, 200u, kLast}}) {
        ASSERT_EQ(Run(kSendChunk, {offset, length, kind}, Slice(upload, offset, length)).result,
                  0u);
    }
    EXPECT_EQ(ReadFile("card/sub/new.bin"), upload);
    const Bytes info = Run(kGetObjectInfo, {4}).data;
    // The record has the same layout as in UploadRecord: size at offset 8, name from 53. Offset 38
    // holds the parent handle.
    EXPECT_EQ(U32At(info, 8), 1000u);
    EXPECT_EQ(U32At(info, 38), 2u);
    // The explicit count of 8 keeps the terminating zero in the expected string, so the terminator
    // is compared too.
    EXPECT_EQ(std::string(info.begin() + 53, info.begin() + 61), std::string("new.bin\0", 8));
    // The upload is over: further data has no object to go to.
    ExpectFails(0x2015, kSendChunk, {0, 4, kOnly}, Pattern(4));
    ExpectFails(0x2015, kSendObject, {4, 1}, Pattern(4));
}

TEST_F(CameraTransferTest, WholeUploadsAndTheEmptyObject) {
    ASSERT_EQ(Run(kSendObjectInfo, {kStorage, 0}, UploadRecord("whole.bin", 300)).result, 0u);
    // Data may come in several kSendObject requests that are appended in order: 100 and then 200
    // bytes complete the announced 300.
    ASSERT_EQ(Run(kSendObject, {100, 1}, Slice(content_, 0, 100)).result, 0u);
    ASSERT_EQ(Run(kSendObject, {200, 1}, Slice(content_, 100, 200)).result, 0u);
    EXPECT_EQ(ReadFile("card/whole.bin"), Slice(content_, 0, 300));

    // Storage 0 with parent kAll leaves the place to the camera, which takes the top of "card".
    ASSERT_EQ(Run(kSendObjectInfo, {0, kAll}, UploadRecord("empty.bin", 0)).result, 0u);
    // An empty object still needs a data step. Offset 1 is one past the position reached, 0, as in
    // the closing step of a cut upload, but here nothing is missing and the file stays.
    ASSERT_EQ(Run(kSendChunk, {1, 0, kOnly}).result, 0u);
    ASSERT_TRUE(Exists("card/empty.bin"));
    EXPECT_EQ(std::filesystem::file_size(root_ / "card/empty.bin"), 0u);

    // A folder is made by the announcement alone. The handle in the answer serves as parent
    // straight away.
    const PtpResponse folder =
        Run(kSendObjectInfo, {kStorage, 0}, UploadRecord("album", 0, 0x3001));
    ASSERT_EQ(folder.result, 0u);
    EXPECT_TRUE(std::filesystem::is_directory(root_ / "card/album"));
    ASSERT_EQ(
        Run(kSendObjectInfo, {kStorage, folder.parameters[2]}, UploadRecord("in.bin", 2)).result,
        0u);
    ASSERT_EQ(Run(kSendChunk, {0, 2, kOnly}, Pattern(2)).result, 0u);
    EXPECT_EQ(ReadFile("card/album/in.bin"), Pattern(2));

    // More than announced is refused and leaves nothing behind.
    ASSERT_EQ(Run(kSendObjectInfo, {kStorage, 0}, UploadRecord("big.bin", 2)).result, 0u);
    ExpectFails(0x201D, kSendObject, {3, 1}, Pattern(3));
    EXPECT_FALSE(Exists("card/big.bin"));
}

TEST_F(CameraTransferTest, AnUploadEndedEarlyLeavesNoFile) {
    ASSERT_EQ(Run(kSendObjectInfo, {kStorage, 0}, UploadRecord("cut.bin", 1000)).result, 0u);
    ASSERT_EQ(Run(kSendChunk, {0, 400, kFirst}, Slice(content_, 0, 400)).result, 0u);
    // The partial file already stands under its final name while the upload runs.
    EXPECT_TRUE(Exists("card/cut.bin"));
    // The closing step: position reached + 1, length 1, CHUNK_LAST, no data.
    EXPECT_EQ(Run(kSendChunk, {401, 1, kLast}).result, 0u);
    EXPECT_FALSE(Exists("card/cut.bin"));

    // A chunk out of place ends the upload the same way.
    ASSERT_EQ(Run(kSendObjectInfo, {kStorage, 0}, UploadRecord("gap.bin", 1000)).result, 0u);
    ASSERT_EQ(Run(kSendChunk, {0, 400, kFirst}, Slice(content_, 0, 400)).result, 0u);
    // 400 bytes have arrived, so offset 500 would leave a hole of 100.
    ExpectFails(0x201D, kSendChunk, {500, 400, kMiddle}, Slice(content_, 500, 400));
    EXPECT_FALSE(Exists("card/gap.bin"));
    // The right offset comes too late: the upload is gone, hence 0x2015 and not 0x201D.
    ExpectFails(0x2015, kSendChunk, {400, 400, kMiddle}, Slice(content_, 400, 400));

    // A length that is not the data's.
    ASSERT_EQ(Run(kSendObjectInfo, {kStorage, 0}, UploadRecord("odd.bin", 10)).result, 0u);
    ExpectFails(0x201D, kSendChunk, {0, 9, kOnly}, Pattern(10));
    EXPECT_FALSE(Exists("card/odd.bin"));

    // A session that ends mid-upload takes its partial file with it.
    ASSERT_EQ(Run(kSendObjectInfo, {kStorage, 0}, UploadRecord("gone.bin", 1000)).result, 0u);
    ASSERT_EQ(Run(kSendChunk, {0, 400, kFirst}, Slice(content_, 0, 400)).result, 0u);
    session_.reset();
    EXPECT_FALSE(Exists("card/gone.bin"));
}

// Sessions on their own threads share the camera: each one's chunked reads and uploads stay its
// own.
TEST_F(CameraTransferTest, SessionsOnSeveralThreadsKeepTheirTransfersApart) {
    constexpr int kSessions = 4;
    std::vector<std::thread> threads;
    std::vector<Bytes> reads(kSessions);
    // One sink and one result per session, sized before the threads start so that the references
    // to them stay valid.
    std::vector<RecordingSink> sinks(kSessions);
    for (int i = 0; i < kSessions; ++i) {
        // The index is captured by value because the loop goes on changing it. The rest is
        // captured by reference, which holds because the threads are joined before those variables
        // go away.
        threads.emplace_back([&, i] {
            VirtualCameraSession session(*camera_, sinks[i]);
            const auto run = [&](uint16_t code, std::array<uint32_t, 5> parameters,
                                 const Bytes& data) {
                PtpRequest request;
                request.code = code;
                request.parameters = parameters;
                request.data = data;
                return session.Execute(request);
            };
// GCC 12 reports an overlapping copy inside libstdc++ here when optimising (GCC bug 105329): the
// literal and the string's own buffer are distinct objects, so the copy never overlaps.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
            const std::string name = "t" + std::to_string(i) + ".bin";
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic pop
#endif
            if (run(kSendObjectInfo, {kStorage, 0}, UploadRecord(name, 1000)).result != 0) {
                // Leaves reads[i] empty, so the comparison after the join reports the failure.
                return;
            }
            // Ten pieces of 100 bytes, each read from object 1 and sent on at once, so a read and
            // an upload are open together in every session.
            for (uint32_t done = 0; done < 1000; done += 100) {
                const Bytes piece = run(kGetChunk,
                                        {1, done, 100,
                                         done == 0     ? kFirst
                                         : done == 900 ? kLast
                                                       : kMiddle},
                                        {})
                                        .data;
                reads[i].insert(reads[i].end(), piece.begin(), piece.end());
                // The answer is dropped because a refused chunk shows up later as a missing or
                // wrong file.
                static_cast<void>(run(kSendChunk,
                                      {done, static_cast<uint32_t>(piece.size()),
                                       done == 0     ? kFirst
                                       : done == 900 ? kLast
                                                     : kMiddle},
                                      piece));
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int i = 0; i < kSessions; ++i) {
        EXPECT_EQ(reads[i], content_);
        EXPECT_EQ(ReadFile("card/t" + std::to_string(i) + ".bin"), content_);
    }
    // Succeeds only if every session's last chunk released object 1; one remaining hold would give
    // 0x2019.
    EXPECT_EQ(Run(kDeleteObject, {1, 0}).result, 0u);
}

TEST_F(CameraTransferTest, RefusedUploadsLeaveTheStorageAsItWas) {
    // Each row is one announcement and the code that refuses it; none gets as far as sending data.
    const struct {
        uint32_t storage, parent;
        Bytes record;
        uint16_t result;
    } cases[] = {
        {0x00020001, 0, UploadRecord("a.bin", 1), 0x200E},  // read-only storage
        {0x00030001, 0, UploadRecord("a.bin", 1), 0x2008},
        {kStorage, 1, UploadRecord("a.bin", 1), 0x201A},  // a file is no parent
        {kStorage, 99, UploadRecord("a.bin", 1), 0x201A},
        {kStorage, 0, UploadRecord("data.bin", 1), 0x200F},  // exists already
        {kStorage, 0, Bytes(581, 0), 0x201D},
    };
    for (const auto& c : cases) {
        ExpectFails(c.result, kSendObjectInfo, {c.storage, c.parent}, c.record);
    }
    // The announcement of an existing name must not have truncated or replaced that file.
    EXPECT_EQ(ReadFile("card/data.bin"), content_);
}

TEST_F(CameraTransferTest, NamesThatWouldLeaveTheStorageAreRefused) {
    // Covers parent steps, both kinds of slash, a drive prefix, a trailing dot, a control
    // character, and device names in either case, with or without an extension.
    for (const std::string& name :
         std::vector<std::string>{"../escape.bin", "..", ".", "sub/../../escape.bin",
                                  "/tmp/escape.bin", "a\\b.bin", "C:escape.bin", "", "trailing.",
                                  "CON", "nul.txt", "lpt1", "tab\there", std::string(256, 'n')}) {
        ExpectFails(0x201D, kSendObjectInfo, {kStorage, 0}, UploadRecord(name, 1));
    }
    EXPECT_FALSE(Exists("escape.bin"));
    // Asks the name check directly. Of these only "con.txt.bak." is refused; COM0 is not a
    // reserved device name, and leading dots or inner spaces are allowed.
    for (const std::string name : {"ok.bin", "con.txt.bak.", "COM0", "...a", "x y.bin"}) {
        EXPECT_EQ(IsSafeObjectName(name),
                  name == "ok.bin" || name == "COM0" || name == "...a" || name == "x y.bin")
            << name;
    }

    const std::filesystem::path card = root_ / "card";
    WriteFile("outside/secret.txt", Pattern(3));
    // The file layer is called without the name check in front of it, so it must refuse these
    // paths by itself.
    EXPECT_FALSE(files_.OpenRead(card, "../outside/secret.txt"));
    EXPECT_FALSE(files_.CreateNew(card, "../outside/new.txt"));
    // "." would be the storage folder itself, and "sub/../.." the folder above it.
    EXPECT_FALSE(files_.Remove(card, "."));
    EXPECT_FALSE(files_.Remove(card, "sub/../.."));
    EXPECT_TRUE(Exists("outside/secret.txt"));
    EXPECT_FALSE(Exists("outside/new.txt"));
}

// A link inside a storage never leads out of it: it is not listed, and no path through it is
// served.
TEST_F(CameraTransferTest, LinksNeverLeadOutOfTheStorage) {
    WriteFile("outside/secret.txt", Pattern(3));
    std::error_code error;
    std::filesystem::create_directory_symlink(root_ / "outside", root_ / "card/link", error);
    // Some systems or accounts may not create links; the test is then skipped instead of failing.
    if (error) {
        GTEST_SKIP() << "no links here: " << error.message();
    }
    std::filesystem::create_symlink(root_ / "outside/secret.txt", root_ / "card/secret.txt");
    // The same three handles as before the links were made: neither link gets one.
    EXPECT_EQ(Run(kGetObjectHandles, {kAll, 0, 0}).data, Array32({1, 2, 3}));
    const std::filesystem::path card = root_ / "card";
    EXPECT_FALSE(files_.Status(card, "link/secret.txt"));
    EXPECT_FALSE(files_.Status(card, "secret.txt"));
    EXPECT_FALSE(files_.CreateNew(card, "link/new.txt"));
    // Even the link itself cannot be removed through the storage, and its target stays.
    EXPECT_FALSE(files_.Remove(card, "link"));
    EXPECT_TRUE(Exists("outside/secret.txt"));
    EXPECT_FALSE(Exists("outside/new.txt"));
}

}  // namespace
}  // namespace zv::server::camera_test
