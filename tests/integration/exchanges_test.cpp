// Vendor operations and server-driven exchanges through the library against the real server, in
// local and network mode: a 20 MiB push and pull byte-compared, vendor methods' answers, what the
// server's request log saw, and exchanges that end early.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "server_modes.h"

namespace zv::test {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kMiB = 1024 * 1024;
const char kModel[] = "VX-900";
const char kPort[] = "usb\\VX900-0001";

// Bytes that differ from one position to the next and from one seed to the next, made four at a
// time so that tens of MiB are quick under the sanitizers too.
Bytes Pattern(size_t size, uint32_t seed) {
    Bytes bytes(size);
    // The three xor-shifts map zero to zero, so a zero state would fill the whole buffer with
    // zeros; the added 1 makes even seed 0 start from a nonzero state.
    uint32_t state = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; i += 4) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // The last step copies only what is left: for a size of 10, the steps at 0 and 4 copy four
        // bytes and the one at 8 copies two.
        std::memcpy(bytes.data() + i, &state, std::min<size_t>(4, size - i));
    }
    return bytes;
}

// The server's data-size pattern: byte i is i % 251.
Bytes ServerPattern(size_t size) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) {
        // 251 is prime, so the pattern does not line up with power-of-two blocks: byte 256 is 5,
        // not 0, and a block shifted by 256 bytes would show.
        bytes[i] = static_cast<uint8_t>(i % 251);
    }
    return bytes;
}

Bytes ReadFile(const fs::path& path) {
    std::error_code error;
    Bytes bytes(static_cast<size_t>(fs::file_size(path, error)));
    std::ifstream(path, std::ios::binary)
        .read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

void WriteFile(const fs::path& path, const Bytes& bytes) {
    // The stream is a temporary, so the file is flushed and closed by the end of this statement,
    // before the server is asked to read it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// A caller's stream over memory that can also seek and tell, as a pull needs.
struct SeekableStream {
    Bytes data;
    // Where the next Read starts. Seek may set it past the end of data, so Read has to limit it.
    size_t position = 0;
    std::vector<uint32_t> progress;

    static uint32_t ZV_CDECL Open(uintptr_t, uint32_t, uint32_t* error) {
        *error = 0;
        return 0;
    }
    static uint32_t ZV_CDECL Close(uintptr_t, uint32_t* error) {
        *error = 0;
        return 0;
    }
    static uint32_t ZV_CDECL Read(uintptr_t context, void* buffer, uint32_t* length,
                                  uint32_t* error) {
        auto& self = *reinterpret_cast<SeekableStream*>(context);
        // Limiting the position to the data's size first keeps the subtraction from wrapping. With
        // 100 bytes of data and a request for 64, position 90 gives 10 bytes, and position 120
        // gives 0, which the caller sees as the end.
        const size_t count =
            std::min<size_t>(*length, self.data.size() - std::min(self.position, self.data.size()));
        std::memcpy(buffer, self.data.data() + self.position, count);
        self.position += count;
        *length = static_cast<uint32_t>(count);
        *error = 0;
        return 0;
    }
    static uint32_t ZV_CDECL Write(uintptr_t, const void*, uint32_t* length, uint32_t* error) {
        *length = 0;
        *error = 0;
        return 0;
    }
    static uint32_t ZV_CDECL Seek(uintptr_t context, uint32_t origin, uint32_t offset,
                                  uint32_t* error) {
        auto& self = *reinterpret_cast<SeekableStream*>(context);
        // Only the low 16 bits of origin choose the base, and a value that is neither end nor
        // current counts from the start. With 100 bytes and position 40, an offset of 5 leads to
        // 105, 45 or 5.
        const size_t base = (origin & 0xFFFF) == kStreamSeekEnd       ? self.data.size()
                            : (origin & 0xFFFF) == kStreamSeekCurrent ? self.position
                                                                      : 0;
        self.position = base + offset;
        *error = 0;
        return 0;
    }
    static uint32_t ZV_CDECL Tell(uintptr_t context, uint32_t* error) {
        *error = 0;
        return static_cast<uint32_t>(reinterpret_cast<SeekableStream*>(context)->position);
    }
    static uint32_t ZV_CDECL Progress(uintptr_t context, uint32_t percentage, uint32_t* error) {
        // Only the low half of the percentage is kept, so the recorded values can be compared with
        // 0 and 100 directly.
        reinterpret_cast<SeekableStream*>(context)->progress.push_back(percentage & 0xFFFF);
        *error = 0;
        return 0;
    }

    StreamTable Table() {
        // The table carries a bare pointer to this stream, so the stream must stay alive and in
        // place as long as the table is used.
        StreamTable table{};
        table.context = reinterpret_cast<uintptr_t>(this);
        table.progressKind = kProgressPerChunk;
        table.open = Open;
        table.close = Close;
        table.read = Read;
        table.write = Write;
        table.seek = Seek;
        table.tell = Tell;
        table.progress = Progress;
        return table;
    }
};

// Progress from 0 to 100, never going back.
void ExpectProgressUpTo100(const std::vector<uint32_t>& progress) {
    // The fatal check leaves this helper before front() and back() would touch an empty vector;
    // the calling test goes on.
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), 0u);
    EXPECT_EQ(progress.back(), 100u);
    // Sorted allows repeats, which small chunks of a large transfer can produce when two reports
    // round to the same percentage.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
}

