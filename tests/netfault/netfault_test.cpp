// The library in network mode over a link that misbehaves: the camera server and the caller in
// two network namespaces of their own (lab.h), with the link between them delayed, lossy,
// partitioned for a while, partitioned for longer than the library's time-out, or gone for good.
//
// The caller is netfault_caller (a program over the public interface) or vxcam. The cases that
// outlast the time-out shorten the library's default time-out with ZIVODIZU_DEFAULT_TIMEOUT_MS;
// NETFAULT_TIMEOUT_MS sets the value they use (the library's own 60000 runs them at full length,
// as scripts/netfault.sh --full-timeout does).
//
// Root only (the tests build namespaces); elsewhere they are skipped with the reason.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "lab.h"

namespace zv::test {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kLibraryDefaultTimeoutMs = 60000;
// The library's time-out in the cases that outlast it.
const uint32_t kTimeoutMs = [] {
    const char* text = std::getenv("NETFAULT_TIMEOUT_MS");
    return text != nullptr ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : 4000u;
}();
// What a call may take beyond the time-outs that its exchanges are allowed: the bound is generous,
// the point is that nothing waits for ever.
constexpr uint32_t kSlackMs = 5000;
// The close of a session waits this long for its listener.
constexpr uint32_t kListenerWaitMs = 1000;
// How long a call over a working (if slow) link may take.
constexpr uint32_t kWorkingMs = 120000;
// The results of the library that these tests expect.
constexpr uint64_t kOk = 0;
constexpr uint64_t kCommunication = 2;
constexpr uint64_t kTimedOut = 129;

constexpr uint32_t kFileSize = 8u << 20;
constexpr uint32_t kFileHandle = 1;  // the storage's only object
constexpr uint64_t kPartitionAfter = 2u << 20;
constexpr const char* kEventLine = "event 0x00004006 2ED00000";

// The server's configuration: one camera whose storage holds the file, and optionally a scripted
// event that every session receives the given number of times.
std::string ServerConfig(const Lab& lab, uint32_t events) {
    std::string config =
        "[server]\nidle-exit-ms = 0\n\n[camera]\nmodel = VX-100\n"
        "port = usb\\VX100-0001\nstorage = " +
        lab.StorageFolder() + "\n";
    if (events > 0) {
        config +=
            "\n[event]\ncode = 0x4006\ndata = 2E D0 00 00\nrepeat = " + std::to_string(events) +
            "\n";
    }
    return config;
}

// The bytes of the file the camera serves (the same in every run).
const std::vector<char>& FileBytes() {
    static const std::vector<char> bytes = [] {
        std::vector<char> made(kFileSize);
        std::mt19937 random(20);
        for (char& byte : made) {
            byte = static_cast<char>(random());
        }
        return made;
    }();
    return bytes;
}

std::vector<char> ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(file), {});
}

// The environment that gives the library the time-out of these cases.
std::vector<std::string> ShortTimeout() {
    if (kTimeoutMs == kLibraryDefaultTimeoutMs) {
        return {};
    }
    return {"ZIVODIZU_DEFAULT_TIMEOUT_MS=" + std::to_string(kTimeoutMs)};
}

// Prints a measured figure beside the test's output (unless the test failed).
void Figure(const std::string& text) {
    if (::testing::Test::HasFailure()) {
        return;
    }
    std::printf("[  FIGURE  ] %s\n", text.c_str());
    std::fflush(stdout);
}

// The threads of a process as gdb sees them, for the report of a call that did not return.
std::string Backtrace(pid_t pid) {
    std::string output;
    static_cast<void>(
        RunProgram({"gdb", "-p", std::to_string(pid), "-batch", "-ex", "thread apply all bt"}, "",
                   60000, output));
    return output.empty() ? "(no backtrace: gdb did not run)" : output;
}

// One answer of the caller: the numbers after its command word (the result first, the
// milliseconds last).
struct Answer {
    std::vector<uint64_t> numbers;

