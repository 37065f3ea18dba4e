// A one-line progress bar on a terminal, fed with percentages (a stream table's progress entry).
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "zivodizu/streams.h"

namespace vxcam {

class ProgressBar {
  public:
    // Draws on out (normally stderr) with the label before the bar.
    ProgressBar(std::FILE* out, std::string label);
    // A bar for a transfer of totalBytes, of which startBytes were there before it began (a
    // resumed download): the line also shows the bytes done, the rate and the time left.
    ProgressBar(std::FILE* out, std::string label, uint64_t totalBytes, uint64_t startBytes);
    ~ProgressBar() { Finish(); }
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // Redraws the line when the percentage (cut to 100) changed.
    void Update(uint32_t percentage);
    // With the bytes done so far: a bar that knows its total takes the percentage from them.
    void Update(uint32_t percentage, uint64_t bytes);
    // Ends the line if anything was drawn.
    void Finish();

    // Fits the lines into columns from now on (0: the bar keeps its full width); Draw sets it
    // from the terminal before each line, so that the bar follows a resize.
    void SetColumns(size_t columns) { columns_ = columns; }
    void SetLabel(std::string label) { label_ = std::move(label); }
    // Counts bytes that were there before, or that need no transfer, as done without a rate.
    void AddStart(uint64_t bytes) { start_ += bytes; }
    // The line of a bar that knows its total for the bytes done now.
    [[nodiscard]] std::string Line(uint64_t bytes) const;

    // The line for a percentage: "label [#########           ]  45%"; with columns set, the bar
    // (at most kWidth wide, at least kMinimumWidth) and then the label shrink to fit.
    [[nodiscard]] std::string Render(uint32_t percentage) const;
    // The line of a bar that knows its total, bytes done after the given seconds:
    // "label [#########           ]  45%  1.2 MiB/2.6 MiB  3.4 MiB/s  0:01 left" ("done" in
    // place of the time left once all bytes are there).
    [[nodiscard]] std::string Render(uint64_t bytes, double seconds) const;

    static constexpr uint32_t kWidth = 40;
    static constexpr uint32_t kMinimumWidth = 10;

  private:
    void Draw(const std::string& line);
    // The line of a percentage with what follows it, fitted to the columns.
    [[nodiscard]] std::string Fit(uint32_t percentage, const std::string& tail) const;

    std::FILE* out_;
    std::string label_;
    uint64_t total_ = 0;
    uint64_t start_ = 0;
    std::chrono::steady_clock::time_point began_ = std::chrono::steady_clock::now();
    bool drawn_ = false;
    std::string shown_;
    uint64_t bytes_ = 0;  // the bytes of the last line drawn
    size_t columns_ = 0;
};

// Sends the stream's progress reports, one per chunk, to bar; a null bar turns them off.
void ShowProgress(zivodizu::Stream& stream, ProgressBar* bar);

// A byte count as people read it: "512 B", "1.5 KiB", "2.0 MiB", "3.1 GiB".
[[nodiscard]] std::string ByteCount(uint64_t bytes);

}  // namespace vxcam
