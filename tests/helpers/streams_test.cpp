// The public stream helpers, called through their tables as the library calls them.
#include "zivodizu/streams.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures/temp_folder.h"

namespace {

using zivodizu::FileStream;
using zivodizu::MemoryStream;
using zivodizu::VectorStream;

// These wrappers call the table's entries as the library would. The error starts at 99, so an
// entry that forgets to set it cannot pass for success, which is 0.
uint32_t Open(StreamTable* t, uint32_t mode) {
    uint32_t error = 99;
    (void)t->open(t->context, mode, &error);
    return error;
}
uint32_t Close(StreamTable* t) {
    uint32_t error = 99;
    (void)t->close(t->context, &error);
    return error;
}
// The error, and in done the count the entry reports.
uint32_t Write(StreamTable* t, const std::string& bytes, uint32_t* done = nullptr) {
    // The length goes in as the bytes offered and comes back as the bytes taken.
    uint32_t length = static_cast<uint32_t>(bytes.size());
    uint32_t error = 99;
    (void)t->write(t->context, bytes.data(), &length, &error);
    // A caller that passes no done expects all or nothing, and that is checked here: the full size
    // on success, 0 on an error. A test of a partial write has to pass done, or this check fails.
    if (done != nullptr) {
        *done = length;
    } else {
        EXPECT_EQ(length, error == 0 ? bytes.size() : 0u);
    }
    return error;
}
// The length is in and out here too: the buffer is made as large as the request, then cut to what
// the entry reports, so a short read shows up as a shorter string.
std::string Read(StreamTable* t, uint32_t wanted, uint32_t& error) {
    std::string bytes(wanted, '\0');
    uint32_t length = wanted;
    (void)t->read(t->context, bytes.data(), &length, &error);
    bytes.resize(length);
    return bytes;
}
uint32_t Seek(StreamTable* t, uint32_t origin, uint32_t offset) {
    uint32_t error = 99;
    (void)t->seek(t->context, origin, offset, &error);
    return error;
}
// Unlike the other entries, tell returns its result directly and uses the pointer for the error
// alone.
uint32_t Tell(StreamTable* t, uint32_t& error) {
    return t->tell(t->context, &error);
}
uint32_t Progress(StreamTable* t, uint32_t percentage) {
    uint32_t error = 99;
    (void)t->progress(t->context, percentage, &error);
    return error;
}

// Binary mode keeps line ends as they are. A file that cannot be opened also reads as "", so an
// empty result does not prove that the file exists.
std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What every helper does alike: new contents, reading back, keeping with mode 2, seeking and
// telling, and the errors of a stream that is not open or gets an unknown mode or origin.
void CheckStreamRules(zivodizu::Stream& stream, const std::function<std::string()>& contents) {
    // The order of the blocks matters. The first needs a stream that has never been opened, and
    // each later one works on the contents its predecessor left behind.
    StreamTable* t = stream.table();
    EXPECT_EQ(t->formatWord, kStreamFormatWord);
    EXPECT_EQ(t->progressKind, kProgressNone);
    uint32_t error = 99;
    EXPECT_EQ(Close(t), zivodizu::kStreamErrorNotOpen);
    EXPECT_EQ(Read(t, 4, error), "");
    EXPECT_EQ(error, zivodizu::kStreamErrorNotOpen);
    EXPECT_EQ(Write(t, "x"), zivodizu::kStreamErrorNotOpen);
    EXPECT_EQ(Seek(t, kStreamSeekBegin, 0), zivodizu::kStreamErrorNotOpen);
    EXPECT_EQ(Tell(t, error), 0u);
    EXPECT_EQ(error, zivodizu::kStreamErrorNotOpen);
    EXPECT_EQ(Open(t, 4), zivodizu::kStreamErrorInvalidArgument);

    // Write mode starts from nothing, and the two writes follow each other: 7 bytes and 6 make the
    // position, and the transferred count, 13.
    ASSERT_EQ(Open(t, kStreamModeWrite), 0u);
    EXPECT_EQ(Write(t, "hello, "), 0u);
    EXPECT_EQ(Write(t, "camera"), 0u);
    EXPECT_EQ(Tell(t, error), 13u);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(stream.transferred(), 13u);
    // An unknown origin is refused but leaves the stream open, so the close after it still
    // succeeds.
    EXPECT_EQ(Seek(t, 9, 0), zivodizu::kStreamErrorInvalidArgument);
    ASSERT_EQ(Close(t), 0u);
    EXPECT_EQ(contents(), "hello, camera");

    ASSERT_EQ(Open(t, 0x10000u | kStreamModeRead), 0u);  // the low 16 bits count
    // The count starts again with each open; it stood at 13 after the writes.
    EXPECT_EQ(stream.transferred(), 0u);
    EXPECT_EQ(Seek(t, 0x10000u | kStreamSeekBegin, 7), 0u);
    EXPECT_EQ(Read(t, 100, error), "camera");  // cut to what is left
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(Read(t, 10, error), "");  // at the end: 0 bytes, no error
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(Seek(t, kStreamSeekEnd, 0), 0u);
    EXPECT_EQ(Tell(t, error), 13u);
    // 5 from the beginning and 2 from there make 7, the offset just after "hello, ".
    EXPECT_EQ(Seek(t, kStreamSeekBegin, 5), 0u);
    EXPECT_EQ(Seek(t, kStreamSeekCurrent, 2), 0u);
    EXPECT_EQ(Read(t, 3, error), "cam");
    ASSERT_EQ(Close(t), 0u);

    // Read-write mode keeps the contents and starts at offset 0, so one byte replaces the "h" and
    // the other twelve stay.
    ASSERT_EQ(Open(t, kStreamModeReadWrite), 0u);
    EXPECT_EQ(Write(t, "J"), 0u);
    ASSERT_EQ(Close(t), 0u);
    EXPECT_EQ(contents(), "Jello, camera");
    // Opening for writing and closing again is enough to empty the stream, without any write.
    ASSERT_EQ(Open(t, kStreamModeWrite), 0u);
    ASSERT_EQ(Close(t), 0u);
    EXPECT_EQ(contents(), "");
}

TEST(Streams, EveryHelperFollowsTheStreamRules) {
    zv::test::TempFolder folder;
    const std::string path = folder.File("file.bin");
    FileStream file(path);
    CheckStreamRules(file, [&] { return Contents(path); });

    VectorStream vector;
    CheckStreamRules(vector,
                     [&] { return std::string(vector.bytes().begin(), vector.bytes().end()); });

    // The stream starts with length 0 in a buffer of 64. The contents are taken up to length(),
    // since the buffer itself does not say where the stream ends.
    char buffer[64] = {};
    MemoryStream memory(buffer, sizeof buffer, 0);
    CheckStreamRules(memory, [&] { return std::string(buffer, memory.length()); });
}

TEST(Streams, AGapLeftBySeekingPastTheEndIsZeroFilled) {
    VectorStream vector;
    char buffer[8];
    // Filled with "z" so that the zeros found in the gap must have been written by the stream.
    std::memset(buffer, 'z', sizeof buffer);
    MemoryStream memory(buffer, sizeof buffer, 0);
    for (zivodizu::Stream* stream : std::vector<zivodizu::Stream*>{&vector, &memory}) {
        StreamTable* t = stream->table();
        ASSERT_EQ(Open(t, kStreamModeWrite), 0u);
        EXPECT_EQ(Write(t, "ab"), 0u);
        // Two bytes are there, so 3 past the end is offset 5. The write of "c" puts zeros at
        // offsets 2 to 4 and brings the length to 6, within the buffer's 8.
        EXPECT_EQ(Seek(t, kStreamSeekEnd, 3), 0u);
        EXPECT_EQ(Write(t, "c"), 0u);
        ASSERT_EQ(Close(t), 0u);
    }
    EXPECT_EQ(vector.bytes(), (std::vector<unsigned char>{'a', 'b', 0, 0, 0, 'c'}));
    EXPECT_EQ(std::string(buffer, memory.length()), std::string("ab\0\0\0c", 6));
}

TEST(Streams, AMemoryStreamNeverGoesBeyondItsBuffer) {
    char buffer[10];
    std::memset(buffer, '-', sizeof buffer);
    // The stream is told of 8 of the 10 bytes; the last two "-" show any write beyond its limit.
    MemoryStream memory(buffer, 8, 0);
    StreamTable* t = memory.table();
    ASSERT_EQ(Open(t, kStreamModeWrite), 0u);
    uint32_t done = 0;
    // What fits is kept even though the write fails: 8 of the 10 bytes go in and are reported, and
    // the next write finds no room and reports 0.
    EXPECT_EQ(Write(t, "0123456789", &done), zivodizu::kStreamErrorFull);
    EXPECT_EQ(done, 8u);
    EXPECT_EQ(Write(t, "x", &done), zivodizu::kStreamErrorFull);
    EXPECT_EQ(done, 0u);
    // The end of the buffer, offset 8, is a valid position, though nothing can be written there; 9
    // is not.
    EXPECT_EQ(Seek(t, kStreamSeekBegin, 9), zivodizu::kStreamErrorSeek);
    EXPECT_EQ(Seek(t, kStreamSeekBegin, 8), 0u);
    ASSERT_EQ(Close(t), 0u);
    EXPECT_EQ(memory.length(), 8u);
    EXPECT_EQ(std::string(buffer, sizeof buffer), "01234567--");

    // A read-only stream over constant bytes: reading only.
    const char data[] = "payload";
    // The size 7 leaves out the literal's NUL. This constructor takes constant bytes, so the
    // stream refuses both modes that could write.
    MemoryStream source(data, 7);
    t = source.table();
    EXPECT_EQ(Open(t, kStreamModeWrite), zivodizu::kStreamErrorInvalidArgument);
    EXPECT_EQ(Open(t, kStreamModeReadWrite), zivodizu::kStreamErrorInvalidArgument);
    ASSERT_EQ(Open(t, kStreamModeRead), 0u);
    EXPECT_EQ(Write(t, "x"), zivodizu::kStreamErrorWrite);
    uint32_t error = 99;
    EXPECT_EQ(Read(t, 4, error), "payl");
    EXPECT_EQ(Read(t, 4, error), "oad");
    // The end is fixed at 7 here, so even one byte past it is refused, while a writable stream may
    // seek past its end as far as its buffer goes.
    EXPECT_EQ(Seek(t, kStreamSeekEnd, 1), zivodizu::kStreamErrorSeek);
    ASSERT_EQ(Close(t), 0u);
}

TEST(Streams, AFileStreamKeepsThePartOfAFileItResumes) {
    zv::test::TempFolder folder;
    const std::string path = folder.File("partial.bin");
    folder.Write("partial.bin", "abcdef");
    // Keeping 3 bytes: a write-mode open cuts the rest, every open again.
    FileStream resumed(path, 3);
    StreamTable* t = resumed.table();
    // The second, shorter tail proves the cut: the file holds "abcXYZ" by then, and without
    // cutting it back to "abc" the result would be "abc12Z".
    for (const char* tail : {"XYZ", "12"}) {
        ASSERT_EQ(Open(t, kStreamModeWrite), 0u);
        EXPECT_EQ(Write(t, tail), 0u);
        ASSERT_EQ(Close(t), 0u);
        EXPECT_EQ(Contents(path), std::string("abc") + tail);
    }
    // Reading leaves the file alone; a file shorter than what is to be kept cannot be opened.
    ASSERT_EQ(Open(t, kStreamModeRead), 0u);
    ASSERT_EQ(Close(t), 0u);
    EXPECT_EQ(Contents(path), "abc12");
    // The file has 5 bytes and 10 are to be kept. The open fails before anything is changed, so
    // the partial file is not lost.
    FileStream tooShort(path, 10);
    EXPECT_EQ(Open(tooShort.table(), kStreamModeWrite), zivodizu::kStreamErrorCannotOpen);
    EXPECT_EQ(Contents(path), "abc12");

    // Reading does not create a missing file, and writing does not create missing folders.
    FileStream missing(folder.File("missing.bin"));
    EXPECT_EQ(Open(missing.table(), kStreamModeRead), zivodizu::kStreamErrorCannotOpen);
    FileStream unreachable(folder.File("no/such/folder/file.bin"));
    EXPECT_EQ(Open(unreachable.table(), kStreamModeWrite), zivodizu::kStreamErrorCannotOpen);
}

TEST(Streams, ProgressReachesTheCallbackWhoseResultIsTheError) {
    zv::test::TempFolder folder;
    folder.Write("partial.bin", "0123456789");
    // The file must already hold the 10 bytes to keep, or the open for writing below would fail.
    FileStream stream(folder.File("partial.bin"), 10);
    StreamTable* t = stream.table();
    EXPECT_EQ(Progress(t, 50), 0u);  // no callback: nothing, no error

    std::vector<std::pair<uint32_t, uint64_t>> reports;
    // Captured by reference, so the test can change what the callback returns between two reports
    // without setting it again.
    uint32_t answer = 0;
    stream.SetProgress([&](uint32_t percentage, uint64_t bytes) {
        reports.emplace_back(percentage, bytes);
        return answer;
    });
    // Setting a callback without naming a kind selects a report per chunk. The table obtained
    // earlier shows the change, so it need not be fetched again.
    EXPECT_EQ(t->progressKind, kProgressPerChunk);
    ASSERT_EQ(Open(t, kStreamModeWrite), 0u);
    EXPECT_EQ(Write(t, "abcde"), 0u);
    EXPECT_EQ(Progress(t, 0x10032), 0u);  // low 16 bits: 50
    answer = 1223;
    // A result other than 0 comes back unchanged as the entry's error; 1223 is the callback's own
    // number.
    EXPECT_EQ(Progress(t, 100), 1223u);
    ASSERT_EQ(Close(t), 0u);
    // The bytes count the kept ones too.
    EXPECT_EQ(reports, (std::vector<std::pair<uint32_t, uint64_t>>{{50, 15}, {100, 15}}));

    stream.SetProgress([](uint32_t, uint64_t) { return 0u; }, kProgressFinalOnly);
    EXPECT_EQ(t->progressKind, kProgressFinalOnly);
    // A null callback also takes the kind back to none, whatever kind was set before.
    stream.SetProgress(nullptr);
    EXPECT_EQ(t->progressKind, kProgressNone);
}

TEST(Streams, AnExceptionFromTheCallbackStaysOnTheCallersSide) {
    VectorStream stream;
    // The exception must not pass through the table's entry into the library that called it. The
    // helper catches it, answers with the cancelled error and keeps the exception for the caller
    // to rethrow from failure().
    stream.SetProgress([](uint32_t percentage, uint64_t) -> uint32_t {
        throw std::runtime_error("stop at " + std::to_string(percentage));
    });
    StreamTable* t = stream.table();
    ASSERT_EQ(Open(t, kStreamModeWrite), 0u);
    EXPECT_EQ(Progress(t, 10), zivodizu::kStreamErrorCancelled);
    EXPECT_EQ(Progress(t, 20), zivodizu::kStreamErrorCancelled);
    ASSERT_TRUE(stream.failure());
    // The first exception is the one kept.
    try {
        std::rethrow_exception(stream.failure());
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "stop at 10");
    }
}

TEST(Streams, EveryErrorHasItsMessage) {
    for (const uint32_t error :
         {zivodizu::kStreamErrorNoMemory, zivodizu::kStreamErrorNotOpen, zivodizu::kStreamErrorSeek,
          zivodizu::kStreamErrorWrite, zivodizu::kStreamErrorRead,
          zivodizu::kStreamErrorInvalidArgument, zivodizu::kStreamErrorCannotOpen,
          zivodizu::kStreamErrorFull, zivodizu::kStreamErrorCancelled}) {
        // Each stream error needs a text; 0 means success and has none, so code that prints the
        // message must check for null.
        EXPECT_NE(zivodizu::StreamErrorMessage(error), nullptr) << error;
    }
    EXPECT_EQ(zivodizu::StreamErrorMessage(0), nullptr);
}

}  // namespace
