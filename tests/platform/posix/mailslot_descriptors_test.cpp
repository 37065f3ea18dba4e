// A reader whose process has run out of file descriptors cannot accept a new writer. It keeps
// reading the writers it has, waits (rather than retrying at full speed) for a descriptor, and
// then takes the waiting writer's messages: none is lost.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/errors.h"
#include "platform/helpers/message_pattern.h"
#include "platform/ipc_support.h"
#include "platform/mailslot.h"

namespace zv::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Takes every free descriptor of the process (under a soft limit lowered for the purpose) and
// gives them back.
class DescriptorFiller {
  public:
    DescriptorFiller() { getrlimit(RLIMIT_NOFILE, &saved_); }
    ~DescriptorFiller() { Release(); }
    DescriptorFiller(const DescriptorFiller&) = delete;
    DescriptorFiller& operator=(const DescriptorFiller&) = delete;

    [[nodiscard]] bool Fill() {
        rlimit lowered = saved_;
        lowered.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, 1024);
        if (setrlimit(RLIMIT_NOFILE, &lowered) != 0) {
            return false;
        }
        for (;;) {
            const int fd = dup(STDERR_FILENO);
            if (fd < 0) {
                return errno == EMFILE;
            }
            held_.push_back(fd);
        }
    }
    void Release() {
        for (const int fd : held_) {
            close(fd);
        }
        held_.clear();
        setrlimit(RLIMIT_NOFILE, &saved_);
    }

  private:
    rlimit saved_{};
    std::vector<int> held_;
};

std::chrono::nanoseconds ThreadCpuTime() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

class MailslotDescriptorsTest : public test::IpcTest {
  protected:
    static void Write(MailslotHandle writer, const std::vector<unsigned char>& message) {
        uint32_t written = 0;
        ASSERT_EQ(WriteMailslotMessage(writer, message.data(),
                                       static_cast<uint32_t>(message.size()), &written),
                  kOk);
    }
    static void ExpectMessage(MailslotHandle reader, const std::vector<unsigned char>& expected) {
        std::vector<unsigned char> buffer(expected.size() + 1);
        uint32_t received = 0;
        ASSERT_EQ(ReadMailslotMessage(reader, buffer.data(), static_cast<uint32_t>(buffer.size()),
                                      &received),
                  kOk);
        ASSERT_EQ(received, expected.size());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffer.begin()));
    }
};

TEST_F(MailslotDescriptorsTest, ReaderWithoutDescriptorsWaitsForOneAndLosesNoWriter) {
    MailslotHandle handle = nullptr;
    ASSERT_EQ(CreateMailslotReader(Name("slot"), 10000, nullptr, &handle), kOk);
    const Mailslot reader(handle);
    ASSERT_EQ(OpenMailslotWriter(Name("slot"), &handle), kOk);
    const Mailslot known(handle);
    Write(known.Get(), test::PatternMessage(1, 0, 40));
    ExpectMessage(reader.Get(), test::PatternMessage(1, 0, 40));  // the reader accepted it

    // A second writer connects; the reader has not accepted it yet when descriptors run out.
    ASSERT_EQ(OpenMailslotWriter(Name("slot"), &handle), kOk);
    const Mailslot waiting(handle);
    Write(waiting.Get(), test::PatternMessage(2, 0, 40));
    Write(known.Get(), test::PatternMessage(1, 1, 40));

    // The thread that gives the descriptors back starts first: nothing but the reads runs while
    // none is free (the sanitizers need descriptors for their own checks).
    constexpr auto kHeld = std::chrono::milliseconds(400);
    DescriptorFiller filler;
    std::atomic<bool> filled{false};
    std::thread release([&filler, &filled, kHeld] {
        while (!filled) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::this_thread::sleep_for(kHeld);
        filler.Release();
    });
    const bool exhausted = filler.Fill();
    filled = true;

    // The writer it has is still read.
    ExpectMessage(reader.Get(), test::PatternMessage(1, 1, 40));

    // The waiting writer's message arrives once a descriptor is free, and the reader waits for
    // it without spinning.
    const auto cpuBefore = ThreadCpuTime();
    const auto start = Clock::now();
    ExpectMessage(reader.Get(), test::PatternMessage(2, 0, 40));
    const auto waited = Clock::now() - start;
    const auto cpu = ThreadCpuTime() - cpuBefore;
    release.join();
    ASSERT_TRUE(exhausted);
    EXPECT_GE(waited, kHeld / 2);
    EXPECT_LT(cpu, waited / 4) << "the reader retried at full speed while it waited";
}

}  // namespace
}  // namespace zv::platform