    [[nodiscard]] uint64_t result() const { return numbers.empty() ? ~0ull : numbers.front(); }
    [[nodiscard]] uint64_t at(size_t i) const { return i < numbers.size() ? numbers[i] : ~0ull; }
    [[nodiscard]] uint64_t ms() const { return numbers.empty() ? ~0ull : numbers.back(); }
};

// netfault_caller in the caller's namespace, and what it has said so far.
class Caller {
  public:
    [[nodiscard]] bool Start(const Lab& lab, const std::vector<std::string>& environment,
                             std::string& error) {
        return lab.StartCallerProgram(child_, "netfault_caller", {}, environment, error);
    }

    void Send(const std::string& command) { child_.Write(command + "\n"); }

    // The answer to the command sent last with that word. When none comes in time the test fails
    // with the caller's threads as gdb shows them, and the caller is killed.
    Answer Await(const std::string& word, uint32_t timeoutMs) {
        const int64_t deadline = NowMs() + timeoutMs;
        while (true) {
            for (auto at = answers_.begin(); at != answers_.end(); ++at) {
                if (at->first == word) {
                    Answer answer = at->second;
                    answers_.erase(at);
                    return answer;
                }
            }
            if (ended_) {
                ADD_FAILURE() << "no answer to '" << word << "': the caller has ended";
                return {};
            }
            const bool took = Take(deadline);
            if (!took && child_.OutputEnded()) {
                ADD_FAILURE() << "the caller ended without answering '" << word << "' (exit status "
                              << child_.Wait(kWorkingMs).value_or(-1) << ")";
                ended_ = true;
                return {};
            }
            if (!took) {
                ADD_FAILURE() << "no answer to '" << word << "' within " << timeoutMs
                              << " ms; the caller's threads:\n"
                              << Backtrace(child_.pid());
                child_.Kill();
                ended_ = true;
                return {};
            }
        }
    }

    Answer Call(const std::string& command, uint32_t timeoutMs) {
        Send(command);
        return Await(command.substr(0, command.find(' ')), timeoutMs);
    }

    // Reads the caller's lines until a download has written at least bytes.
    [[nodiscard]] bool AwaitWritten(uint64_t bytes, uint32_t timeoutMs) {
        const int64_t deadline = NowMs() + timeoutMs;
        while (written_ < bytes) {
            if (!Take(deadline)) {
                return false;
            }
        }
        return true;
    }

    // Reads the caller's lines until at least count events have arrived.
    [[nodiscard]] bool AwaitEvents(size_t count, uint32_t timeoutMs) {
        const int64_t deadline = NowMs() + timeoutMs;
        while (events_.size() < count) {
            if (!Take(deadline)) {
                return false;
            }
        }
        return true;
    }

    [[nodiscard]] const std::vector<std::string>& events() const { return events_; }
    void ForgetEvents() { events_.clear(); }

    // Ends the caller's input: it frees the client object and ends.
    Answer End(uint32_t timeoutMs) {
        child_.CloseInput();
        Answer answer = Await("end", timeoutMs);
        EXPECT_EQ(0, child_.Wait(timeoutMs).value_or(-1));
        return answer;
    }

  private:
    // Reads one line before the deadline and files it; false when none came.
    bool Take(int64_t deadline) {
        const std::optional<std::string> line = child_.ReadLine(TimeLeft(deadline));
        if (!line) {
            return false;
        }
        std::istringstream words(*line);
        std::string word;
        words >> word;
        if (word == "event") {
            events_.push_back(*line);
            return true;
        }
        Answer answer;
        uint64_t number = 0;
        while (words >> number) {
            answer.numbers.push_back(number);
        }
        if (word == "chunk") {
            written_ = answer.result();
        } else {
            answers_.emplace_back(word, answer);
        }
        return true;
    }

    ChildProcess child_;
    std::deque<std::pair<std::string, Answer>> answers_;
    std::vector<std::string> events_;
    uint64_t written_ = 0;
    bool ended_ = false;  // killed after a call that did not return
};

class NetworkFaultTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string unavailable = Lab::Unavailable();
        if (!unavailable.empty()) {
            GTEST_SKIP() << unavailable;
        }
    }

    // Builds the lab with this link and a server whose sessions get events scripted events, and
    // puts the file into the camera's storage.
    void StartLab(const LinkShape& shape, uint32_t events = 0) {
        std::ofstream(lab_.StorageFolder() + "/big.bin", std::ios::binary)
            .write(FileBytes().data(), static_cast<std::streamsize>(FileBytes().size()));
        std::string error;
        ASSERT_TRUE(lab_.Start(shape, ServerConfig(lab_, events), error)) << error;
    }

    void StartCaller(Caller& caller, const std::vector<std::string>& environment) {
        std::string error;
        ASSERT_TRUE(caller.Start(lab_, environment, error)) << error;
    }

    void Partition() {
        std::string error;
        ASSERT_TRUE(lab_.Partition(error)) << error;
    }

    void Heal() {
        std::string error;
        ASSERT_TRUE(lab_.Heal(error)) << error;
    }

    // The caller enumerates (one camera) and opens a session on the camera.
    static void OpenSession(Caller& caller) {
        const Answer enumerated = caller.Call("enumerate", kWorkingMs);
        ASSERT_EQ(kOk, enumerated.result());
        ASSERT_EQ(1u, enumerated.at(1));
        ASSERT_EQ(kOk, caller.Call("open", kWorkingMs).result());
    }

    // The descriptors and threads of the caller once it has enumerated, opened a session and
    // closed it again (a first thread may leave a helper of the runtime behind, as the thread
    // sanitizer's is).
    static Answer ResourcesOfAClosedSession(Caller& caller) {
        OpenSession(caller);
        EXPECT_EQ(kOk, caller.Call("close", kWorkingMs).result());
        caller.ForgetEvents();
        return caller.Call("resources", kWorkingMs);
    }

    [[nodiscard]] std::string Download(const std::string& name) const {
        return "download " + std::to_string(kFileHandle) + " " + std::to_string(kFileSize) + " " +
               lab_.Folder() + "/" + name;
    }

    void ExpectWholeFile(const std::string& name) const {
        const std::vector<char> got = ReadFile(lab_.Folder() + "/" + name);
        EXPECT_EQ(FileBytes().size(), got.size());
        EXPECT_TRUE(got == FileBytes()) << name << " differs from the camera's file";
    }

    Lab lab_;
};

TEST_F(NetworkFaultTest, DelayAndLossLeaveEveryOperationWorking) {
    constexpr uint32_t kEvents = 50;
    StartLab({50, 1}, kEvents);
    Caller caller;
    StartCaller(caller, {});
    const Answer enumerated = caller.Call("enumerate", kWorkingMs);
    ASSERT_EQ(kOk, enumerated.result());
    EXPECT_EQ(1u, enumerated.at(1));
    const int64_t opened = NowMs();
    const Answer open = caller.Call("open", kWorkingMs);
    ASSERT_EQ(kOk, open.result());
    const Answer download = caller.Call(Download("lossy.bin"), kWorkingMs);
    ASSERT_EQ(kOk, download.result());
    ExpectWholeFile("lossy.bin");
    const Answer count = caller.Call("count", kWorkingMs);
    EXPECT_EQ(kOk, count.result());
    EXPECT_EQ(1u, count.at(1));
    ASSERT_TRUE(caller.AwaitEvents(kEvents, kWorkingMs));
    const int64_t eventsMs = NowMs() - opened;
    for (const std::string& event : caller.events()) {
        EXPECT_EQ(kEventLine, event);
    }
    EXPECT_EQ(kOk, caller.Call("close", kWorkingMs).result());
    EXPECT_EQ(kOk, caller.End(kWorkingMs).result());
    uint64_t frames = 0;
    uint64_t dropped = 0;
    std::string error;
    ASSERT_TRUE(lab_.CountFrames(frames, dropped, error)) << error;
    EXPECT_GT(dropped, 0u) << "the link lost nothing";

    char rate[32];
    std::snprintf(rate, sizeof rate, "%.2f MiB/s",
                  kFileSize / 1048576.0 / (static_cast<double>(download.ms()) / 1000.0));
    Figure("50 ms each way, 1 % loss each way: enumeration " + std::to_string(enumerated.ms()) +
           " ms, session open " + std::to_string(open.ms()) + " ms, 8 MiB chunked download " +
           std::to_string(download.ms()) + " ms (" + rate + "), " + std::to_string(kEvents) +
           " events within " + std::to_string(eventsMs) + " ms of the open; " +
           std::to_string(dropped) + " of " + std::to_string(frames) + " frames dropped");
}

