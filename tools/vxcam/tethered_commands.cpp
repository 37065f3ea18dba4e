// capture and watch: pictures taken and objects announced, downloaded as they come.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

#include "camera_commands.h"
#include "camera_session.h"
#include "command_line.h"
#include "download.h"
#include "event_text.h"
#include "interrupt.h"
#include "zivodizu/codes.h"
#include "zivodizu/names.h"

namespace vxcam {
namespace {

using Value = OptionSpec::Value;

// This and the next code are compared with the low 16 bits of an event's code.
constexpr uint32_t kObjectAdded = 0x4002;
constexpr uint32_t kCaptureComplete = 0x400D;
// How long a capture may take to announce its first object.
constexpr auto kCaptureWait = std::chrono::seconds(10);
// How long a capture that announced an object may take to announce the rest of what it made.
constexpr auto kCompleteWait = std::chrono::seconds(2);
// The longest that a waiting loop sleeps before it looks again at interrupts, the deadline and the
// count.
constexpr auto kStopPoll = std::chrono::milliseconds(50);

// The events of a session, as they arrive on the library's event thread: printed when asked,
// counted, and the handles that ObjectAdded announces queued for the command's own thread.
class SessionEvents {
  public:
    explicit SessionEvents(bool print) : print_(print) {}

    // The session calls this with the context given to Open, which is the address of the
    // SessionEvents. That object must therefore outlive the session, and the commands declare it
    // first so that it is destroyed last.
    static uint32_t ZV_CDECL OnEvent(uint32_t code, const void* data, uint32_t length,
                                     uintptr_t context) {
        auto& self = *reinterpret_cast<SessionEvents*>(context);
        if (self.print_) {
            // Printed before the lock is taken, so that slow output does not hold up the command's
            // thread.
            const std::string line =
                EventLine(code, static_cast<const unsigned char*>(data), length);
            std::fprintf(stdout, "%s\n", line.c_str());
            std::fflush(stdout);
        }
        const std::lock_guard lock(self.mutex_);
        ++self.count_;
        // An announcement too short to hold a handle is still counted, but queues nothing.
        if ((code & 0xFFFF) == kObjectAdded && length >= 4) {
            uint32_t handle = 0;
            // Copied byte by byte because data need not be aligned for a 32-bit read.
            std::memcpy(&handle, data, 4);
            self.added_.push_back(handle);
        } else if ((code & 0xFFFF) == kCaptureComplete) {
            // Stays set for the life of the object, so one SessionEvents serves one capture.
            self.complete_ = true;
        }
        // The waiting methods share this condition variable, each with its own condition, so all
        // are woken to check theirs.
        self.arrived_.notify_all();
        return VX_OK;
    }

    // The next handle announced, or 0 when none arrives in time.
    [[nodiscard]] uint32_t NextAdded(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        // The condition is checked before sleeping, so a handle queued earlier is returned at
        // once, even with a timeout of 0.
        if (!arrived_.wait_for(lock, timeout, [this] { return !added_.empty(); })) {
            return 0;
        }
        const uint32_t handle = added_.front();
        added_.pop_front();
        return handle;
    }

    // Waits until the capture completes; true when it did in time.
    [[nodiscard]] bool WaitComplete(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, timeout, [this] { return complete_; });
    }

    [[nodiscard]] uint64_t count() {
        const std::lock_guard lock(mutex_);
        return count_;
    }

    // Waits for the next event (or the timeout).
    void Wait(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        // Read under the lock that the wait then releases, so an event cannot slip in between the
        // two unnoticed.
        const uint64_t seen = count_;
        arrived_.wait_for(lock, timeout, [this, seen] { return count_ != seen; });
    }

