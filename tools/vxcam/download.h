// Downloads of camera objects into local files, shared by get, capture and watch: naming, what
// happens to an existing file, NAME.part renamed when complete, resuming after a check of the
// overlap, interrupts, and the progress display.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "camera_session.h"
#include "command_line.h"
#include "progress_bar.h"
#include "selection.h"

namespace vxcam {

// What happens when the file a download names exists already.
enum class Existing {
    kRefuse,     // the download fails: nothing is overwritten silently
    kSkip,       // --skip-existing
    kOverwrite,  // --overwrite
    kNew,        // --new: skipped when it has the object's size, else refused
};

struct DownloadSettings {
    std::string folder;   // the target folder; empty: the current one
    std::string file;     // -o FILE: the name for the single object; "-" standard output
    std::string pattern;  // --filename PATTERN
    Existing existing = Existing::kRefuse;
    bool resume = false;  // --resume: continue NAME.part (or a partial NAME)
    bool progress = false;
    bool quiet = false;
    std::string again;  // the command line that continues an interrupted download
};

// The options of get, capture --download and watch --download that choose names and what
// happens to existing files, after the command's own.
[[nodiscard]] std::vector<OptionSpec> WithNamingOptions(std::vector<OptionSpec> own);

// Fills settings from those options; false after reporting a wrong combination.
[[nodiscard]] bool ReadNamingOptions(const CommandLine& line, DownloadSettings& settings);

// The command line that ran vxcam, quoted for a shell, with extra words added.
[[nodiscard]] std::string CommandText(const Arguments& words);

// The most bytes the overlap check reads again from the camera before a resumed download.
inline constexpr uint32_t kOverlapWindow = 64 * 1024;

class Downloader {
  public:
    // A display for count objects of totalBytes in all (a total line below each object's bar
    // when there are several).
    Downloader(const CameraSession& session, DownloadSettings settings, size_t count,
               uint64_t totalBytes);
    ~Downloader();
    Downloader(const Downloader&) = delete;
    Downloader& operator=(const Downloader&) = delete;

    // Downloads one object. Returns an exit code: kExitSuccess (also when it is skipped),
    // kExitFailure, kExitUsage for a name that the pattern cannot make, kExitInterrupted.
    [[nodiscard]] int Download(const Selected& selected);

    // Downloads each; stops at an interrupt. The exit code: the worst of all.
    [[nodiscard]] int DownloadAll(const std::vector<Selected>& selected);

    // The command that an interrupted download's hint shows.
    void SetAgain(std::string again) { settings_.again = std::move(again); }
    [[nodiscard]] const std::string& folder() const { return settings_.folder; }
    [[nodiscard]] size_t downloaded() const { return downloaded_; }
    [[nodiscard]] size_t skipped() const { return skipped_; }

  private:
    [[nodiscard]] int Transfer(const Selected& selected, const std::string& target);
    [[nodiscard]] int ToStandardOutput(const Selected& selected);
    void Say(const std::string& line) const;
    void DrawObject(ProgressBar& bar, uint64_t bytes);
    void EndObject(ProgressBar* bar, uint64_t bytes);

    const CameraSession& session_;
    DownloadSettings settings_;
    size_t count_;
    uint32_t number_ = 0;
    size_t downloaded_ = 0;
    size_t skipped_ = 0;
    bool cursor_ = false;  // the display moves the cursor: several objects on a terminal
    ProgressBar total_;
    uint64_t totalDone_ = 0;
};

}  // namespace vxcam
