// The whole chain: the library, through the server with the device backend, through libgphoto2
// and PTP/IP, to a second server whose PTP/IP face serves a virtual camera. What the library sees
// of that camera (its device information, objects, a 64 MiB object read in chunks, a capture and
// its events, a property read and set) is what the virtual camera holds. And a camera that
// disappears in the middle of a transfer: the caller gets an error in time, and the next session
// works once the camera is back.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "environment.h"
#include "network.h"
#include "object_records.h"
#include "programs.h"
#include "server_modes.h"
#include "zivodizu/codes.h"

namespace zv::test {
namespace {

namespace fs = std::filesystem;
using ptpip_test::Background;

constexpr uint32_t kMiB = 1024 * 1024;
constexpr uint32_t kAllStorages = 0xFFFFFFFF;
constexpr uint32_t kStorage = 0x00010001;
constexpr uint32_t kStartTimeoutMs = 10000;
constexpr uint32_t kEventWaitMs = 10000;
constexpr size_t kBigSize = 64 * kMiB;

// The camera that the write entry below ends after its first chunks.
struct CameraKiller {
    Background* camera = nullptr;
    size_t afterWrites = 0;
} gKiller;

// A stream's write entry that keeps the bytes as TestStream does and kills the camera once the
// chunks it waits for have come.
uint32_t ZV_CDECL WriteThenKill(uintptr_t context, const void* buffer, uint32_t* length,
                                uint32_t* error) {
    auto& stream = *reinterpret_cast<TestStream*>(context);
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    stream.writes.push_back(*length);
    stream.written.insert(stream.written.end(), bytes, bytes + *length);
    if (gKiller.camera != nullptr && stream.writes.size() == gKiller.afterWrites) {
        gKiller.camera->Kill();
    }
    *error = 0;
    return 0;
}

class ChainTest : public CameraServerTest {
  protected:
    void SetUp() override {
        if (!ptpip_test::NetworkProblem().empty()) {
            GTEST_SKIP() << ptpip_test::NetworkProblem();
        }
        CameraServerTest::SetUp();
        setUp_ = true;
        if (HasFatalFailure()) {
            return;
        }
        // libgphoto2 keeps its settings (the GUID it gives itself as a PTP/IP initiator) under
        // the home of the server that uses it.
        home_ = fs::path(root_) / "home";
        fs::create_directories(home_);
        server_test::SetEnvironment("HOME", home_.string());
        fs::create_directories(fs::path(root_) / "camera" / "DCIM");
        big_ = Pattern(kBigSize, 7);
        std::ofstream(fs::path(root_) / "camera" / "DCIM" / "BIG.JPG", std::ios::binary)
            .write(reinterpret_cast<const char*>(big_.data()),
                   static_cast<std::streamsize>(big_.size()));
        std::ofstream(fs::path(root_) / "camera_b.cfg") << "idle-exit-ms = 0\n"
                                                           "[camera]\n"
                                                           "model = VX-100\n"
                                                           "port = usb\\VX100-0001\n"
                                                           "storage = "
                                                        << (fs::path(root_) / "camera").string()
                                                        << "\n"
                                                           "poll-ms = 50\n"
                                                           "property = 0x5001 u8 80\n"
                                                           "property = 0x5007 u16 280\n"
                                                           "property-range = 0x5007 140 2200 10\n"
                                                           "property-settable = 0x5007 yes\n";
        ASSERT_NO_FATAL_FAILURE(StartCamera());
        // The library's server drives the camera through libgphoto2 over PTP/IP.
        Configure({Camera("PTP/IP Camera", "ptpip:127.0.0.1",
                          {"backend = device", "device-port = ptpip:127.0.0.1",
                           "device-timeout-ms = 20000", "poll-ms = 50"})});
    }

    void TearDown() override {
        if (!setUp_) {
            return;  // skipped: no network of its own
        }
        CameraServerTest::TearDown();
        EXPECT_EQ(camera_.Stop(), 0);
        server_test::SetEnvironment("HOME", original_);
    }

    // The PTP/IP camera: a server of its own on the standard port.
    void StartCamera() {
        ASSERT_TRUE(camera_.Start(
            {ZV_REZORUZO_PATH, "--ptpip", "127.0.0.1:15740"},
            {{"ZIVODIZU_SERVER_CONFIG", (fs::path(root_) / "camera_b.cfg").string()}}));
        std::string line;
        ASSERT_TRUE(camera_.ReadLine(line, kStartTimeoutMs));
        ASSERT_EQ(line, "camera server: PTP/IP on 127.0.0.1:15740 for \"VX-100\"");
    }

    [[nodiscard]] std::vector<uint32_t> Handles(uint32_t parent = 0) {
        TestStream stream;
        StreamTable table = stream.Table();
        EXPECT_EQ(0u, client().GetObjectHandles(session_, kAllStorages, 0, parent, &table));
        std::vector<uint32_t> handles;
        for (size_t at = 4; at + 4 <= stream.written.size(); at += 4) {
            handles.push_back(U32(&stream.written[at]));
        }
        return handles;
    }

    [[nodiscard]] std::string NameOf(uint32_t handle) {
        ObjectInfoRecord info{};
        EXPECT_EQ(0u, client().GetObjectInfo(session_, handle, &info));
        return TextField(info.bytes + 52);
    }

    [[nodiscard]] uint32_t HandleOf(const std::string& name) {
        for (const uint32_t handle : Handles()) {
            if (NameOf(handle) == name) {
                return handle;
            }
        }
        return 0;
    }

    // The events of the session that came within timeoutMs, once count of them have come.
    [[nodiscard]] std::vector<std::pair<uint32_t, Bytes>> AwaitEvents(size_t count) {
        EXPECT_TRUE(WaitFor([this, count] { return events_.Count() >= count; }, kEventWaitMs));
        return events_.Events();
    }

