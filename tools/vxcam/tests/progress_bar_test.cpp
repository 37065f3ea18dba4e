// The progress bar: its line, and that it draws only what changed.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "progress_bar.h"

namespace vxcam {
namespace {

TEST(ProgressBar, RendersLabelBarAndPercentage) {
    const ProgressBar bar(stderr, "photo.jpg");
    EXPECT_EQ(bar.Render(0), "photo.jpg [" + std::string(40, ' ') + "]   0%");
    EXPECT_EQ(bar.Render(45),
              "photo.jpg [" + std::string(18, '#') + std::string(22, ' ') + "]  45%");
    EXPECT_EQ(bar.Render(100), "photo.jpg [" + std::string(40, '#') + "] 100%");
    EXPECT_EQ(bar.Render(250), bar.Render(100));
}

TEST(ProgressBar, RedrawsOnlyOnChangeAndEndsTheLine) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    {
        ProgressBar bar(out, "x");
        bar.Update(10);
        bar.Update(10);
        bar.Update(200);
    }  // the destructor ends the line
    std::rewind(out);
    std::string text;
    for (int c = std::fgetc(out); c != EOF; c = std::fgetc(out)) {
        text.push_back(static_cast<char>(c));
    }
    std::fclose(out);
    const ProgressBar bar(nullptr, "x");
    EXPECT_EQ(text, "\r" + bar.Render(10) + "\r" + bar.Render(100) + "\n");
}

}  // namespace
}  // namespace vxcam
