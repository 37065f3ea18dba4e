// What the operation tests share: a client object with one scripted session in
// its table, and a caller's stream that records every call the library makes on
// it and fails where told to.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "client/ptp_client.h"
#include "client/socket_library.h"
#include "fixtures/scripted_channel.h"
#include "fixtures/test_session.h"
#include "module/settings.h"
#include "streams/stream_calls.h"
#include "zivodizu/codes.h"
#include "zivodizu/stream_table.h"

namespace zv::test {

// A socket library that is never used: operation tests run on a scripted
// channel.
class UnusedSockets final : public SocketLibrary {
  public:
    platform::Error Start(uint16_t* version) const override {
        *version = kSocketVersion20;
        return platform::kOk;
    }
    void Stop() const override {}
    bool CanCreateTcpSocket() const override { return true; }
};

// A caller's stream table. Every call is logged in order ("open 3", "write
// 400", "read 300", "progress 40", "close"); written bytes are kept, reads are
// served from `source`. An error scripted for the n-th call of an entry
// (counted from 0) is reported through the entry's error out-value.
class TestStream {
  public:
    explicit TestStream(uint16_t progressKind = kProgressNone) {
        table_.context = reinterpret_cast<uintptr_t>(this);
        table_.formatWord = kStreamFormatWord;
        table_.progressKind = progressKind;
        table_.open = &Open;
        table_.close = &Close;
        table_.read = &Read;
        table_.write = &Write;
        table_.progress = &Progress;
    }
    TestStream(const TestStream&) = delete;
    TestStream& operator=(const TestStream&) = delete;

    [[nodiscard]] StreamTable* table() { return &table_; }
    // Takes the entries named (kStreamOpen, kStreamClose, kStreamRead, kStreamWrite,
    // kStreamProgress) out of the table.
    void Remove(uint32_t entries) {
        if ((entries & kStreamOpen) != 0) table_.open = nullptr;
        if ((entries & kStreamClose) != 0) table_.close = nullptr;
        if ((entries & kStreamRead) != 0) table_.read = nullptr;
        if ((entries & kStreamWrite) != 0) table_.write = nullptr;
        if ((entries & kStreamProgress) != 0) table_.progress = nullptr;
    }

    uint32_t openError = 0;
    uint32_t closeError = 0;
    std::map<size_t, uint32_t> writeErrors;
    std::map<size_t, uint32_t> readErrors;
    std::map<size_t, uint32_t> progressErrors;
    // What reads deliver, at most readLimit bytes per call; a read past the end
    // delivers 0.
    Bytes source;
    uint32_t readLimit = UINT32_MAX;
    // Added to the count every read reports (a stream that claims more than it
    // delivered).
    uint32_t readOverclaim = 0;

    std::vector<std::string> calls;
    Bytes written;
    std::vector<uint32_t> percentages;

  private:
    static TestStream& Of(uintptr_t context) { return *reinterpret_cast<TestStream*>(context); }
    static uint32_t Scripted(std::map<size_t, uint32_t>& errors, size_t& count) {
        const auto found = errors.find(count++);
        return found != errors.end() ? found->second : 0;
    }

    static uint32_t ZV_CDECL Open(uintptr_t context, uint32_t mode, uint32_t* error) {
        TestStream& self = Of(context);
        self.calls.push_back("open " + std::to_string(mode));
        *error = self.openError;
        return 0;
    }
    static uint32_t ZV_CDECL Close(uintptr_t context, uint32_t* error) {
        TestStream& self = Of(context);
        self.calls.push_back("close");
        *error = self.closeError;
        return 0;
    }
    static uint32_t ZV_CDECL Write(uintptr_t context, const void* buffer, uint32_t* length,
                                   uint32_t* error) {
        TestStream& self = Of(context);
        self.calls.push_back("write " + std::to_string(*length));
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        self.written.insert(self.written.end(), bytes, bytes + *length);
        *error = Scripted(self.writeErrors, self.writes_);
        return 0;
    }
    static uint32_t ZV_CDECL Read(uintptr_t context, void* buffer, uint32_t* length,
                                  uint32_t* error) {
        TestStream& self = Of(context);
        self.calls.push_back("read " + std::to_string(*length));
        *error = Scripted(self.readErrors, self.reads_);
        const size_t left = self.source.size() - self.position_;
        const uint32_t count =
            static_cast<uint32_t>(std::min<size_t>({*length, self.readLimit, left}));
        if (*error == 0 && count != 0) {
            std::memcpy(buffer, self.source.data() + self.position_, count);
            self.position_ += count;
        }
        *length = *error == 0 ? count + self.readOverclaim : 0;
        return 0;
    }
    static uint32_t ZV_CDECL Progress(uintptr_t context, uint32_t percentage, uint32_t* error) {
        TestStream& self = Of(context);
        self.calls.push_back("progress " + std::to_string(percentage));
        self.percentages.push_back(percentage);
        *error = Scripted(self.progressErrors, self.progresses_);
        return 0;
    }

    StreamTable table_{};
    size_t writes_ = 0;
    size_t reads_ = 0;
    size_t progresses_ = 0;
    size_t position_ = 0;
};

// Bytes 1, 2, 3, ... (wrapping at 251, so that a shifted copy never matches).
inline Bytes Pattern(size_t size, size_t from = 0) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>((from + i) % 251 + 1);
    }
    return bytes;
}

inline Bytes Slice(const Bytes& bytes, size_t from, size_t size) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                 bytes.begin() + static_cast<std::ptrdiff_t>(from + size));
}

// A client object (never initialised: no model data, no server) with one open
// session whose channel is scripted. The session's limits are set per test
// through record().
class OperationTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(session_.added()); }

    [[nodiscard]] SessionHandle session() const { return session_.handle(); }
    [[nodiscard]] SessionRecord& head() { return session_.record(); }
    // Expects one request and answers it.
    void Expect(const OperationRequest& request, const Bytes& reply, const Bytes& data = {}) {
        channel_.ExpectSend(Line::kCommand, RequestMessage(request, data))
            .Receive(Line::kCommand, reply);
    }

    UnusedSockets sockets_;
    CPTPClient client_{ReadSettingsFile, "/nonexistent/", sockets_};
    TestSession session_{client_.sessions(), 1024, 1024};
    ScriptedChannel& channel_ = session_.channel();
};

}  // namespace zv::test