  private:
    const bool print_;
    // Guards added_, count_ and complete_, which the event thread writes and the command's thread
    // reads.
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<uint32_t> added_;
    uint64_t count_ = 0;
    bool complete_ = false;
};

// Downloads the object of handle; with remove, deletes it from the camera afterwards.
int DownloadAdded(const CameraSession& session, Downloader& downloader, uint32_t handle,
                  bool remove, const Options& options) {
    // The command a user can type to go on with this one object. It names the object by handle and
    // is built anew for each, since the original command would take a new picture or wait for new
    // events.
    Arguments again{"get", std::to_string(handle), "--resume"};
    if (!options.camera.empty()) {
        // The camera goes in front of "get", where the options for the program as a whole stand.
        again.insert(again.begin(), {"--camera", options.camera});
    }
    if (!downloader.folder().empty()) {
        again.insert(again.end(), {"-d", downloader.folder()});
    }
    downloader.SetAgain(CommandText(again));
    Selected selected;
    // Whatever the reason that the lookup fails, the caller gets the plain failure status.
    if (const int found = FindObject(session, std::to_string(handle), selected.object);
        found != kExitSuccess) {
        return kExitFailure;
    }
    const int status = downloader.Download(selected);
    // The deletion below is reached only when Download reports success, so an interrupted or
    // failed download leaves the object on the camera.
    if (status != kExitSuccess || !remove) {
        return status;
    }
    if (const uint32_t result = session.client()->DeleteObject(session.handle(), handle, 0);
        result != VX_OK) {
        ReportFailure("cannot delete " + selected.object.path, result);
        return kExitFailure;
    }
    Say(options, "deleted %s\n", selected.object.path.c_str());
    return kExitSuccess;
}

// Fills in just what comes from the general options; the commands add the folder and the naming
// options themselves.
DownloadSettings Settings(const Options& options) {
    DownloadSettings settings;
    settings.progress = WantsProgress(options);
    settings.quiet = options.quiet;
    return settings;
}

}  // namespace

// Takes one picture, then works in two stages: it collects the handles of all objects the capture
// announces, and only afterwards lists or downloads them. The command line is checked in full
// before the camera is opened, so a usage error takes no picture.
int RunCapture(const Options& options, const Arguments& arguments) {
    CommandLine line;
    if (!ParseCommandLine(
            arguments,
            WithNamingOptions(
                {{"--download"}, {"--keep"}, {"--delete"}, {"-d", Value::kRequired, "a folder"}}),
            line)) {
        return kExitUsage;
    }
    if (!line.words.empty()) {
        return UsageError("capture takes no arguments");
    }
    const bool download = line.Has("--download");
    // Without --download, any option that was parsed is one that depends on it.
    if (!download && (line.options.size() > 0)) {
        return UsageError("--keep, --delete, -d and the naming options go with --download");
    }
    // Keeping is what happens anyway, so --keep merely spells out the default; together with
    // --delete it would contradict.
    if (line.Has("--keep") && line.Has("--delete")) {
        return UsageError("choose one of --keep and --delete");
    }
    DownloadSettings settings = Settings(options);
    if (!ReadNamingOptions(line, settings)) {
        return kExitUsage;
    }
    settings.folder = line.Value("-d");
    // Prints nothing, since the command shows the objects themselves instead of the events.
    SessionEvents events(false);
    CameraSession session;
    if (const int opened = session.Open(options.camera, &SessionEvents::OnEvent,
                                        reinterpret_cast<uintptr_t>(&events));
        opened != kExitSuccess) {
        return opened;
    }
    if (const uint32_t result = session.client()->InitiateCapture(session.handle(), 0, 0);
        result != VX_OK) {
        ReportFailure("the capture failed", result);
        return kExitFailure;
    }
    // The wait can start after the capture is initiated without missing anything, because the
    // events queue up from the moment the session opens.
    uint32_t handle = events.NextAdded(kCaptureWait);
    if (handle == 0) {
        std::fprintf(stderr, "vxcam: the camera announced no new object within %lld s\n",
                     static_cast<long long>(kCaptureWait.count()));
        return kExitFailure;
    }
    // A capture may make several objects (a raw file and a JPEG): all that it announces before
    // it completes.
    std::vector<uint32_t> handles{handle};
    // Reaching the timeout is no error; it only changes how the remaining handles are collected.
    const bool complete = events.WaitComplete(kCompleteWait);
    // After completion everything is already queued, so a timeout of 0 just empties the queue.
    // Otherwise each further handle gets 50 ms to arrive, and the first gap longer than that ends
    // the list.
    while ((handle = events.NextAdded(complete ? std::chrono::milliseconds(0) : kStopPoll)) != 0) {
        handles.push_back(handle);
    }
    if (!download) {
        PrintObjectHeader();
        for (const uint32_t added : handles) {
            CameraObject object;
            if (FindObject(session, std::to_string(added), object) != kExitSuccess) {
                return kExitFailure;
            }
            PrintObject(object);
        }
        return kExitSuccess;
    }
    CatchInterrupts();
    Downloader downloader(session, settings, handles.size(), 0);
    int status = kExitSuccess;
    for (const uint32_t added : handles) {
        const int one = DownloadAdded(session, downloader, added, line.Has("--delete"), options);
        // An interrupt ends the whole command, while another failure lets the remaining objects be
        // tried.
        if (one == kExitInterrupted) {
            return one;
        }
        // A later success does not hide an earlier failure: success, failure, success ends as
        // failure.
        status = one == kExitSuccess ? status : one;
    }
    return status;
}

