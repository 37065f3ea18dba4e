// The file-backed stream table: the library's calling rules on a real file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "file_stream.h"

namespace vxcam {
namespace {

// A file name in the working folder, removed when the test ends.
class FileStreamTest : public ::testing::Test {
  protected:
    // Runs even when an ASSERT ends the test early, and after the streams local to the test body
    // are gone. The result of remove is ignored because a test may leave no file behind.
    void TearDown() override { std::remove(path_.c_str()); }

    // Reads the file through its own handle, so the tests close the stream first to be sure its
    // bytes have reached the file. A missing file gives the same empty string as an empty one.
    std::string Contents() const {
        std::string text;
        if (std::FILE* file = std::fopen(path_.c_str(), "rb")) {
            for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
                text.push_back(static_cast<char>(c));
            }
            std::fclose(file);
        }
        return text;
    }

    // The test's name is part of the file name, so tests of this fixture running side by side
    // don't touch each other's file.
    const std::string path_ = std::string("vxcam_file_stream_") +
                              ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                              ".tmp";
};

// The helpers drop the callback's return value and judge by the error alone. It starts at 99 so
// that a callback that never sets it can't pass for success, which is 0.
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
// The length goes in as the bytes offered and comes back as the bytes written: all of them on
// success, 0 on an error.
uint32_t Write(StreamTable* t, const std::string& bytes) {
    uint32_t length = static_cast<uint32_t>(bytes.size());
    uint32_t error = 99;
    (void)t->write(t->context, bytes.data(), &length, &error);
    EXPECT_EQ(length, error == 0 ? bytes.size() : 0u);
    return error;
}
// The buffer is sized for the full request, then cut to the length the callback reports. The error
// goes to the caller, since an empty result can mean the end of the file or a failure.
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
uint32_t Tell(StreamTable* t, uint32_t& error) {
    return t->tell(t->context, &error);
}

TEST_F(FileStreamTest, WritesNewContentsAndReadsThemBack) {
    FileStream stream(path_, nullptr, kProgressNone);
    StreamTable* t = stream.table();
    EXPECT_EQ(t->formatWord, kStreamFormatWord);
    EXPECT_EQ(t->progressKind, kProgressNone);

    ASSERT_EQ(Open(t, kStreamModeWrite), 0u);
    EXPECT_EQ(Write(t, "hello, "), 0u);
    EXPECT_EQ(Write(t, "camera"), 0u);
    uint32_t error = 99;
    // 7 bytes of "hello, " and 6 of "camera" put the position at 13.
    EXPECT_EQ(Tell(t, error), 13u);
    EXPECT_EQ(error, 0u);
    ASSERT_EQ(Close(t), 0u);
    EXPECT_EQ(Contents(), "hello, camera");

    ASSERT_EQ(Open(t, 0x10000u | kStreamModeRead), 0u);  // the low 16 bits count
    // Offset 7 skips "hello, " and leaves 6 bytes for the read of 100 that follows.
    EXPECT_EQ(Seek(t, kStreamSeekBegin, 7), 0u);
    EXPECT_EQ(Read(t, 100, error), "camera");  // cut to what is left
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(Read(t, 10, error), "");  // at the end: 0 bytes, no error
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(Seek(t, kStreamSeekEnd, 0), 0u);
    EXPECT_EQ(Tell(t, error), 13u);
    ASSERT_EQ(Close(t), 0u);

    // Mode 2 keeps the contents; mode 3 discards them.
    ASSERT_EQ(Open(t, kStreamModeReadWrite), 0u);
    // Only the first byte is overwritten: "h" becomes "J" and the other 12 stay.
    EXPECT_EQ(Seek(t, kStreamSeekBegin, 0), 0u);
    EXPECT_EQ(Write(t, "J"), 0u);
    ASSERT_EQ(Close(t), 0u);
    EXPECT_EQ(Contents(), "Jello, camera");
    // Opening for writing is enough to empty the file; nothing is written before the close.
    ASSERT_EQ(Open(t, kStreamModeWrite), 0u);
    ASSERT_EQ(Close(t), 0u);
    EXPECT_EQ(Contents(), "");
}

TEST_F(FileStreamTest, ErrorsOfAClosedOrMissingFileAndOfBadArguments) {
    FileStream stream(path_, nullptr, kProgressNone);
    StreamTable* t = stream.table();
    uint32_t error = 99;
    EXPECT_EQ(Open(t, kStreamModeRead), kFileErrorCannotOpen);  // no such file yet
    // The failed open left the stream closed, so closing it is an error too.
    EXPECT_EQ(Close(t), kFileErrorNotOpen);
    EXPECT_EQ(Read(t, 4, error), "");
    EXPECT_EQ(error, kFileErrorNotOpen);
    EXPECT_EQ(Write(t, "x"), kFileErrorNotOpen);
    EXPECT_EQ(Seek(t, kStreamSeekBegin, 0), kFileErrorNotOpen);
    // Position 0 is also a valid answer, so only the error tells a failed call from the start of
    // the file.
    EXPECT_EQ(Tell(t, error), 0u);
    EXPECT_EQ(error, kFileErrorNotOpen);

    EXPECT_EQ(Open(t, 4), kFileErrorBadArgument);
    ASSERT_EQ(Open(t, kStreamModeWrite), 0u);
    EXPECT_EQ(Seek(t, 9, 0), kFileErrorBadArgument);
    // The rejected seek origin did not close the stream, so this close succeeds.
    EXPECT_EQ(Close(t), 0u);

    // The path runs through what is now a regular file, so no folder can exist below it and the
    // open fails.
    FileStream unreachable(path_ + "/no/such/folder", nullptr, kProgressNone);
    EXPECT_EQ(Open(unreachable.table(), kStreamModeWrite), kFileErrorCannotOpen);
}

TEST_F(FileStreamTest, KeptBytesStayAndNewContentsFollowThem) {
    {
        FileStream first(path_, nullptr, kProgressNone);
        ASSERT_EQ(Open(first.table(), kStreamModeWrite), 0u);
        EXPECT_EQ(Write(first.table(), "abcdef"), 0u);
        ASSERT_EQ(Close(first.table()), 0u);
    }
    // Keeping 3 bytes: a write-mode open cuts the rest, every open again.
    FileStream resumed(path_, nullptr, kProgressNone, 3);
    StreamTable* t = resumed.table();
    // The second pass starts from "abcXYZ": the open cuts it back to "abc", and "12" then gives
    // "abc12", with nothing left of the first tail.
    for (const char* tail : {"XYZ", "12"}) {
        ASSERT_EQ(Open(t, kStreamModeWrite), 0u);
        EXPECT_EQ(Write(t, tail), 0u);
        ASSERT_EQ(Close(t), 0u);
        EXPECT_EQ(Contents(), std::string("abc") + tail);
    }
    // Reading leaves the file alone; a file shorter than what is to be kept cannot be opened.
    ASSERT_EQ(Open(t, kStreamModeRead), 0u);
    ASSERT_EQ(Close(t), 0u);
    EXPECT_EQ(Contents(), "abc12");
    // The file has 5 bytes and 10 are to be kept. The open fails before changing anything, as the
    // unchanged contents show.
    FileStream tooShort(path_, nullptr, kProgressNone, 10);
    EXPECT_EQ(Open(tooShort.table(), kStreamModeWrite), kFileErrorCannotOpen);
    EXPECT_EQ(Contents(), "abc12");
}

TEST_F(FileStreamTest, ProgressCountsTheBytesOnTopOfTheKeptOnes) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    {
        std::FILE* file = std::fopen(path_.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs("0123456789", file);
        std::fclose(file);
        // The bar starts at 10 of 20 bytes, matching the 10 bytes the stream is told to keep. The
        // 5 bytes written next bring it to 15, which is 75%, though the progress call passes 0.
        ProgressBar bar(out, "f", 20, 10);
        FileStream stream(path_, &bar, kProgressPerChunk, 10);
        StreamTable* t = stream.table();
        ASSERT_EQ(Open(t, kStreamModeWrite), 0u);
        EXPECT_EQ(Write(t, "abcde"), 0u);
        uint32_t error = 99;
        (void)t->progress(t->context, 0, &error);
        EXPECT_EQ(error, 0u);
        ASSERT_EQ(Close(t), 0u);
    }
    // The inner scope has ended the bar by now, so its output is complete. The rewind is also
    // needed to switch the same handle from writing to reading.
    std::rewind(out);
    std::string text;
    for (int c = std::fgetc(out); c != EOF; c = std::fgetc(out)) {
        text.push_back(static_cast<char>(c));
    }
    std::fclose(out);
    // 15 of 20 bytes, whatever percentage the library reported.
    EXPECT_NE(text.find("]  75%  15 B/20 B  "), std::string::npos) << text;
}

TEST_F(FileStreamTest, ProgressGoesToTheBar) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    {
        // This bar gets no byte total, so the percentage passed to the progress call is what it
        // shows.
        ProgressBar bar(out, "f");
        FileStream stream(path_, &bar, kProgressPerChunk);
        StreamTable* t = stream.table();
        EXPECT_EQ(t->progressKind, kProgressPerChunk);
        uint32_t error = 99;
        (void)t->progress(t->context, 0x10032, &error);  // low 16 bits: 50
        EXPECT_EQ(error, 0u);
    }
    std::rewind(out);
    std::string text;
    for (int c = std::fgetc(out); c != EOF; c = std::fgetc(out)) {
        text.push_back(static_cast<char>(c));
    }
    std::fclose(out);
    EXPECT_NE(text.find("50%"), std::string::npos);

    // Without a bar the progress call still has to succeed, with nowhere to show the percentage.
    FileStream silent(path_, nullptr, kProgressNone);
    uint32_t error = 99;
    (void)silent.table()->progress(silent.table()->context, 100, &error);
    EXPECT_EQ(error, 0u);
}

}  // namespace
}  // namespace vxcam