TEST_F(NetworkFaultTest, DownloadCarriesOnThroughAShortPartition) {
    constexpr uint32_t kPartitionMs = 5000;
    StartLab({50, 0});
    Caller caller;
    StartCaller(caller, {});  // the library's own time-out, longer than the partition
    OpenSession(caller);
    caller.Send(Download("through.bin"));
    ASSERT_TRUE(caller.AwaitWritten(kPartitionAfter, kWorkingMs));
    Partition();
    std::this_thread::sleep_for(std::chrono::milliseconds(kPartitionMs));
    Heal();
    const Answer download = caller.Await("download", kWorkingMs);
    EXPECT_EQ(kOk, download.result());
    ExpectWholeFile("through.bin");
    EXPECT_EQ(kOk, caller.Call("close", kWorkingMs).result());
    EXPECT_EQ(kOk, caller.End(kWorkingMs).result());
    Figure("8 MiB chunked download with a 5 s partition after 2 MiB, 50 ms each way: " +
           std::to_string(download.ms()) + " ms");
}

TEST_F(NetworkFaultTest, PartitionOutlastingTheTimeoutDuringADownload) {
    StartLab({50, 0});
    Caller caller;
    StartCaller(caller, ShortTimeout());
    const Answer before = ResourcesOfAClosedSession(caller);
    ASSERT_EQ(kOk, caller.Call("open", kWorkingMs).result());
    caller.Send(Download("cut.bin"));
    ASSERT_TRUE(caller.AwaitWritten(kPartitionAfter, kWorkingMs));
    Partition();
    const int64_t cut = NowMs();
    // The chunk's exchange runs out of time; the transfer's closing step then fails at once, as
    // the line that holds back the chunk's answer is used no more.
    const Answer download = caller.Await("download", kTimeoutMs + kSlackMs);
    EXPECT_EQ(kTimedOut, download.result());
    const int64_t failedAfter = NowMs() - cut;
    // The close skips the command line and waits only for the listener.
    const Answer close = caller.Call("close", kListenerWaitMs + kSlackMs);
    EXPECT_EQ(kCommunication, close.result());
    const Answer after = caller.Call("resources", kWorkingMs);
    EXPECT_EQ(before.numbers, after.numbers) << "descriptors and threads before the session and "
                                                "after its close";
    Heal();
    ASSERT_EQ(kOk, caller.Call("open", kWorkingMs).result());
    const Answer count = caller.Call("count", kWorkingMs);
    EXPECT_EQ(kOk, count.result());
    EXPECT_EQ(1u, count.at(1));
    EXPECT_EQ(kOk, caller.Call(Download("again.bin"), kWorkingMs).result());
    ExpectWholeFile("again.bin");
    EXPECT_EQ(kOk, caller.Call("close", kWorkingMs).result());
    EXPECT_EQ(kOk, caller.End(kWorkingMs).result());
    Figure("time-out " + std::to_string(kTimeoutMs) + " ms, partition during a download: " +
           "the download failed " + std::to_string(failedAfter) + " ms into the partition, " +
           "the close took " + std::to_string(close.ms()) + " ms");
}

