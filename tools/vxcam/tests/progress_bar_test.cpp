// The progress bar: its line, and that it draws only what changed.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "zivodizu/streams.h"

#include "progress_bar.h"

namespace vxcam {
namespace {

// The bar has 40 cells, so 45 percent fills 45 * 40 / 100 = 18 of them. The number is padded to
// three places, which keeps the line's length constant, and anything above 100 is drawn as 100.
TEST(ProgressBar, RendersLabelBarAndPercentage) {
    const ProgressBar bar(stderr, "photo.jpg");
    EXPECT_EQ(bar.Render(0), "photo.jpg [" + std::string(40, ' ') + "]   0%");
    EXPECT_EQ(bar.Render(45),
              "photo.jpg [" + std::string(18, '#') + std::string(22, ' ') + "]  45%");
    EXPECT_EQ(bar.Render(100), "photo.jpg [" + std::string(40, '#') + "] 100%");
    EXPECT_EQ(bar.Render(250), bar.Render(100));
}

// Three updates must leave two drawings: the repeated 10 adds nothing, and 200 is drawn as 100.
// Each drawing starts with a carriage return so that it overwrites the one before.
TEST(ProgressBar, RedrawsOnlyOnChangeAndEndsTheLine) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    {
        ProgressBar bar(out, "x");
        bar.Update(10);
        bar.Update(10);
        bar.Update(200);
    }  // the destructor ends the line
    // The bar is gone by now, so its closing newline is in the file; going back to the start is
    // also what allows reading after writing on the same stream.
    std::rewind(out);
    std::string text;
    for (int c = std::fgetc(out); c != EOF; c = std::fgetc(out)) {
        text.push_back(static_cast<char>(c));
    }
    std::fclose(out);
    // This bar serves just to render the expected lines.
    const ProgressBar bar(nullptr, "x");
// GCC 12 reports an overlapping copy inside libstdc++ here when optimising (GCC bug 105329): the
// literal and the string's own buffer are distinct objects, so the copy never overlaps.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
    EXPECT_EQ(text, "\r" + bar.Render(10) + "\r" + bar.Render(100) + "\n");
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic pop
#endif
}

// With a total, Render takes bytes and seconds instead of a percentage. The bar counts the bytes
// already there, but the rate counts only those moved since.
TEST(ProgressBar, ShowsBytesRateAndTimeLeft) {
    // 4 MiB in all, 1 MiB already there (a resumed download).
    const ProgressBar bar(stderr, "big.bin", 4u << 20, 1u << 20);
    const std::string head = "big.bin [" + std::string(20, '#') + std::string(20, ' ') + "]  50%";
    // 1 MiB moved in 2 s: 512 KiB/s, 2 MiB left take 4 s.
    EXPECT_EQ(bar.Render(2u << 20, 2.0), head + "  2.0 MiB/4.0 MiB  512.0 KiB/s  0:04 left");
    // Nothing has moved beyond the first 1 MiB, so there is no rate and no time left to show.
    EXPECT_EQ(bar.Render(1u << 20, 0.5), "big.bin [" + std::string(10, '#') + std::string(30, ' ') +
                                             "]  25%  1.0 MiB/4.0 MiB  --/s  --:-- left");
    // 3 MiB moved in 3 s give 1 MiB/s, and at the full size "done" replaces the time left.
    EXPECT_EQ(bar.Render(4u << 20, 3.0), bar.Render(100) + "  4.0 MiB/4.0 MiB  1.0 MiB/s  done");
    const ProgressBar slow(stderr, "x", 100000, 0);
    // 1000 bytes in 10 s are 100 B/s; the remaining 99000 take 990 s, which is 16:30.
    EXPECT_EQ(slow.Render(1000, 10.0), slow.Render(1) + "  1000 B/97.7 KiB  100 B/s  16:30 left");
}

TEST(ProgressBar, ShowsAStreamsReportsWithTheBytesItKeeps) {
    // The test's name is part of the path, so that tests running side by side do not share a file.
    const std::string path = std::string("vxcam_progress_") +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                             ".tmp";
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fputs("0123456789", file);
        std::fclose(file);
    }
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    {
        // A resumed download: 10 bytes kept of 20, 5 written, whatever percentage comes.
        ProgressBar bar(out, "f", 20, 10);
        // The stream keeps the same 10 bytes that the bar was told are already there.
        zivodizu::FileStream stream(path, 10);
        ShowProgress(stream, &bar);
        StreamTable* t = stream.table();
        EXPECT_EQ(t->progressKind, kProgressPerChunk);
        // Starts at a value other than success, so the check for 0 below cannot pass unless a call
        // stores it.
        uint32_t error = 99;
        (void)t->open(t->context, kStreamModeWrite, &error);
        uint32_t length = 5;
        (void)t->write(t->context, "abcde", &length, &error);
        (void)t->progress(t->context, 0, &error);
        EXPECT_EQ(error, 0u);
        (void)t->close(t->context, &error);

        // Without a bar the stream must go back to asking for no progress reports.
        ShowProgress(stream, nullptr);
        EXPECT_EQ(t->progressKind, kProgressNone);
    }
    std::remove(path.c_str());
    std::rewind(out);
    std::string text;
    for (int c = std::fgetc(out); c != EOF; c = std::fgetc(out)) {
        text.push_back(static_cast<char>(c));
    }
    std::fclose(out);
    // Kept 10 and written 5 make 15 of 20, so 75 percent although the stream reported 0. The
    // search stops before the rate, which depends on how fast the test ran.
    EXPECT_NE(text.find("]  75%  15 B/20 B  "), std::string::npos) << text;
}

// Units step by 1024: plain bytes are shown whole, larger units with one decimal, as 1536 / 1024 =
// 1.5.
TEST(ProgressBar, CountsBytesInUnits) {
    EXPECT_EQ(ByteCount(0), "0 B");
    EXPECT_EQ(ByteCount(1023), "1023 B");
    EXPECT_EQ(ByteCount(1536), "1.5 KiB");
    EXPECT_EQ(ByteCount(3u << 20), "3.0 MiB");
    // The literal is 64 bits wide because 5 GiB does not fit in 32.
    EXPECT_EQ(ByteCount(5ull << 30), "5.0 GiB");
}

}  // namespace
}  // namespace vxcam