class ExchangesTest : public ServerModesTest {
  protected:
    fs::path Path(const std::string& name) const { return fs::path(root_) / name; }
};

TEST_P(ExchangesTest, PushesAndPullsTwentyMebibytesByteForByte) {
    // The push uses seed 1 and the pull seed 2, so the bytes of one transfer cannot pass for those
    // of the other.
    const Bytes pushed = Pattern(20 * kMiB, 1);
    WriteFile(Path("push.bin"), pushed);
    fs::create_directories(Path("pulled"));
    Configure({Camera(
        kModel, kPort,
        {"push-file = " + Path("push.bin").string(), "pull-folder = " + Path("pulled").string()})});
    // A fatal failure inside OpenFirstCamera leaves only that function; this wrapper also stops
    // the test, before it uses session_.
    ASSERT_NO_FATAL_FAILURE(OpenFirstCamera());

    TestStream received;
    StreamTable table = received.Table(kProgressPerChunk);
    ASSERT_EQ(client().VendorOp9D06(session_, 7, 8, &table), 0u);
    // Compared as a bool, so that a failure reports the number of bytes received and not the
    // contents.
    EXPECT_TRUE(received.written == pushed) << received.written.size() << " bytes";
    EXPECT_EQ(received.opens, std::vector<uint32_t>{kStreamModeWrite});
    EXPECT_EQ(received.closes, 1);
    ExpectProgressUpTo100(received.progress);

    SeekableStream source;
    source.data = Pattern(20 * kMiB, 2);
    StreamTable pullTable = source.Table();
    ASSERT_EQ(client().VendorOp9D09(session_, "pulled.bin", &pullTable), 0u);
    EXPECT_TRUE(ReadFile(Path("pulled") / "pulled.bin") == source.data);
    ExpectProgressUpTo100(source.progress);
}

