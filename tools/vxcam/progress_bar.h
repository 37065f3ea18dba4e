// A one-line progress bar on a terminal, fed with percentages (a stream table's progress entry).
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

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

    // The line for a percentage: "label [#########           ]  45%".
    [[nodiscard]] std::string Render(uint32_t percentage) const;
    // The line of a bar that knows its total, bytes done after the given seconds:
    // "label [#########           ]  45%  1.2 MiB/2.6 MiB  3.4 MiB/s  0:01 left" ("done" in
    // place of the time left once all bytes are there).
    [[nodiscard]] std::string Render(uint64_t bytes, double seconds) const;

    static constexpr uint32_t kWidth = 40;

  private:
    void Draw(const std::string& line);

    std::FILE* out_;
    std::string label_;
    uint64_t total_ = 0;
    uint64_t start_ = 0;
    std::chrono::steady_clock::time_point began_ = std::chrono::steady_clock::now();
    bool drawn_ = false;
    std::string shown_;
    uint64_t bytes_ = 0;  // the bytes of the last line drawn
};

// Sends the stream's progress reports, one per chunk, to bar; a null bar turns them off.
void ShowProgress(zivodizu::Stream& stream, ProgressBar* bar);

// A byte count as people read it: "512 B", "1.5 KiB", "2.0 MiB", "3.1 GiB".
[[nodiscard]] std::string ByteCount(uint64_t bytes);

}  // namespace vxcam
