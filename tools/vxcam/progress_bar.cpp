#include "progress_bar.h"

#include <utility>

namespace vxcam {

ProgressBar::ProgressBar(std::FILE* out, std::string label) : out_(out), label_(std::move(label)) {}

std::string ProgressBar::Render(uint32_t percentage) const {
    const uint32_t shown = percentage > 100 ? 100 : percentage;
    const uint32_t filled = shown * kWidth / 100;
    std::string line =
        label_ + " [" + std::string(filled, '#') + std::string(kWidth - filled, ' ') + "] ";
    const std::string number = std::to_string(shown);
    line += std::string(3 - number.size(), ' ') + number + "%";
    return line;
}

void ProgressBar::Update(uint32_t percentage) {
    const uint32_t shown = percentage > 100 ? 100 : percentage;
    if (drawn_ && shown == shown_) {
        return;
    }
    std::fprintf(out_, "\r%s", Render(shown).c_str());
    std::fflush(out_);
    drawn_ = true;
    shown_ = shown;
}

void ProgressBar::Finish() {
    if (drawn_) {
        std::fputc('\n', out_);
        std::fflush(out_);
        drawn_ = false;
    }
}

}  // namespace vxcam
