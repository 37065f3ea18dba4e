// An enumeration whose server falls silent: it ends with 129 after the channel's default
// time-out (shortened through ZIVODIZU_DEFAULT_TIMEOUT_MS in its process), and so gives the
// machine-wide enumeration lock back, so that another process's enumeration, which waits for
// that lock, then proceeds.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "fake_server.h"
#include "fault_support.h"
#include "transport_fixture.h"

namespace zv::test {
namespace {

using Clock = std::chrono::steady_clock;

// The helper enumerating with the library folder of a server, its standard output on a pipe and,
// when given, the default time-out set in its environment.
class Enumerator {
  public:
    Enumerator(const std::string& folder, const char* timeoutMs) {
        int out[2] = {-1, -1};
        if (pipe(out) != 0) {
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            if (timeoutMs != nullptr) {
                setenv("ZIVODIZU_DEFAULT_TIMEOUT_MS", timeoutMs, 1);
            }
            execl(ZV_FAULT_CLIENT_HELPER, ZV_FAULT_CLIENT_HELPER, "enumerate", folder.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        output_ = out[0];
    }
    ~Enumerator() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (output_ >= 0) {
            close(output_);
        }
    }
    Enumerator(const Enumerator&) = delete;
    Enumerator& operator=(const Enumerator&) = delete;

    // What it printed once it has ended, waiting at most timeoutMs; empty when it did not end.
    std::string Output(int timeoutMs) {
        std::string text;
        const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (true) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            pollfd fd = {output_, POLLIN, 0};
            char buffer[64];
            if (left <= 0 || poll(&fd, 1, static_cast<int>(left)) <= 0) {
                return std::string();
            }
            const ssize_t got = read(output_, buffer, sizeof buffer);
            if (got <= 0) {
                break;
            }
            text.append(buffer, static_cast<size_t>(got));
        }
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return text;
    }

  private:
    pid_t pid_ = -1;
    int output_ = -1;
};

class EnumerationTimeoutTest : public TransportServerTest {};

TEST_F(EnumerationTimeoutTest, SilentServerGives129AndTheNextProcessEnumeratesAfterIt) {
    FakeScript silentScript;
    silentScript.silentEnumeration = true;
    FakeServer silent(silentScript);
    FakeScript answeringScript;
    answeringScript.enumeration = ResponseBytes(0, {});  // no sources
    FakeServer answering(answeringScript);
    ASSERT_NE(0, silent.Port());
    ASSERT_NE(0, answering.Port());
    const std::string silentFolder = NetworkLibraryFolder(root_, silent.Port());
    const std::string answeringFolder = NetworkLibraryFolder(root_, answering.Port());
    ASSERT_FALSE(silentFolder.empty() || answeringFolder.empty());

    const Clock::time_point start = Clock::now();
    Enumerator first(silentFolder, "1000");
    ASSERT_TRUE(WaitFor([&] { return silent.Replied(); }, 10000)) << "the request arrives";
    // The second process's enumeration (default time-out of a minute) waits for the lock that
    // the first one holds.
    Enumerator second(answeringFolder, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(answering.Replied());

    EXPECT_EQ("result=129 count=0\n", first.Output(20000));
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(1000));
    EXPECT_LT(waited, std::chrono::seconds(15)) << "a generous bound for the one second";
    EXPECT_EQ("result=0 count=0\n", second.Output(20000));
    EXPECT_TRUE(answering.Replied());
}

}  // namespace
}  // namespace zv::test
