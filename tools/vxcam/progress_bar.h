// A one-line progress bar on a terminal, fed with percentages (a stream table's progress entry).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace vxcam {

class ProgressBar {
  public:
    // Draws on out (normally stderr) with the label before the bar.
    ProgressBar(std::FILE* out, std::string label);
    ~ProgressBar() { Finish(); }
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // Redraws the line when the percentage (cut to 100) changed.
    void Update(uint32_t percentage);
    // Ends the line if anything was drawn.
    void Finish();

    // The line for a percentage: "label [#########           ]  45%".
    [[nodiscard]] std::string Render(uint32_t percentage) const;

    static constexpr uint32_t kWidth = 40;

  private:
    std::FILE* out_;
    std::string label_;
    bool drawn_ = false;
    uint32_t shown_ = 0;
};

}  // namespace vxcam
