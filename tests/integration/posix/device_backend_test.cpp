// The device backend against a real camera library, in local and network mode: libgphoto2's
// directory camera (port disk:FOLDER) behind the server, reached through the library. It lists,
// downloads whole and in chunks (byte-compared with the files), uploads and deletes; what that
// camera cannot do is answered as not supported. A camera that stops answering (its file a FIFO
// that nobody writes) fails its requests within the configured time-out while another device
// camera goes on serving, and works again once it answers.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "object_records.h"
#include "server_modes.h"
#include "zivodizu/codes.h"

namespace zv::test {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kStorage = 0x00010001;
constexpr uint32_t kAllStorages = 0xFFFFFFFF;
constexpr uint32_t kMiB = 1024 * 1024;

class DeviceBackendTest : public ServerModesTest {
  protected:
    // A device camera on the folder (made now) below the storage folder.
    [[nodiscard]] std::vector<std::string> DiskCamera(const std::string& model,
                                                      const std::string& folder,
                                                      const std::vector<std::string>& more = {}) {
        fs::create_directories(fs::path(StorageFolder()) / folder);
        std::vector<std::string> lines = {"backend = device",
                                          "device-port = disk:" + StorageFolder() + "/" + folder};
        lines.insert(lines.end(), more.begin(), more.end());
        return Camera(model, "disk\\" + folder, lines);
    }

    [[nodiscard]] std::vector<uint32_t> Handles(SessionHandle session, uint32_t storage,
                                                uint32_t parent) {
        TestStream stream;
        StreamTable table = stream.Table();
        EXPECT_EQ(0u, client().GetObjectHandles(session, storage, 0, parent, &table));
        std::vector<uint32_t> handles;
        for (size_t at = 4; at + 4 <= stream.written.size(); at += 4) {
            handles.push_back(U32(&stream.written[at]));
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
        for (const uint32_t handle : Handles(session_, kAllStorages, 0)) {
            if (TextField(Info(handle).bytes + 52) == name) {
                return handle;
            }
        }
        return 0;
    }
};

TEST_P(DeviceBackendTest, ListsDownloadsUploadsAndDeletesThroughTheCameraLibrary) {
    const Bytes picture = Pattern(5 * kMiB / 2, 1);
    const Bytes small = Pattern(5000, 2);
    Configure({DiskCamera("DISK-1", "card", {"property = 0xD02E u32 1048576"})});
    WriteStorageFile("card/a.jpg", picture);
    WriteStorageFile("card/sub/c.jpg", small);
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::vector<SourceRecord> sources = Sources();
    ASSERT_EQ(1u, sources.size());
    EXPECT_STREQ("DISK-1", sources[0].modelName);
    ASSERT_NO_FATAL_FAILURE(OpenFirstCamera());

    // One storage, the camera's whole tree.
    TestStream ids;
    StreamTable table = ids.Table();
    ASSERT_EQ(0u, client().GetStorageIDs(session_, &table));
    ASSERT_EQ(8u, ids.written.size());
    EXPECT_EQ(kStorage, U32(&ids.written[4]));
    StorageInfoRecord storage{};
    ASSERT_EQ(0u, client().GetStorageInfo(session_, kStorage, &storage));
    EXPECT_EQ(0x0000u, U16(storage.bytes + 4));  // read-write
    EXPECT_GT(U32(storage.bytes + 6) | U32(storage.bytes + 10), 0u);
    EXPECT_EQ(0x2008u, client().GetStorageInfo(session_, 0x00020001, &storage));

    // The folder is an association, its file's parent; the files are EXIF/JPEG of their sizes.
    uint32_t count = 0;
    ASSERT_EQ(0u, client().GetNumObjects(session_, kAllStorages, 0, 0, &count));
    EXPECT_EQ(3u, count);
    const uint32_t folder = HandleOf("sub");
    const uint32_t big = HandleOf("a.jpg");
    const uint32_t inside = HandleOf("c.jpg");
    ASSERT_TRUE(folder != 0 && big != 0 && inside != 0);
    const struct {
        uint32_t handle;
        uint16_t format;
        uint32_t size;
        uint32_t parent;
        uint16_t association;
    } expected[] = {
        {folder, 0x3001, 0, 0, 1},
        {big, 0x3801, 5 * kMiB / 2, 0, 0},
        {inside, 0x3801, 5000, folder, 0},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.handle);
        const ObjectInfoRecord info = Info(e.handle);
        EXPECT_EQ(kStorage, U32(info.bytes));
        EXPECT_EQ(e.format, U16(info.bytes + 4));
        EXPECT_EQ(e.size, U32(info.bytes + 8));
        EXPECT_EQ(e.parent, U32(info.bytes + 38));
        EXPECT_EQ(e.association, U16(info.bytes + 42));
    }
    EXPECT_EQ(std::vector<uint32_t>{inside}, Handles(session_, kStorage, folder));
    std::vector<uint32_t> root = Handles(session_, kStorage, 0xFFFFFFFF);
    std::sort(root.begin(), root.end());
    EXPECT_EQ((std::vector<uint32_t>{std::min(folder, big), std::max(folder, big)}), root);

    // Whole (within one transfer), and in 1 MiB chunks (the camera reads no parts: the server
    // reads the file once for the session's chunks).
    TestStream whole;
    table = whole.Table();
    ASSERT_EQ(0u, client().GetObject(session_, inside, 0, &table, 1));
    EXPECT_EQ(std::vector<uint32_t>{5000}, whole.writes);
    EXPECT_TRUE(whole.written == small) << "the object's bytes differ from the file's";
    TestStream chunked;
    table = chunked.Table(kProgressPerChunk);
    ASSERT_EQ(0u, client().VendorOp901BChunked(session_, big, 0, 5 * kMiB / 2, &table));
    EXPECT_EQ((std::vector<uint32_t>{kMiB, kMiB, kMiB / 2}), chunked.writes);
    EXPECT_TRUE(chunked.written == picture) << "the chunks differ from the file";
    EXPECT_EQ(100u, chunked.progress.back());

