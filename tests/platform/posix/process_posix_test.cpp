// What a started program inherits on POSIX: no descriptors beyond its standard streams on
// /dev/null, a session of its own, default signal dispositions, an empty signal mask, and a
// parent other than the caller; and what the caller keeps: its dispositions, its descriptors,
// and no zombie child.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/process.h"
#include "platform/process_support.h"

namespace zv::platform {
namespace {

using test::AwaitReport;
using test::ReportHelper;

std::string Field(const std::vector<std::string>& report, const std::string& prefix) {
    for (const std::string& line : report) {
        if (line.starts_with(prefix)) {
            std::string value = line.substr(prefix.size());
            const size_t first = value.find_first_not_of(" \t");
            return first == std::string::npos ? std::string() : value.substr(first);
        }
    }
    return {};
}

std::set<int> OpenDescriptors() {
    std::set<int> result;
    DIR* folder = opendir("/proc/self/fd");
    if (folder == nullptr) {
        return result;
    }
    const int own = dirfd(folder);
    while (const dirent* entry = readdir(folder)) {
        if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != own) {
            result.insert(std::atoi(entry->d_name));
        }
    }
    closedir(folder);
    return result;
}

// Children of this process that have ended and wait to be reaped.
int ZombieChildren() {
    int zombies = 0;
    DIR* folder = opendir("/proc");
    if (folder == nullptr) {
        return 0;
    }
    while (const dirent* entry = readdir(folder)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') {
            continue;
        }
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) {
            continue;
        }
        std::istringstream rest(line.substr(line.rfind(')') + 1));
        char state = 0;
        long parent = 0;
        rest >> state >> parent;
        if (state == 'Z' && parent == getpid()) {
            ++zombies;
        }
    }
    closedir(folder);
    return zombies;
}

class CallerState : public ::testing::Test {
  protected:
    void SetUp() override {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ASSERT_EQ(sigaction(SIGUSR1, &ignore, &savedUsr1_), 0);
        sigset_t block;
        sigemptyset(&block);
        sigaddset(&block, SIGUSR2);
        ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &block, &savedMask_), 0);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);  // inheritable: no close-on-exec flag
        inheritable_[0] = fds[0];
        inheritable_[1] = fds[1];
    }
    void TearDown() override {
        close(inheritable_[0]);
        close(inheritable_[1]);
        pthread_sigmask(SIG_SETMASK, &savedMask_, nullptr);
        sigaction(SIGUSR1, &savedUsr1_, nullptr);
    }

    int inheritable_[2] = {-1, -1};

  private:
    struct sigaction savedUsr1_ {};
    sigset_t savedMask_{};
};

TEST_F(CallerState, ProgramInheritsNothingAndCallerKeepsEverything) {
    const ReportHelper helper;
    const std::string output = helper.OutputFile("report.txt");
    const std::set<int> before = OpenDescriptors();
    ASSERT_EQ(StartDetachedProcess("\"" + helper.Program() + "\" \"" + output + "\" 0"), kOk);

    // The caller: the same descriptors, dispositions and mask, and no zombie.
    EXPECT_EQ(OpenDescriptors(), before);
    struct sigaction usr1 {};
    ASSERT_EQ(sigaction(SIGUSR1, nullptr, &usr1), 0);
    EXPECT_EQ(usr1.sa_handler, SIG_IGN);
    sigset_t mask;
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, nullptr, &mask), 0);
    EXPECT_EQ(sigismember(&mask, SIGUSR2), 1);
    EXPECT_EQ(sigismember(&mask, SIGTERM), 0);
    EXPECT_EQ(ZombieChildren(), 0);

    const std::vector<std::string> report = AwaitReport(output, 20000);
    ASSERT_FALSE(report.empty());
    ASSERT_EQ(report.back(), "end");

    // The program: standard streams on /dev/null and nothing else (the listing's own folder
    // descriptor aside).
    std::vector<std::string> descriptors;
    for (const std::string& line : report) {
        if (line.starts_with("fd:") && !line.ends_with("/fd")) {
            descriptors.push_back(line);
        }
    }
    EXPECT_EQ(descriptors,
              (std::vector<std::string>{"fd:0:/dev/null", "fd:1:/dev/null", "fd:2:/dev/null"}));

    EXPECT_NE(std::atol(Field(report, "status:PPid:").c_str()), static_cast<long>(getpid()));
    // Ignored signals and the mask survive exec; both come back to the defaults. (Handlers do
    // not survive exec, and the program's own runtime may install some.)
    EXPECT_EQ(Field(report, "status:SigBlk:"), "0000000000000000");
    EXPECT_EQ(Field(report, "status:SigIgn:"), "0000000000000000");

    // Fields 1 (pid) and 6 (session) of the kernel's status line: a session of its own.
    const std::string stat = Field(report, "stat:");
    std::istringstream head(stat.substr(0, stat.find(' ')));
    long pid = 0;
    head >> pid;
    std::istringstream rest(stat.substr(stat.rfind(')') + 1));
    char state = 0;
    long parent = 0;
    long group = 0;
    long session = 0;
    rest >> state >> parent >> group >> session;
    EXPECT_EQ(session, pid);
    EXPECT_EQ(group, pid);
}

TEST(ProcessPosixTest, ThePathIsNeverSearched) {
    // "true" exists on the search path, but not in the working folder.
    EXPECT_EQ(StartDetachedProcess("true"), kErrorFileNotFound);
}

}  // namespace
}  // namespace zv::platform
