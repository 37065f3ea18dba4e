/*
 * Turns percentages or byte counts into one terminal line that is rewritten in place. Update
 * builds the text with one of the two Render overloads and passes it to Draw, which prints only
 * when the text differs from what is on screen; Finish then ends the line. The callback that
 * ShowProgress installs holds the bare bar pointer, so the bar must outlive the stream's reports,
 * or a call with a null bar must come first.
 */
#include "progress_bar.h"

#include <iterator>
#include <utility>

namespace vxcam {
namespace {

// Minutes are not folded into hours: 75 seconds give "1:15" and 3700 give "61:40".
std::string Minutes(uint64_t seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                  static_cast<unsigned long long>(seconds % 60));
    return text;
}

}  // namespace

void ShowProgress(zivodizu::Stream& stream, ProgressBar* bar) {
    if (bar == nullptr) {
        stream.SetProgress(nullptr);
        return;
    }
    stream.SetProgress([bar](uint32_t percentage, uint64_t bytes) {
        bar->Update(percentage, bytes);
        return uint32_t{0};
    });
}

std::string ByteCount(uint64_t bytes) {
    static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
    if (bytes < 1024) {
        return std::to_string(bytes) + " B";
    }
    // The first division happens before the loop, so index 0 already means KiB. 5242880 bytes
    // become 5120, then 5.0 MiB; anything beyond the last unit stays in TiB.
    double value = static_cast<double>(bytes) / 1024;
    size_t unit = 0;
    while (value >= 1024 && unit + 1 < std::size(kUnits)) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    return text;
}

ProgressBar::ProgressBar(std::FILE* out, std::string label) : out_(out), label_(std::move(label)) {}

ProgressBar::ProgressBar(std::FILE* out, std::string label, uint64_t totalBytes,
                         uint64_t startBytes)
    : out_(out), label_(std::move(label)), total_(totalBytes), start_(startBytes) {}

std::string ProgressBar::Render(uint32_t percentage) const {
    const uint32_t shown = percentage > 100 ? 100 : percentage;
    // Rounds down, so the bar is full only at 100: 45 gives 18 marks and 99 gives 39.
    const uint32_t filled = shown * kWidth / 100;
    std::string line =
        label_ + " [" + std::string(filled, '#') + std::string(kWidth - filled, ' ') + "] ";
    const std::string number = std::to_string(shown);
    // The cut to 100 leaves at most three digits, so this subtraction cannot wrap.
    line += std::string(3 - number.size(), ' ') + number + "%";
    return line;
}

std::string ProgressBar::Render(uint64_t bytes, double seconds) const {
    const uint64_t done = bytes > total_ ? total_ : bytes;
    const auto percentage = static_cast<uint32_t>(total_ == 0 ? 100 : done * 100 / total_);
    std::string line = Render(percentage) + "  " + ByteCount(done) + "/" + ByteCount(total_);
    // Bytes present at the start don't count towards the rate. With total 1000, start 400 and 600
    // done after 2 seconds, 200 moved at 100 B/s, which leaves "0:04".
    const uint64_t moved = done > start_ ? done - start_ : 0;
    // Keeps the rate above zero for the division that gives the time left.
    if (seconds <= 0 || moved == 0) {
        return line + "  --/s  --:-- left";
    }
    const double rate = static_cast<double>(moved) / seconds;
    if (done == total_) {
        return line + "  " + ByteCount(static_cast<uint64_t>(rate)) + "/s  done";
    }
    const auto left = static_cast<uint64_t>(static_cast<double>(total_ - done) / rate + 0.5);
    return line + "  " + ByteCount(static_cast<uint64_t>(rate)) + "/s  " + Minutes(left) + " left";
}

void ProgressBar::Draw(const std::string& line) {
    if (drawn_ && line == shown_) {
        return;
    }
    // Blanks clear what a longer line before left behind.
    const size_t pad = shown_.size() > line.size() ? shown_.size() - line.size() : 0;
    std::fprintf(out_, "\r%s%s", line.c_str(), std::string(pad, ' ').c_str());
    std::fflush(out_);
    drawn_ = true;
    shown_ = line;
}

void ProgressBar::Update(uint32_t percentage) {
    Draw(Render(percentage));
}

void ProgressBar::Update(uint32_t percentage, uint64_t bytes) {
    if (total_ == 0) {
        Update(percentage);
        return;
    }
    // The same bytes again (the final report after the last chunk's) change nothing.
    if (drawn_ && bytes == bytes_) {
        return;
    }
    bytes_ = bytes;
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - began_;
    Draw(Render(bytes, elapsed.count()));
}

void ProgressBar::Finish() {
    if (drawn_) {
        std::fputc('\n', out_);
        std::fflush(out_);
        // Makes a second Finish, such as the destructor's, do nothing, and lets a later Update
        // draw even an unchanged line.
        drawn_ = false;
    }
}

}  // namespace vxcam