TEST_P(ExchangesTest, AnswersVendorMethodsAsConfiguredAndLogsWhatTheySent) {
    // Each "[vendor]" line starts a new entry, and the lines after it belong to that entry: 0x9001
    // answers with 5 and 6, 0x9A0A with 100 bytes, 0x9A09 with a result of 0x2019.
    Configure({Camera(kModel, kPort,
                      {RequestLogLine(), "status-record = 01 02 03", "[vendor]", "code = 0x9001",
                       "params = 5 6", "[vendor]", "code = 0x9A0A", "data-size = 100", "[vendor]",
                       "code = 0x9A09", "result = 0x2019"})});
    ASSERT_NO_FATAL_FAILURE(OpenFirstCamera());
    // Taken after the camera is open, so that the requests of the opening stay out of the counts
    // below.
    const size_t first = RequestLog().size();
    uint32_t out1 = 0;
    uint32_t out2 = 0;
    EXPECT_EQ(client().VendorOp9001(session_, 1, 2, &out1, &out2), 0u);
    EXPECT_EQ(out1, 5u);
    EXPECT_EQ(out2, 6u);
    EXPECT_EQ(client().VendorOp9003(session_), 0u);
    EXPECT_EQ(client().VendorOp9008(session_), 0x2005u);
    // The fill value shows bytes that were never written: the first 64 pattern bytes are 0 to 63,
    // so a leftover 0xEE cannot match.
    Bytes block(64, 0xEE);
    EXPECT_EQ(client().VendorOp9A0A(session_, 64, block.data()), 0u);
    EXPECT_EQ(block, ServerPattern(64));
    uint32_t out = 0;
    EXPECT_EQ(client().VendorOp9006(session_, "hello", &out), 0x2005u);
    const Bytes big = Pattern(1000, 3);
    EXPECT_EQ(client().VendorOp9A09(session_, static_cast<uint32_t>(big.size()), big.data()),
              0x2019u);
    Bytes status(48, 0xEE);
    EXPECT_EQ(client().VendorOp9D05(session_, 10, 0, nullptr, 48, status.data()), 0u);
    // The status record has three configured bytes; the other 45 must come back as zeros, which
    // replaces the 0xEE they were filled with.
    Bytes expected(48, 0);
    expected[0] = 1;
    expected[1] = 2;
    expected[2] = 3;
    EXPECT_EQ(status, expected);

    const std::vector<LoggedRequest> logged = LoggedRequests(first);
    ASSERT_EQ(logged.size(), 7u);
    EXPECT_EQ(LoggedCodes(first),
              (std::vector<uint32_t>{0x9001, 0x9003, 0x9008, 0x9A0A, 0x9006, 0x9A09, 0x9D05}));
    EXPECT_EQ(logged[0].parameters[0], 1u);
    EXPECT_EQ(logged[0].parameters[1], 2u);
    EXPECT_EQ(logged[3].parameters[0], 64u);
    EXPECT_EQ(logged[4].dataSize, 6u);
    // The text is sent with its NUL, hence 6 bytes for "hello", and it reaches the server even
    // though the call ends with 0x2005.
    EXPECT_EQ(logged[4].data, "68656C6C6F00");
    EXPECT_EQ(logged[5].dataSize, 1000u);
    // A search limited to position 0 is a test for a prefix. The log gives the 6 bytes above in
    // hex, but these 1000 bytes as a checksum.
    EXPECT_EQ(logged[5].data.rfind("crc32=0x", 0), 0u);
    EXPECT_EQ(logged[6].parameters[0], 10u);
    EXPECT_EQ(logged[6].parameters[2], 48u);
}

TEST_P(ExchangesTest, EndsExchangesEarlyWithoutLosingTheCommandLine) {
    fs::create_directories(Path("pulled"));
    fs::create_directories(Path("outside"));
    Configure(
        {Camera(kModel, kPort,
                {RequestLogLine(), "pull-folder = " + Path("pulled").string(), "[steps]",
                 "code = 0x9D06", "step = data data=0102", "step = read read=4", "result = 0"})});
    ASSERT_NO_FATAL_FAILURE(OpenFirstCamera());
    // A name outside the folder is refused before any step.
    SeekableStream source;
    source.data = Pattern(100, 4);
    StreamTable pullTable = source.Table();
    EXPECT_EQ(client().VendorOp9D09(session_, "../outside/x.bin", &pullTable), 0x201Du);
    EXPECT_TRUE(fs::is_empty(Path("outside")));
    EXPECT_TRUE(fs::is_empty(Path("pulled")));

    // A step the push does not accept ends it with 2 and no reply; the caller's write error ends
    // it with that error. Either way the next operation gets its own answer.
    TestStream received;
    StreamTable table = received.Table();
    EXPECT_EQ(client().VendorOp9D06(session_, 0, 0, &table), 2u);
    // The data step ran before the refused read step, so its two bytes stay with the caller
    // although the operation failed.
    EXPECT_EQ(received.written, (Bytes{1, 2}));
    EXPECT_EQ(client().VendorOp9003(session_), 0u);
    TestStream failing;
    // The index counts from 0, so the very first write is the one that fails.
    failing.failWrite = 0;
    StreamTable failingTable = failing.Table();
    EXPECT_EQ(client().VendorOp9D06(session_, 0, 0, &failingTable), failing.writeError);
    EXPECT_EQ(client().VendorOp9003(session_), 0u);
    const std::vector<LoggedRequest> logged = LoggedRequests();
    ASSERT_GE(logged.size(), 2u);
    EXPECT_EQ(logged.back().code, 0x9003u);
    // The last entry is the request of the closing 0x9003, so the reply that carried the caller's
    // error to the server is the one before it.
    const LoggedRequest& error = logged[logged.size() - 2];
    EXPECT_EQ(error.kind, LoggedRequest::Kind::kReply);
    EXPECT_EQ(error.status, failing.writeError);
    EXPECT_EQ(error.parameters[0], 1u);
}

// The empty prefix is deliberate; each test runs once for each mode, with ModeName supplying the
// suffix of its name.
INSTANTIATE_TEST_SUITE_P(, ExchangesTest, BothModes(), ModeName);

}  // namespace
}  // namespace zv::test
