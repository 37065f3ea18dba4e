// The server's log: where the documented rule puts it, what a line holds, and the bound that its
// rotation keeps.
#include "core/server_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "../fixtures/temp_folder.h"
#include "environment.h"

namespace zv::server {
namespace {

namespace fs = std::filesystem;
using server_test::SetEnvironment;

#ifdef _WIN32
constexpr const char* kStateVariable = "LOCALAPPDATA";
#else
constexpr const char* kStateVariable = "XDG_STATE_HOME";
#endif

// The file's text with its line ends as "\n" (Win32 writes "\r\n").
std::string ReadLines(const fs::path& path) {
    // Binary mode keeps the bytes as they are on disk, so the carriage returns are removed below
    // in the same way on each platform.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    std::string lines = text.str();
    lines.erase(std::remove(lines.begin(), lines.end(), '\r'), lines.end());
    return lines;
}

// Each test gets its own temporary state folder, so it starts without a log and leaves the user's
// own log alone.
class ServerLog : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* before = std::getenv(kStateVariable);
        // The value is copied because the pointer from getenv may not survive the change below. An
        // unset variable is remembered as an empty string.
        saved_ = before != nullptr ? before : "";
        SetEnvironment(kStateVariable, folder_.path().string());
    }
    void TearDown() override { SetEnvironment(kStateVariable, saved_); }

    [[nodiscard]] fs::path log() const { return folder_.path() / "zivodizu" / "server.log"; }

    test::TempFolder folder_;
    std::string saved_;
};

TEST_F(ServerLog, LiesInTheStateFolderAndCarriesTimeProgramAndProcess) {
    EXPECT_EQ(fs::path(ServerLogPath()), log());
    SetServerLogName("REZORUZO", 4711);
    LogNote("a note for the log alone");
    // The 65 characters expected are 24 of time, 16 for the name and process id with their blanks,
    // 24 of note and the line end.
    const std::string text = ReadLines(log());
    // 2025-01-31T09:15:02.153Z REZORUZO[4711] a note for the log alone
    ASSERT_EQ(text.size(), 24 + 16 + 24 + 1) << text;
    // The digits of the time change with each run, so only its separators are compared.
    EXPECT_EQ(text.substr(4, 1) + text.substr(7, 1) + text.substr(10, 1) + text.substr(13, 1) +
                  text.substr(16, 1) + text.substr(19, 1) + text.substr(23, 1),
              "--T::.Z");
    EXPECT_EQ(text.substr(24), " REZORUZO[4711] a note for the log alone\n");
}

#ifndef _WIN32
// An empty and a relative state folder must both lead to the same path under HOME.
TEST_F(ServerLog, WithoutAnAbsoluteStateFolderItLiesUnderTheHomeFolder) {
    const char* home = std::getenv("HOME");
    const std::string saved = home != nullptr ? home : "";
    SetEnvironment("HOME", folder_.path().string());
    for (const std::string state : {"", "relative/state"}) {
        SetEnvironment(kStateVariable, state);
        EXPECT_EQ(fs::path(ServerLogPath()),
                  folder_.path() / ".local" / "state" / "zivodizu" / "server.log")
            << state;
    }
    // TearDown restores only the state variable, so HOME is put back here. The checks above are
    // EXPECTs, which do not return early and skip this.
    SetEnvironment("HOME", saved);
}
#endif

TEST_F(ServerLog, RotationKeepsTwoFilesWithinTheLimit) {
    SetServerLogName("RAVUZE", 1);
    const std::string text(200, 'x');
    // This is an upper bound of 244 bytes: time 24, name and process id with blanks 11, text 200,
    // line end 1, and 8 for the number and its blank.
    const uint64_t line = 24 + 10 + 1 + text.size() + 1 + 8;
    uint64_t written = 0;
    // Writing about three times the limit forces more than one rotation, so a second old file
    // would show up as ".2".
    for (int index = 0; written < 3 * kServerLogLimit; ++index) {
        const std::string numbered = std::to_string(index) + " " + text;
        LogNote(numbered);
        written += line;
    }
    LogNote("the last line");
    const fs::path previous = log().string() + ".1";
    // A file may pass the limit by at most one line. The previous file must have passed it, which
    // shows that rotation waits until the limit is exceeded.
    EXPECT_LE(fs::file_size(log()), kServerLogLimit + line);
    EXPECT_GT(fs::file_size(previous), kServerLogLimit);
    EXPECT_LE(fs::file_size(previous), kServerLogLimit + line);
    EXPECT_FALSE(fs::exists(log().string() + ".2"));
    const std::string current = ReadLines(log());
    EXPECT_NE(current.find(" RAVUZE[1] the last line\n"), std::string::npos);
}

}  // namespace
}  // namespace zv::server
