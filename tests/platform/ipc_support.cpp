/*
 * Gives a running test its own directory and name prefix, which Name and MarkerPath join to a
 * base, so SetUp must have run before either is called. Objects live under the directory's "run"
 * part, while marker files lie beside it.
 */
#include "platform/ipc_support.h"

#include <chrono>
#include <filesystem>
#include <thread>

namespace zv::test {

void IpcTest::SetUp() {
    directory_ = MakeTemporaryDirectory();
    ASSERT_FALSE(directory_.empty());
    SetRuntimeDirectory(directory_ + "/run");
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    prefix_ = RunPrefix() + info->name();
}

void IpcTest::TearDown() {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
}

std::string IpcTest::Name(const std::string& base) const {
    return prefix_ + "_" + base;
}

std::string IpcTest::MarkerPath(const std::string& base) const {
    return directory_ + "/" + base + ".ready";
}

bool IpcTest::WaitForFile(const std::string& path, uint32_t timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The file is looked for before the clock, so one already there is found even with a time-out
    // of 0.
    while (!std::filesystem::exists(path)) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace zv::test
