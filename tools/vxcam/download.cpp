/*
 * Fetches camera objects over a session into local files or standard output. Download picks the
 * target's name and folder; Transfer then skips, refuses, resumes or starts anew, has kept bytes
 * compared with the camera's, and lets Fetch fill a stream whose progress callback draws the bars
 * and notices interrupts. Data goes to NAME.part, renamed only when complete, except that a
 * partial NAME without a .part is continued in place. A Downloader carries its object number,
 * counters and finished bytes from one object to the next, so its downloads must run one after
 * another.
 */
#include "download.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "file_names.h"
#include "interrupt.h"
#include "terminal.h"
#include "zivodizu/codes.h"
#include "zivodizu/datasets.h"
#include "zivodizu/streams.h"

namespace vxcam {
namespace {

namespace fs = std::filesystem;

// ObjectCompressedSize of an object of 4 GiB or more.
constexpr uint32_t kSizeTooLarge = 0xFFFFFFFFu;

// Words made only of the listed characters stay bare; others go between single quotes. A single
// quote cannot stand inside those, so it closes them, adds an escaped quote and opens them again:
// it's becomes 'it'\''s'. The empty word becomes '', without which the shell would drop the
// argument.
std::string Quote(const std::string& word) {
    const bool plain = !word.empty() && word.find_first_not_of(
                                            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                            "0123456789-_./=:%+,") == std::string::npos;
    if (plain) {
        return word;
    }
    std::string quoted = "'";
    for (const char c : word) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// Standard output as a download's stream: written in order, never sought.
class OutputStream final : public zivodizu::Stream {
  protected:
    uint32_t Open(uint32_t mode) override {
        position_ = 0;
        return mode == kStreamModeWrite ? 0 : zivodizu::kStreamErrorInvalidArgument;
    }
    // fwrite may leave bytes in stdio's buffer, so a full disk can first show in this flush.
    uint32_t Close() override { return std::fflush(stdout) == 0 ? 0 : zivodizu::kStreamErrorWrite; }
    uint32_t Read(void*, uint32_t& length) override {
        length = 0;
        return zivodizu::kStreamErrorRead;
    }
    // length goes in as the bytes offered and comes out as the bytes taken, also on failure: if
    // 600 of 1000 are written, it becomes 600 and the write error is returned.
    uint32_t Write(const void* buffer, uint32_t& length) override {
        const size_t done = length == 0 ? 0 : std::fwrite(buffer, 1, length, stdout);
        const uint32_t failed = done == length ? 0 : zivodizu::kStreamErrorWrite;
        length = static_cast<uint32_t>(done);
        position_ += length;
        return failed;
    }
    // Accepts only seeks that change nothing: after 600 bytes, offset 0 from the current position
    // or offset 600 from the beginning.
    uint32_t Seek(uint32_t origin, uint32_t offset) override {
        const bool stays = (origin == kStreamSeekCurrent && offset == 0) ||
                           (origin == kStreamSeekBegin && offset == position_);
        return stays ? 0 : zivodizu::kStreamErrorSeek;
    }
    uint32_t Tell(uint32_t& position) override {
        position = position_;
        return 0;
    }

  private:
    uint32_t position_ = 0;
};

// Downloads the object's bytes after the first keep into stream.
uint32_t Fetch(const CameraSession& session, const CameraObject& object, uint64_t keep,
               StreamTable* stream) {
    const uint32_t size = object.info.objectCompressedSize;
    // Needs keep to be no larger than size, which Transfer checks first; otherwise the cast could
    // lose bits or the subtraction wrap. With size 1000 and keep 300 it asks for 700 bytes from
    // offset 300.
    if (keep > 0) {
        return session.client()->VendorOp901BChunked(session.handle(), object.handle,
                                                     static_cast<uint32_t>(keep),
                                                     size - static_cast<uint32_t>(keep), stream);
    }
    return session.client()->GetObject(session.handle(), object.handle, size, stream,
                                       TRANSFER_CHUNKED);
}

std::string SystemMessage(int error) {
    return std::error_code(error, std::generic_category()).message();
}

// Whether the last bytes of file (keep in all) are the object's bytes there, read again from
// the camera. Returns an exit code; reports what differs.
int CheckOverlap(const CameraSession& session, const CameraObject& object, const std::string& file,
                 uint64_t keep) {
    // Only the tail of the kept bytes is compared: keep 100000 gives 65536 bytes from offset
    // 34464, keep 1000 gives all 1000 from offset 0. The window never exceeds keep, so keep -
    // window cannot wrap.
    const auto window = static_cast<uint32_t>(keep < kOverlapWindow ? keep : kOverlapWindow);
    std::vector<unsigned char> local(window);
    std::FILE* in = std::fopen(file.c_str(), "rb");
    const bool read = in != nullptr && SeekFile(in, keep - window) &&
                      std::fread(local.data(), 1, window, in) == window;
    // Saved before fclose, which may change errno.
    const int error = errno;
    if (in != nullptr) {
        std::fclose(in);
    }
    if (!read) {
        std::fprintf(stderr, "vxcam: cannot read %s: %s\n", file.c_str(),
                     SystemMessage(error).c_str());
        return kExitFailure;
    }
    std::vector<unsigned char> camera(window);
    zivodizu::MemoryStream stream(camera.data(), camera.size(), 0);
    const uint32_t result = session.client()->VendorOp901BChunked(
        session.handle(), object.handle, static_cast<uint32_t>(keep) - window, window,
        stream.table());
    if (result != VX_OK) {
        ReportFailure("cannot read " + object.path + " again to compare it with " + file, result);
        return kExitFailure;
    }
    // A short answer from the camera counts as a difference too, because the untouched zeros at
    // the end of the buffer could otherwise match zeros in the local file.
    if (stream.length() != window || camera != local) {
        std::fprintf(stderr,
                     "vxcam: %s is not the beginning of %s: its last %u bytes differ from the "
                     "camera's; not resumed (--overwrite downloads it again)\n",
                     file.c_str(), object.path.c_str(), static_cast<unsigned>(window));
        return kExitFailure;
    }
    return kExitSuccess;
}

// A lookup that fails counts as no file and leaves size as the caller set it. If only the size
// cannot be read, file_size returns the largest uintmax_t, which is replaced by 0.
bool Exists(const std::string& file, uintmax_t& size) {
    std::error_code failed;
    if (!fs::exists(file, failed)) {
        return false;
    }
    size = fs::file_size(file, failed);
    if (failed) {
        size = 0;
    }
    return true;
}

}  // namespace

std::vector<OptionSpec> WithNamingOptions(std::vector<OptionSpec> own) {
    own.push_back({"--new"});
    own.push_back({"--skip-existing"});
    own.push_back({"--overwrite"});
    own.push_back({"--filename", OptionSpec::Value::kRequired, "a PATTERN"});
    return own;
}

bool ReadNamingOptions(const CommandLine& line, DownloadSettings& settings) {
    const int chosen =
        int{line.Has("--new")} + int{line.Has("--skip-existing")} + int{line.Has("--overwrite")};
    if (chosen > 1) {
        (void)UsageError("choose one of --new, --skip-existing and --overwrite");
        return false;
    }
    settings.existing = line.Has("--new")             ? Existing::kNew
                        : line.Has("--skip-existing") ? Existing::kSkip
                        : line.Has("--overwrite")     ? Existing::kOverwrite
                                                      : Existing::kRefuse;
    settings.pattern = line.Value("--filename");
    if (line.Has("--filename")) {
        // Tries the pattern on a sample so that a bad one, such as %x or a/%f, is refused before
        // any download. Other objects can still fail: %C gives JPG here but nothing for a name
        // without an extension, so Download checks for an empty name again.
        ObjectInfo sample;
        sample.filename = "IMG0001.JPG";
        if (PatternName(settings.pattern, sample, 1).empty()) {
            (void)UsageError("--filename '" + settings.pattern +
                             "' makes no file name (%f %C %n %Y %m %d %H %M %S %% are known)");
            return false;
        }
    }
    return true;
}

std::string CommandText(const Arguments& words) {
    std::string text = "vxcam";
    for (const std::string& word : words) {
        text += ' ';
        text += Quote(word);
    }
    return text;
}

Downloader::Downloader(const CameraSession& session, DownloadSettings settings, size_t count,
                       uint64_t totalBytes)
    : session_(session),
      settings_(std::move(settings)),
      count_(count),
      total_(stderr, "total", totalBytes, 0) {
    // The terminal is asked only when progress is wanted and there are several objects. This reads
    // settings_ because the parameter has been moved from.
    cursor_ = settings_.progress && count_ > 1 && EnableCursorMovement(stderr);
}

Downloader::~Downloader() {
    // EndObject has left the cursor on the cleared line below the last bar, so the final total is
    // drawn there and stays.
    if (cursor_ && totalDone_ > 0) {
        total_.SetColumns(TerminalColumns(stderr));
        std::fprintf(stderr, "\r%s\033[K\n", total_.Line(totalDone_).c_str());
        std::fflush(stderr);
    }
}

void Downloader::Say(const std::string& line) const {
    if (!settings_.quiet) {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }
}

// Draws the bar, then the total on the next line, and moves back up so that the next call draws
// over both. totalDone_ leaves out the current object, hence the sum: 5000 done and bytes at 300
// show 5300. The width is read each time, as the terminal may have been resized.
void Downloader::DrawObject(ProgressBar& bar, uint64_t bytes) {
    if (!cursor_) {
        bar.Update(0, bytes);
        return;
    }
    const size_t columns = TerminalColumns(stderr);
    bar.SetColumns(columns);
    total_.SetColumns(columns);
    total_.SetLabel("total " + std::to_string(number_) + "/" + std::to_string(count_));
    std::fprintf(stderr, "\r%s\033[K\n%s\033[K\r\033[A", bar.Line(bytes).c_str(),
                 total_.Line(totalDone_ + bytes).c_str());
    std::fflush(stderr);
}

// Leaves the bar at the bytes reached and the cursor on the cleared line below. Must run before
// any message about the object, which would otherwise print over the bar.
void Downloader::EndObject(ProgressBar* bar, uint64_t bytes) {
    if (bar == nullptr) {
        return;
    }
    if (!cursor_) {
        bar->Finish();
        return;
    }
    std::fprintf(stderr, "\r%s\033[K\n\033[K", bar->Line(bytes).c_str());
    std::fflush(stderr);
}

// An interrupt ends the loop at once, while other errors let the remaining objects run.
// kExitFailure replaces an earlier kExitUsage but not the reverse, so one of each gives 1 in
// either order.
int Downloader::DownloadAll(const std::vector<Selected>& selected) {
    int status = kExitSuccess;
    for (const Selected& one : selected) {
        const int result = Download(one);
        if (result == kExitInterrupted) {
            return result;
        }
        if (status == kExitSuccess || result == kExitFailure) {
            status = result == kExitSuccess ? status : result;
        }
    }
    return status;
}

int Downloader::ToStandardOutput(const Selected& selected) {
    OutputStream stream;
    ProgressBar bar(stderr, selected.object.info.filename,
                    selected.object.info.objectCompressedSize, 0);
    stream.SetProgress([&](uint32_t, uint64_t bytes) -> uint32_t {
        if (Interrupted()) {
            return zivodizu::kStreamErrorCancelled;
        }
        if (settings_.progress) {
            bar.Update(0, bytes);
        }
        return 0;
    });
    // Has to come before the first byte: a text-mode stdout on Windows would turn each \n into
    // \r\n.
    MakeBinary(stdout);
    const uint32_t result = selected.object.info.objectCompressedSize == 0
                                ? VX_OK
                                : Fetch(session_, selected.object, 0, stream.table());
    bar.Finish();
    // Asked before result, because a cancelled transfer also ends with an error code and would be
    // reported as a failed download.
    if (Interrupted()) {
        std::fprintf(stderr, "vxcam: interrupted\n");
        return kExitInterrupted;
    }
    if (result != VX_OK) {
        ReportFailure("cannot download " + selected.object.path, result);
        return kExitFailure;
    }
    ++downloaded_;
    return kExitSuccess;
}

int Downloader::Download(const Selected& selected) {
    const CameraObject& object = selected.object;
    // Counted before any check, so %n follows the object's place among the calls: if the second of
    // three is skipped, the third is still number 3.
    ++number_;
    if (object.info.objectCompressedSize == kSizeTooLarge) {
        std::fprintf(stderr, "vxcam: %s is 4 GiB or larger, which a download cannot carry\n",
                     object.path.c_str());
        return kExitFailure;
    }
    if (settings_.file == "-") {
        return ToStandardOutput(selected);
    }
    std::string name = settings_.file;
    if (name.empty()) {
        name = settings_.pattern.empty() ? LocalName(object.info.filename)
                                         : PatternName(settings_.pattern, object.info, number_);
    }
    if (name.empty()) {
        return UsageError("the object's name '" + object.info.filename +
                          "' makes no file name here; give one with -o or --filename");
    }
    // With folder out, selected.folder DAY1 and name A.JPG the target is out/DAY1/A.JPG; a name
    // from -o is used as given.
    fs::path target = settings_.file.empty() ? fs::path(settings_.folder) / selected.folder / name
                                             : fs::path(name);
    const std::string file = target.string();
    // Only the folders that the command chose are made; -o FILE writes into a folder that is.
    if (const fs::path parent = target.parent_path(); settings_.file.empty() && !parent.empty()) {
        std::error_code failed;
        fs::create_directories(parent, failed);
        if (failed) {
            std::fprintf(stderr, "vxcam: cannot make the folder %s: %s\n", parent.string().c_str(),
                         failed.message().c_str());
            return kExitFailure;
        }
    }
    return Transfer(selected, file);
}

int Downloader::Transfer(const Selected& selected, const std::string& file) {
    const CameraObject& object = selected.object;
    const uint32_t size = object.info.objectCompressedSize;
    const std::string part = file + ".part";
    uintmax_t existing = 0;
    const bool exists = Exists(file, existing);
    uintmax_t partial = 0;
    const bool hasPart = Exists(part, partial);
    // Resuming continues NAME.part, or a partial NAME from elsewhere.
    const bool resume = settings_.resume && (hasPart || exists);
    const std::string into = resume && !hasPart ? file : part;
    uint64_t keep = resume ? (hasPart ? partial : existing) : 0;
    if (!resume && exists) {
        // Applies only without resuming. For an object of 1000 bytes, --new skips a file of 1000
        // and refuses one of 400, while --skip-existing skips either.
        const bool same = existing == size;
        if (settings_.existing == Existing::kSkip ||
            (settings_.existing == Existing::kNew && same)) {
            ++skipped_;
            totalDone_ += size;
            total_.AddStart(size);
            return kExitSuccess;
        }
        if (settings_.existing != Existing::kOverwrite) {
            std::fprintf(stderr,
                         "vxcam: %s exists%s; --overwrite replaces it, --skip-existing keeps it\n",
                         file.c_str(), same ? "" : " with another size");
            return kExitFailure;
        }
    }
    // Fetch subtracts keep from size in 32 bits, where 1000 - 1200 would wrap to a huge length.
    if (keep > size) {
        std::fprintf(stderr, "vxcam: %s holds %llu bytes, more than the %u of %s\n", into.c_str(),
                     static_cast<unsigned long long>(keep), static_cast<unsigned>(size),
                     object.path.c_str());
        return kExitFailure;
    }
    // Runs before the file is opened for writing, and also when all bytes are already there, so a
    // full-length .part is compared before it is renamed.
    if (keep > 0) {
        if (const int checked = CheckOverlap(session_, object, into, keep);
            checked != kExitSuccess) {
            return checked;
        }
    }
    // The file must open before the camera is asked, so that its error is the system's own.
    if (std::FILE* probe = std::fopen(into.c_str(), keep > 0 ? "r+b" : "wb")) {
        std::fclose(probe);
    } else {
        std::fprintf(stderr, "vxcam: cannot write %s: %s\n", into.c_str(),
                     SystemMessage(errno).c_str());
        return kExitFailure;
    }
    uint32_t result = VX_OK;
    const bool complete = keep == size;
    if (!complete && size > 0) {
        ProgressBar bar(stderr, object.info.filename, size, keep);
        zivodizu::FileStream stream(into, keep);
        // Starts at keep so that an interrupt before the first callback still reports the bytes
        // the file already had.
        uint64_t last = keep;
        stream.SetProgress([&](uint32_t, uint64_t bytes) -> uint32_t {
            if (Interrupted()) {
                return zivodizu::kStreamErrorCancelled;
            }
            last = bytes;
            if (settings_.progress) {
                DrawObject(bar, bytes);
            }
            return 0;
        });
        result = Fetch(session_, object, keep, stream.table());
        if (settings_.progress) {
            EndObject(&bar, last);
        }
        // The unfinished file is left where it is, here and on failure, which is what lets the
        // hinted command continue it.
        if (Interrupted()) {
            std::fprintf(stderr,
                         "vxcam: interrupted: %s keeps %llu of %u bytes; '%s' continues it\n",
                         into.c_str(), static_cast<unsigned long long>(last),
                         static_cast<unsigned>(size), settings_.again.c_str());
            return kExitInterrupted;
        }
        if (result != VX_OK) {
            ReportFailure("cannot download " + object.path + " into " + into, result);
            std::fprintf(stderr, "vxcam: '%s' continues it\n", settings_.again.c_str());
            return kExitFailure;
        }
    }
    // The rename replaces an existing NAME, so with --overwrite the old file stays until the new
    // one is whole.
    if (into != file) {
        std::error_code failed;
        fs::rename(into, file, failed);
        if (failed) {
            std::fprintf(stderr, "vxcam: cannot rename %s to %s: %s\n", into.c_str(), file.c_str(),
                         failed.message().c_str());
            return kExitFailure;
        }
    }
    totalDone_ += size;
    ++downloaded_;
    // An empty object is complete as well, since 0 equals 0; keep > 0 leaves that one to the
    // ordinary line below.
    if (complete && keep > 0) {
        Say(file + " is complete (" + std::to_string(size) + " bytes)");
        return kExitSuccess;
    }
    Say(object.path + " -> " + file + " (" + std::to_string(size) + " bytes" +
        (keep > 0 ? ", " + std::to_string(size - keep) + " fetched" : std::string()) + ")");
    return kExitSuccess;
}

}  // namespace vxcam