// A caller may go on with a session whose exchange ran out of time. Once the link heals, the
// server's late answers reach the caller's lines; no later call may take one of them (or what is
// left of one) for its own: each call either fails or gives the right answer.
TEST_F(NetworkFaultTest, SessionAfterATimedOutExchangeGivesNoWrongAnswer) {
    StartLab({50, 0});
    Caller caller;
    StartCaller(caller, ShortTimeout());
    OpenSession(caller);
    caller.Send(Download("cut.bin"));
    ASSERT_TRUE(caller.AwaitWritten(kPartitionAfter, kWorkingMs));
    Partition();
    const int64_t cut = NowMs();
    EXPECT_EQ(kTimedOut, caller.Await("download", kTimeoutMs + kSlackMs).result());
    Heal();
    // TCP's retransmissions back off while the link is down: the next one comes at most about
    // as long after the heal as the partition lasted, and carries what the partition held back.
    constexpr int64_t kMarginMs = 2000;
    std::this_thread::sleep_for(std::chrono::milliseconds(NowMs() - cut + kMarginMs));
    for (int round = 0; round < 2; ++round) {
        const std::string name = "after" + std::to_string(round) + ".bin";
        if (caller.Call(Download(name), kWorkingMs).result() == kOk) {
            SCOPED_TRACE("a download on the same session that succeeded, round " +
                         std::to_string(round));
            ExpectWholeFile(name);
        }
        const Answer count = caller.Call("count", kWorkingMs);
        if (count.result() == kOk) {
            EXPECT_EQ(1u, count.at(1)) << "objects in the storage";
        }
    }
    EXPECT_EQ(kOk, caller.End(kWorkingMs).result());
}

