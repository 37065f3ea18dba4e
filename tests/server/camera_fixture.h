// A virtual camera over storage folders of a fresh temporary directory, and
// helpers that run one request through a session (the server's operations over
// the camera's backend session) and read what comes back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "backend/ptp_operations.h"
#include "camera/virtual_camera.h"

namespace zv::server::camera_test {

using Bytes = std::vector<uint8_t>;

// The defaulted comparison takes code and data together, so a test can compare a whole list of
// events at once.
struct PostedEvent {
    uint32_t code = 0;
    Bytes data;
    bool operator==(const PostedEvent&) const = default;
};

// Keeps events in the order they are posted. Nothing here empties the list, not even
// CameraTest::Start, so a test that wants just the later events clears it.
class RecordingSink final : public EventSink {
  public:
    // Kept as the session's event line sends it: the parameters as u32 data.
    void Post(const PtpEvent& event) override {
        Bytes data;
        for (const uint32_t parameter : event.parameters) {
            // Lowest byte first: the parameter 0x5003 is kept as 03 50 00 00, the same bytes as
            // Le32(0x5003).
            for (int shift = 0; shift < 32; shift += 8) {
                data.push_back(static_cast<uint8_t>(parameter >> shift));
            }
        }
        events.push_back({event.code, std::move(data)});
    }
    std::vector<PostedEvent> events;
};

inline Bytes Le32(uint32_t value) {
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
}

inline uint32_t U32At(const Bytes& bytes, size_t offset) {
    // at() throws when the four bytes run past the end, so a short reply fails the test instead of
    // reading stray memory. The top byte is cast before its shift because it would otherwise be
    // promoted to a signed int.
    return static_cast<uint32_t>(bytes.at(offset) | bytes.at(offset + 1) << 8 |
                                 bytes.at(offset + 2) << 16 |
                                 static_cast<uint32_t>(bytes.at(offset + 3)) << 24);
}

inline uint16_t U16At(const Bytes& bytes, size_t offset) {
    return static_cast<uint16_t>(bytes.at(offset) | bytes.at(offset + 1) << 8);
}

// A PTP array of u32 (count, then the elements).
inline Bytes Array32(std::initializer_list<uint32_t> values) {
    // An empty list still gives four bytes, the count 0, which is how a listing without matches is
    // expected.
    Bytes out = Le32(static_cast<uint32_t>(values.size()));
    for (const uint32_t value : values) {
        const Bytes element = Le32(value);
        out.insert(out.end(), element.begin(), element.end());
    }
    return out;
}

// Bytes 0, 1, 2, ... 250, 0, 1, ... (a period that no chunk size here divides).
inline Bytes Pattern(size_t size) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) {
        // Byte 256 is 5 and not 0, so data that is off by a power of two does not compare equal.
        bytes[i] = static_cast<uint8_t>(i % 251);
    }
    return bytes;
}

inline Bytes Slice(const Bytes& bytes, size_t offset, size_t length) {
    // Not range-checked, unlike U32At: offset + length must not exceed the size.
    return Bytes(bytes.begin() + static_cast<ptrdiff_t>(offset),
                 bytes.begin() + static_cast<ptrdiff_t>(offset + length));
}

// The order of use is Storage and WriteFile to fill the folders, Start to build the camera and its
// session, then Run or ExpectFails for requests. Files may also be written or removed while the
// camera runs. All paths are relative to root_ and begin with the storage's folder name.
class CameraTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::random_device random;
        // Two random numbers keep test programs that run side by side out of each other's folders.
        root_ = std::filesystem::temp_directory_path() /
                ("zv-camera-test-" + std::to_string(random()) + std::to_string(random()));
        std::filesystem::create_directories(root_);
    }

    void TearDown() override {
        // The session was opened from the camera, so it goes first, and both go before the folders
        // they work on.
        session_.reset();
        camera_.reset();
        std::error_code error;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root_, error)) {
            // Gives the owner back the rights a test may have taken away, for example by
            // protecting an object, as these could keep remove_all from deleting the entry.
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, error);
        }
        std::filesystem::remove_all(root_, error);
    }

    // A storage folder below the temporary directory (made now), for
    // config.storages.
    StorageConfig Storage(const std::string& name, bool readOnly = false, bool scratch = false) {
        // Makes the folder and returns the settings, but the caller must add them to the
        // configuration. The position there decides the storage ID: the first is 0x00010001, the
        // second 0x00020001.
        std::filesystem::create_directories(root_ / name);
        StorageConfig storage;
        storage.folder = (root_ / name).string();
        storage.readOnly = readOnly;
        storage.scratch = scratch;
        return storage;
    }

    void WriteFile(const std::string& path, const Bytes& bytes) {
        // Makes missing parents, so "photos/sub/c.txt" needs no earlier step. An existing file is
        // overwritten.
        std::filesystem::create_directories((root_ / path).parent_path());
        std::ofstream out(root_ / path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }

    [[nodiscard]] Bytes ReadFile(const std::string& path) const {
        std::ifstream in(root_ / path, std::ios::binary);
        // A missing file reads as empty, so callers check the size before they look at bytes.
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }

    [[nodiscard]] bool Exists(const std::string& path) const {
        return std::filesystem::exists(root_ / path);
    }

    void Start(VirtualCameraConfig config, OperationLimits limits = {}) {
        // The old session must go before its camera is replaced below. limits_ is set before
        // OpenSession, which reads it.
        session_.reset();
        limits_ = limits;
        camera_ = std::make_unique<VirtualCamera>(std::move(config), files_);
        session_ = OpenSession(sink_);
    }

    // Another session on the camera.
    [[nodiscard]] std::unique_ptr<PtpOperations> OpenSession(EventSink& events) {
        // Needs a camera from Start. The new session gets the same limits but reports to the sink
        // passed in.
        return std::make_unique<PtpOperations>(camera_->OpenSession(events), limits_);
    }

    PtpResponse Run(uint16_t code, std::initializer_list<uint32_t> parameters = {},
                    const Bytes& data = {}) {
        PtpRequest request;
        request.code = code;
        size_t i = 0;
        for (const uint32_t parameter : parameters) {
            // at() throws if a test passes more parameters than a request can hold.
            request.parameters.at(i++) = parameter;
        }
        request.numParameters = static_cast<uint32_t>(parameters.size());
        // 3 without data and 4 with it, so an empty data argument counts as no data phase. The
        // transaction ID is left alone; a test that needs one builds its own request.
        request.dataPhase = data.empty() ? 3 : 4;
        request.data = data;
        return session_->Execute(request);
    }

    // The result of a request that must fail with the given code (and its
    // response code too).
    void ExpectFails(uint16_t expected, uint16_t code, std::initializer_list<uint32_t> parameters,
                     const Bytes& data = {}) {
        const PtpResponse response = Run(code, parameters, data);
        // On failure both fields carry the same code. On success they differ: result is 0 and
        // responseCode is 0x2001.
        EXPECT_EQ(response.result, expected) << std::hex << "operation 0x" << code;
        EXPECT_EQ(response.responseCode, expected);
        EXPECT_TRUE(response.data.empty());
    }

    // Members are destroyed in reverse order, so the file system, sink and limits outlive the
    // camera and session that were built with them.
    std::filesystem::path root_;
    StdFileSystem files_;
    RecordingSink sink_;
    OperationLimits limits_;
    std::unique_ptr<VirtualCamera> camera_;
    std::unique_ptr<PtpOperations> session_;
};

}  // namespace zv::server::camera_test