// Runs until an interrupt, the time limit or the count ends it. Without --download the event
// thread does the printing and this loop only waits; with it, the loop takes handles from the
// queue and downloads them one at a time.
int RunWatch(const Options& options, const Arguments& arguments) {
    CommandLine line;
    if (!ParseCommandLine(arguments,
                          WithNamingOptions({{"--download", Value::kOptional},
                                             {"--count", Value::kRequired, "a number"},
                                             {"--timeout", Value::kRequired, "seconds"}}),
                          line)) {
        return kExitUsage;
    }
    if (line.words.size() > 1) {
        return UsageError("watch takes at most one camera");
    }
    uint32_t count = 0;
    // 0 means no limit further down, so an explicit 0 is refused instead of being taken for that.
    // The same goes for --timeout.
    if (line.Has("--count") && (!ParseNumber(line.Value("--count"), count) || count == 0)) {
        return UsageError("--count takes a number of at least 1, not '" + line.Value("--count") +
                          "'");
    }
    uint32_t timeout = 0;
    if (line.Has("--timeout") && (!ParseNumber(line.Value("--timeout"), timeout) || timeout == 0)) {
        return UsageError("--timeout takes seconds, at least 1, not '" + line.Value("--timeout") +
                          "'");
    }
    const bool download = line.Has("--download");
    DownloadSettings settings = Settings(options);
    if (!ReadNamingOptions(line, settings)) {
        return kExitUsage;
    }
    settings.folder = line.Value("--download");
    // A camera named after the command wins over the general option.
    const std::string camera = !line.words.empty() ? line.words.front() : options.camera;

    CatchInterrupts();
    SessionEvents events(!options.quiet);
    CameraSession session;
    if (const int opened =
            session.Open(camera, &SessionEvents::OnEvent, reinterpret_cast<uintptr_t>(&events));
        opened != kExitSuccess) {
        return opened;
    }
    if (!options.quiet) {
        // Goes to standard error, so that standard output holds the event lines alone.
        std::fprintf(stderr, "vxcam: watching %s%s; interrupt to stop\n", session.model().c_str(),
                     download ? ", downloading what it adds" : "");
    }
    Downloader downloader(session, settings, 1, 0);
    // Measured from after the session has opened, on a clock that changes to the system time do
    // not affect.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout);
    int status = kExitSuccess;
    uint64_t handled = 0;
    while (!Interrupted()) {
        // Looked at between downloads, so one that is under way when the time runs out is still
        // finished.
        if (timeout > 0 && std::chrono::steady_clock::now() >= deadline) {
            break;
        }
        // What --count counts depends on the mode: with --download the objects handled, failed
        // ones included, otherwise events of every kind.
        if (count > 0 && (download ? handled : events.count()) >= count) {
            break;
        }
        if (!download) {
            events.Wait(kStopPoll);
            continue;
        }
        const uint32_t handle = events.NextAdded(kStopPoll);
        if (handle == 0) {
            continue;
        }
        // The fixed false means that watching never deletes from the camera.
        const int one = DownloadAdded(session, downloader, handle, false, options);
        ++handled;
        if (one == kExitInterrupted) {
            return one;
        }
        status = one == kExitSuccess ? status : one;
    }
    // Closed explicitly so that a failure to close can be reported and change the exit status.
    if (const uint32_t closed = session.Close(); closed != VX_OK) {
        ReportFailure("cannot close the session", closed);
        return kExitFailure;
    }
    return status;
}

}  // namespace vxcam
