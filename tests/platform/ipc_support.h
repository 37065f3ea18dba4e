// Support for the cross-process tests of the named objects: a private runtime directory per
// test, and helper processes (platform_helper_ipc_peer) started and killed by the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zv::test {

// A helper process. The destructor kills it if it still runs.
class Child {
  public:
    Child() = default;
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Starts the ipc_peer helper with these arguments.
    [[nodiscard]] bool Start(const std::vector<std::string>& arguments);
    // Ends it at once, as a crash would (POSIX SIGKILL, Win32 TerminateProcess), and reaps it.
    void Kill();
    // Its exit code, or -1 when it did not end within the time-out.
    [[nodiscard]] int Wait(uint32_t timeoutMs);

  private:
    struct State;
    State* state_ = nullptr;
};

// Test fixture: a fresh, empty runtime directory for the named objects of each test (POSIX:
// ZIVODIZU_RUNTIME_DIR; Win32 has one namespace, so names carry a per-run prefix instead).
class IpcTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // A name unique to this test and run.
    [[nodiscard]] std::string Name(const std::string& base) const;
    // A marker file that helpers create when they are ready, and the wait for it.
    [[nodiscard]] std::string MarkerPath(const std::string& base) const;
    [[nodiscard]] static bool WaitForFile(const std::string& path, uint32_t timeoutMs = 10000);

    std::string directory_;
    std::string prefix_;
};

// Platform part (posix/ipc_child.cpp, win32/ipc_child.cpp).
[[nodiscard]] std::string MakeTemporaryDirectory();
void SetRuntimeDirectory(const std::string& path);
[[nodiscard]] std::string RunPrefix();
// True when the Win32 build runs under Wine, whose mailslots differ from Windows in places.
[[nodiscard]] bool RunningUnderWine();

}  // namespace zv::test