TEST_F(NetworkFaultTest, VxcamResumesADownloadThatAPartitionCut) {
    StartLab({50, 0});
    const std::string file = lab_.Folder() + "/resumed.bin";
    // vxcam downloads into FILE.part and renames it once it is whole; --resume continues it.
    const std::string part = file + ".part";
    ChildProcess first;
    std::string error;
    ASSERT_TRUE(lab_.StartCallerProgram(
        first, "vxcam", {"get", std::to_string(kFileHandle), "-o", file}, ShortTimeout(), error))
        << error;
    const int64_t deadline = NowMs() + kWorkingMs;
    std::error_code failed;
    while (fs::file_size(part, failed) < kPartitionAfter || failed) {
        ASSERT_LT(NowMs(), deadline) << "vxcam get wrote nothing";
        ASSERT_FALSE(first.Wait(0)) << "vxcam get ended before the partition";
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Partition();
    const int64_t cut = NowMs();
    // The download fails when the chunk's exchange runs out of time (its closing step fails at
    // once), then vxcam closes its session, which waits only for the listener.
    const std::optional<int> status = first.Wait(kTimeoutMs + kListenerWaitMs + kSlackMs);
    if (!status) {
        ADD_FAILURE() << "vxcam get did not end; its threads:\n" << Backtrace(first.pid());
    }
    EXPECT_EQ(1, status.value_or(-1));
    const int64_t endedAfter = NowMs() - cut;
    const uintmax_t partial = fs::file_size(part, failed);
    EXPECT_GE(partial, kPartitionAfter);
    EXPECT_LT(partial, kFileSize);
    Heal();

    ChildProcess second;
    ASSERT_TRUE(lab_.StartCallerProgram(
        second, "vxcam", {"get", std::to_string(kFileHandle), "-o", file, "--resume"},
        ShortTimeout(), error))
        << error;
    const std::optional<std::string> said = second.ReadLine(kWorkingMs);
    EXPECT_EQ("big.bin -> " + file + " (8388608 bytes, " + std::to_string(kFileSize - partial) +
                  " fetched)",
              said.value_or("(nothing)"));
    EXPECT_EQ(0, second.Wait(kWorkingMs).value_or(-1));
    ExpectWholeFile("resumed.bin");
    Figure("time-out " + std::to_string(kTimeoutMs) + " ms: vxcam get ended " +
           std::to_string(endedAfter) + " ms into the partition with " + std::to_string(partial) +
           " bytes; --resume fetched the rest");
}

TEST_F(NetworkFaultTest, PartitionOutlastingTheTimeoutDuringEvents) {
    constexpr uint32_t kEvents = 1000;  // more than flow while the test runs
    constexpr size_t kBeforePartition = 3;
    StartLab({50, 0}, kEvents);
    Caller caller;
    StartCaller(caller, ShortTimeout());
    const Answer before = ResourcesOfAClosedSession(caller);
    ASSERT_EQ(kOk, caller.Call("open", kWorkingMs).result());
    ASSERT_TRUE(caller.AwaitEvents(kBeforePartition, kWorkingMs));
    Partition();
    const Answer count = caller.Call("count", kTimeoutMs + kSlackMs);
    EXPECT_EQ(kTimedOut, count.result());
    const Answer close = caller.Call("close", kListenerWaitMs + kSlackMs);
    EXPECT_EQ(kCommunication, close.result());
    const Answer after = caller.Call("resources", kWorkingMs);
    EXPECT_EQ(before.numbers, after.numbers) << "descriptors and threads before the session and "
                                                "after its close";
    for (const std::string& event : caller.events()) {
        EXPECT_EQ(kEventLine, event);
    }
    Heal();
    caller.ForgetEvents();
    ASSERT_EQ(kOk, caller.Call("open", kWorkingMs).result());
    EXPECT_TRUE(caller.AwaitEvents(kBeforePartition, kWorkingMs));
    EXPECT_EQ(kOk, caller.Call("count", kWorkingMs).result());
    EXPECT_EQ(kOk, caller.Call("close", kWorkingMs).result());
    EXPECT_EQ(kOk, caller.End(kWorkingMs).result());
    Figure("time-out " + std::to_string(kTimeoutMs) + " ms, partition during events: " +
           "an operation failed after " + std::to_string(count.ms()) + " ms, the close took " +
           std::to_string(close.ms()) + " ms");
}

TEST_F(NetworkFaultTest, PartitionOutlastingTheTimeoutDuringAnEnumeration) {
    StartLab({50, 0});
    Caller caller;
    StartCaller(caller, ShortTimeout());
    ASSERT_EQ(kOk, caller.Call("enumerate", kWorkingMs).result());
    const Answer before = caller.Call("resources", kWorkingMs);
    std::string error;
    ASSERT_TRUE(lab_.PartitionAtEnumeration(error)) << error;
    const Answer enumerated = caller.Call("enumerate", kTimeoutMs + kSlackMs);
    EXPECT_EQ(kTimedOut, enumerated.result());
    const Answer after = caller.Call("resources", kWorkingMs);
    EXPECT_EQ(before.numbers, after.numbers) << "descriptors and threads before and after";
    Heal();
    OpenSession(caller);
    EXPECT_EQ(kOk, caller.Call("count", kWorkingMs).result());
    EXPECT_EQ(kOk, caller.Call("close", kWorkingMs).result());
    EXPECT_EQ(kOk, caller.End(kWorkingMs).result());
    Figure("time-out " + std::to_string(kTimeoutMs) + " ms, partition during an enumeration: " +
           "it failed after " + std::to_string(enumerated.ms()) + " ms");
}

TEST_F(NetworkFaultTest, EveryCallReturnsOnceTheServersHostIsGone) {
    StartLab({50, 0});
    Caller caller;
    StartCaller(caller, ShortTimeout());
    OpenSession(caller);
    ASSERT_EQ(kOk, caller.Call("count", kWorkingMs).result());
    lab_.RemoveServerHost();
    struct Case {
        std::string command;
        uint64_t result;
        uint32_t boundMs;
    };
    const std::vector<Case> cases = {
        {"count", kTimedOut, kTimeoutMs + kSlackMs},
        // The session's command line is out of step since the count: both fail at once.
        {Download("gone.bin"), kCommunication, kSlackMs},
        {"close", kCommunication, kListenerWaitMs + kSlackMs},
        // The control channel cannot connect.
        {"enumerate", kCommunication, kTimeoutMs + kSlackMs},
        {"open", kCommunication, kTimeoutMs + kSlackMs},
    };
    std::string figures;
    for (const Case& c : cases) {
        const Answer answer = caller.Call(c.command, c.boundMs);
        EXPECT_EQ(c.result, answer.result()) << c.command;
        figures += " " + c.command.substr(0, c.command.find(' ')) + " " +
                   std::to_string(answer.ms()) + " ms,";
    }
    const Answer end = caller.End(kSlackMs);
    EXPECT_EQ(kOk, end.result());
    Figure("time-out " + std::to_string(kTimeoutMs) + " ms, server's host gone:" + figures +
           " freeing the client " + std::to_string(end.ms()) + " ms");
}

}  // namespace
}  // namespace zv::test