    // An upload into the folder lands in the camera's folder, and is listed there.
    const Bytes upload = Pattern(3 * kMiB / 2, 3);
    const ObjectInfoRecord announced = UploadInfo("up.jpg", static_cast<uint32_t>(upload.size()));
    uint32_t into = 0;
    uint32_t parent = 0;
    uint32_t handle = 0;
    ASSERT_EQ(0u, client().SendObjectInfo(session_, kStorage, folder, &announced, &into, &parent,
                                          &handle));
    EXPECT_EQ(kStorage, into);
    EXPECT_EQ(folder, parent);
    TestStream source;
    source.source = upload;
    table = source.Table();
    ASSERT_EQ(0u, client().SendObject(session_, static_cast<uint32_t>(upload.size()), &table, 0));
    EXPECT_TRUE(ReadStorageFile("card/sub/up.jpg") == upload) << "the file differs from the upload";
    std::vector<uint32_t> inFolder = Handles(session_, kStorage, folder);
    std::sort(inFolder.begin(), inFolder.end());
    EXPECT_EQ((std::vector<uint32_t>{inside, handle}), inFolder);
    // The name is taken now.
    EXPECT_EQ(0x200Fu, client().SendObjectInfo(session_, kStorage, folder, &announced, &into,
                                               &parent, &handle));

    // Deleted: gone from the folder and from the camera.
    ASSERT_EQ(0u, client().DeleteObject(session_, handle, 0));
    EXPECT_FALSE(StorageFileExists("card/sub/up.jpg"));
    EXPECT_EQ(std::vector<uint32_t>{inside}, Handles(session_, kStorage, folder));
    EXPECT_EQ(0x200Bu, client().DeleteObject(session_, inside, 0x3801 + 1));

    // What this camera cannot do.
    EXPECT_EQ(0x2005u, client().InitiateCapture(session_, 0, 0));
    EXPECT_EQ(0x2005u, client().FormatStore(session_, kStorage, 0));
    TestStream description;
    table = description.Table();
    EXPECT_EQ(0x200Au, client().GetDevicePropDesc(session_, 0x5007, &table, 0));
    EXPECT_EQ(0u, CloseSession());
}

// A FIFO that nobody writes: reading it waits until someone opens it for writing.
class Fifo {
  public:
    explicit Fifo(const fs::path& path) : path_(path) {
        EXPECT_EQ(0, mkfifo(path.c_str(), 0600)) << path;
    }
    // Lets the reader go on (it reads an empty file); false when nobody reads within a second.
    [[nodiscard]] bool Release() const {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                close(fd);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

  private:
    fs::path path_;
};

TEST_P(DeviceBackendTest, ACameraThatStopsAnsweringFailsInTimeAndHoldsUpNoOtherCamera) {
    constexpr uint32_t kTimeoutMs = 1000;
    Configure({DiskCamera("DISK-SLOW", "slow", {"device-timeout-ms = 1000"}),
               DiskCamera("DISK-FINE", "fine")});
    WriteStorageFile("fine/ok.jpg", Pattern(2000, 4));
    const Fifo stuck(fs::path(StorageFolder()) / "slow" / "stuck.jpg");
    ASSERT_NO_FATAL_FAILURE(OpenFirstCamera());
    const std::vector<SourceRecord> sources = Sources();
    ASSERT_EQ(2u, sources.size());
    SessionHandle fine = nullptr;
    ASSERT_EQ(0u, client().OpenSession(&sources[1], LogEvent, reinterpret_cast<uintptr_t>(&events_),
                                       &fine, nullptr));
    const std::vector<uint32_t> slowObjects = Handles(session_, kAllStorages, 0);
    ASSERT_EQ(1u, slowObjects.size());

    // The read waits in the camera library; the request fails once the time-out has passed.
    const auto started = std::chrono::steady_clock::now();
    TestStream never;
    StreamTable table = never.Table();
    EXPECT_EQ(0x2002u, client().GetObject(session_, slowObjects[0], 0, &table, 1));
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_GE(waited, std::chrono::milliseconds(kTimeoutMs));
    EXPECT_LT(waited, std::chrono::milliseconds(10 * kTimeoutMs));
    TestStream ids;
    table = ids.Table();
    EXPECT_EQ(0x2002u, client().GetStorageIDs(session_, &table)) << "queued behind the read";

    // The other camera's thread is its own.
    const std::vector<uint32_t> fineObjects = Handles(fine, kAllStorages, 0);
    ASSERT_EQ(1u, fineObjects.size());
    TestStream read;
    table = read.Table();
    ASSERT_EQ(0u, client().GetObject(fine, fineObjects[0], 0, &table, 1));
    EXPECT_EQ(Pattern(2000, 4), read.written);

    // Once the camera answers again, so do its requests.
    ASSERT_TRUE(stuck.Release());
    uint32_t answered = 0x2002;
    for (int attempt = 0; attempt < 50 && answered != 0; ++attempt) {
        TestStream again;
        table = again.Table();
        answered = client().GetStorageIDs(session_, &table);
    }
    EXPECT_EQ(0u, answered);
    EXPECT_EQ(0u, client().CloseSession(fine));
    EXPECT_EQ(0u, CloseSession());
}

INSTANTIATE_TEST_SUITE_P(, DeviceBackendTest, BothModes(), ModeName);

}  // namespace
}  // namespace zv::test
