// Shared pieces of the vendor operation tests: a client with one session on a scripted channel,
// and a caller's stream that records every call made on it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "client/ptp_client.h"
#include "client/socket_library.h"
#include "fixtures/scripted_channel.h"
#include "fixtures/test_session.h"
#include "module/settings.h"
#include "session/session_table.h"
#include "streams/memory_stream.h"
#include "zivodizu/abi.h"
#include "zivodizu/stream_table.h"

namespace zv::test::vendor {

// The client's tests here never start the socket library.
class UnusedSockets final : public SocketLibrary {
  public:
    platform::Error Start(uint16_t* /*version*/) const override { return platform::Error(1); }
    void Stop() const override {}
    bool CanCreateTcpSocket() const override { return false; }
};

// A caller's stream: records every call ("open 3", "write 5", "read 100", "seek 1 50", "tell",
// "progress 40", "close"), keeps what was written, serves reads from `source` at `position`,
// and reports the error of an entry when one is set for it.
class RecordingStream {
  public:
    explicit RecordingStream(uint16_t progressKind = kProgressNone) {
        table.context = reinterpret_cast<uintptr_t>(this);
        table.formatWord = kStreamFormatWord;
        table.progressKind = progressKind;
        table.open = &Open;
        table.close = &Close;
        table.read = &Read;
        table.write = &Write;
        table.seek = &Seek;
        table.tell = &Tell;
        table.progress = &Progress;
    }
    RecordingStream(const RecordingStream&) = delete;
    RecordingStream& operator=(const RecordingStream&) = delete;

    StreamTable table{};
    std::vector<std::string> calls;
    Bytes written;
    Bytes source;
    uint32_t position = 0;
    // Errors the entries report (0: none).
    uint32_t openError = 0;
    uint32_t closeError = 0;
    uint32_t readError = 0;
    uint32_t writeError = 0;
    uint32_t seekError = 0;
    uint32_t tellError = 0;
    uint32_t progressError = 0;

  private:
    static RecordingStream& Of(uintptr_t context) {
        return *reinterpret_cast<RecordingStream*>(context);
    }
    static uint32_t ZV_CDECL Open(uintptr_t context, uint32_t mode, uint32_t* error) {
        RecordingStream& self = Of(context);
        self.calls.push_back("open " + std::to_string(mode));
        *error = self.openError;
        return 0;
    }
    static uint32_t ZV_CDECL Close(uintptr_t context, uint32_t* error) {
        RecordingStream& self = Of(context);
        self.calls.push_back("close");
        *error = self.closeError;
        return 0;
    }
    static uint32_t ZV_CDECL Read(uintptr_t context, void* buffer, uint32_t* length,
                                  uint32_t* error) {
        RecordingStream& self = Of(context);
        self.calls.push_back("read " + std::to_string(*length));
        *error = self.readError;
        if (self.readError != 0) {
            *length = 0;
            return 0;
        }
        const uint32_t left = self.position < self.source.size()
                                  ? static_cast<uint32_t>(self.source.size()) - self.position
                                  : 0;
        *length = std::min(*length, left);
        if (*length != 0) {
            std::memcpy(buffer, self.source.data() + self.position, *length);
        }
        self.position += *length;
        return 0;
    }
    static uint32_t ZV_CDECL Write(uintptr_t context, const void* buffer, uint32_t* length,
                                   uint32_t* error) {
        RecordingStream& self = Of(context);
        self.calls.push_back("write " + std::to_string(*length));
        *error = self.writeError;
        if (self.writeError == 0) {
            const auto* bytes = static_cast<const uint8_t*>(buffer);
            self.written.insert(self.written.end(), bytes, bytes + *length);
        }
        return 0;
    }
    static uint32_t ZV_CDECL Seek(uintptr_t context, uint32_t origin, uint32_t offset,
                                  uint32_t* error) {
        RecordingStream& self = Of(context);
        self.calls.push_back("seek " + std::to_string(origin) + " " + std::to_string(offset));
        *error = self.seekError;
        if (self.seekError == 0) {
            const uint32_t base = origin == kStreamSeekCurrent ? self.position
                                  : origin == kStreamSeekEnd
                                      ? static_cast<uint32_t>(self.source.size())
                                      : 0;
            self.position = base + offset;
        }
        return 0;
    }
    static uint32_t ZV_CDECL Tell(uintptr_t context, uint32_t* error) {
        RecordingStream& self = Of(context);
        self.calls.push_back("tell");
        *error = self.tellError;
        return self.position;
    }
    static uint32_t ZV_CDECL Progress(uintptr_t context, uint32_t percentage, uint32_t* error) {
        RecordingStream& self = Of(context);
        self.calls.push_back("progress " + std::to_string(percentage));
        *error = self.progressError;
        return 0;
    }
};

// A client with one open session whose channel is scripted.
class VendorTest : public ::testing::Test {
  protected:
    void TearDown() override { channel_.Verify(); }

    // What the session's command line sent, in order.
    [[nodiscard]] std::vector<Bytes> Sent() { return channel_.Sent(Line::kCommand); }
    // Gives the session its response stream, as session open does.
    void CreateResponseStream() { ASSERT_EQ(VX_OK, session_.record().responseStream.Create()); }

    UnusedSockets sockets_;
    CPTPClient client_{ReadSettingsFile, "unused/", sockets_};
    TestSession session_{client_.sessions(), /*maxIncoming=*/1024, /*maxOutgoing=*/1024};
    void* handle_ = session_.handle();
    ScriptedChannel& channel_ = session_.channel();
};

// count bytes 1, 2, 3, ... (wrapping).
[[nodiscard]] inline Bytes Pattern(size_t count, uint8_t first = 1) {
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<uint8_t>(first + i);
    }
    return bytes;
}

}  // namespace zv::test::vendor