    [[nodiscard]] uint16_t PropertyValue(uint16_t code) {
        uint8_t value[2] = {};
        uint32_t size = sizeof value;
        EXPECT_EQ(0u, client().GetDevicePropValue(session_, code, value, &size, 0));
        EXPECT_EQ(2u, size);
        return U16(value);
    }

    bool setUp_ = false;
    fs::path home_;
    std::string original_ = [] {
        const char* home = std::getenv("HOME");
        return std::string(home != nullptr ? home : "");
    }();
    Bytes big_;
    Background camera_;
};

TEST_F(ChainTest, TheLibrarySeesTheVirtualCameraThroughTheCameraLibrary) {
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::vector<SourceRecord> sources = Sources();
    ASSERT_EQ(1u, sources.size());
    EXPECT_STREQ("PTP/IP Camera", sources[0].modelName);
    ASSERT_NO_FATAL_FAILURE(OpenFirstCamera());

    // The device information that the camera library reported: the virtual camera's.
    TestStream device;
    StreamTable table = device.Table();
    ASSERT_EQ(0u, client().GetDeviceInfo(session_, &table));
    const std::string info(device.written.begin(), device.written.end());
    for (const char* text : {"Velmora", "VX-100"}) {
        std::string units;
        for (const char* c = text; *c != '\0'; ++c) {
            units += *c;
            units += '\0';
        }
        EXPECT_NE(info.find(units), std::string::npos) << text;
    }

    // The storage and the objects, by the names and sizes the virtual camera has.
    TestStream ids;
    table = ids.Table();
    ASSERT_EQ(0u, client().GetStorageIDs(session_, &table));
    ASSERT_EQ(8u, ids.written.size());
    EXPECT_EQ(kStorage, U32(&ids.written[4]));
    const uint32_t folder = HandleOf("DCIM");
    const uint32_t big = HandleOf("BIG.JPG");
    ASSERT_NE(folder, 0u);
    ASSERT_NE(big, 0u);
    ObjectInfoRecord record{};
    ASSERT_EQ(0u, client().GetObjectInfo(session_, big, &record));
    EXPECT_EQ(0x3801u, U16(record.bytes + 4));
    EXPECT_EQ(kBigSize, U32(record.bytes + 8));
    EXPECT_EQ(folder, U32(record.bytes + 38));

    // 64 MiB in 1 MiB chunks, each a partial read of the camera's over PTP/IP.
    TestStream chunked;
    table = chunked.Table(kProgressPerChunk);
    ASSERT_EQ(0u, client().VendorOp901BChunked(session_, big, 0, static_cast<uint32_t>(kBigSize),
                                               &table));
    EXPECT_EQ(std::vector<uint32_t>(64, kMiB), chunked.writes);
    EXPECT_TRUE(chunked.written == big_) << "the chunks differ from the camera's file";

    // A capture: the picture appears on the camera, and its events reach the library.
    ASSERT_EQ(0u, client().InitiateCapture(session_, 0, 0));
    const std::vector<std::pair<uint32_t, Bytes>> events = AwaitEvents(2);
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(0x4002u, events[0].first);
    ASSERT_EQ(4u, events[0].second.size());
    EXPECT_EQ("CAPT0001.BMP", NameOf(U32(events[0].second.data())));
    EXPECT_EQ(0x400Du, events[1].first);
    EXPECT_TRUE(fs::exists(fs::path(root_) / "camera" / "CAPT0001.BMP"));

    // A property: read, set, read again; the camera holds the new value.
    EXPECT_EQ(280u, PropertyValue(0x5007));
    const uint8_t value[2] = {0x30, 0x02};  // 560
    ASSERT_EQ(0u, client().SetDevicePropValue(session_, 0x5007, value));
    EXPECT_EQ(560u, PropertyValue(0x5007));
    EXPECT_EQ(0u, CloseSession());
}

TEST_F(ChainTest, ACameraThatDisappearsMidTransferFailsTheTransferInTime) {
    ASSERT_NO_FATAL_FAILURE(OpenFirstCamera());
    const uint32_t big = HandleOf("BIG.JPG");
    ASSERT_NE(big, 0u);
    TestStream cut;
    StreamTable table = cut.Table();
    table.write = WriteThenKill;
    gKiller = {&camera_, 2};
    const auto started = std::chrono::steady_clock::now();
    const uint32_t result =
        client().VendorOp901BChunked(session_, big, 0, static_cast<uint32_t>(kBigSize), &table);
    const auto waited = std::chrono::steady_clock::now() - started;
    gKiller = {};
    EXPECT_EQ(0x2002u, result);
    EXPECT_LT(waited, std::chrono::seconds(30));
    EXPECT_FALSE(camera_.Running());
    EXPECT_GE(cut.writes.size(), 2u);
    EXPECT_LT(cut.writes.size(), 64u);
    EXPECT_TRUE(std::equal(cut.written.begin(), cut.written.end(), big_.begin()))
        << "what came before the end differs from the file";
    static_cast<void>(CloseSession());

    // Back again: a new session works.
    ASSERT_NO_FATAL_FAILURE(StartCamera());
    ASSERT_NO_FATAL_FAILURE(OpenFirstCamera());
    EXPECT_EQ(big, HandleOf("BIG.JPG"));
    TestStream part;
    table = part.Table();
    ASSERT_EQ(0u, client().VendorOp901BChunked(session_, big, 0, 3 * kMiB, &table));
    EXPECT_TRUE(part.written == Bytes(big_.begin(), big_.begin() + 3 * kMiB));
    EXPECT_EQ(0u, CloseSession());
}

}  // namespace
}  // namespace zv::test
