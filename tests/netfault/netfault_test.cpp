// The library in network mode over a link that misbehaves: the camera server and the caller in
// two network namespaces of their own (lab.h), with the link between them delayed, lossy,
// partitioned for a while, partitioned for longer than the library's time-out, or gone for good.
//
// The caller is netfault_caller, a program over the public interface.
//
// Root only (the tests build namespaces); elsewhere they are skipped with the reason.
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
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

// How long a call over a working (if slow) link may take.
constexpr uint32_t kWorkingMs = 120000;
// The results of the library that these tests expect.
constexpr uint64_t kOk = 0;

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

}  // namespace
}  // namespace zv::test
