/*
 * Gives a process test its own folder with a copy of the report program, and reads back what that
 * program writes. The constructor names the folder after the running test, and the test starts the
 * copy with an output path inside it. AwaitReport polls for that path, and the destructor removes
 * the folder.
 */
#include "platform/process_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/module.h"

namespace zv::test {

ReportHelper::ReportHelper() {
    std::string self;
    EXPECT_TRUE(platform::GetOwnModulePath(self));
    const std::string name = std::string("platform_helper_report") + platform::ExecutableSuffix();
    // Null outside a running test, so a ReportHelper has to be created inside one.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = std::filesystem::temp_directory_path() /
              (std::string("zv process ") + info->test_suite_name() + " " + info->name());
    // Clears what an earlier run left, since copy_file fails on an existing target.
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    const std::filesystem::path copy = folder_ / name;
    std::filesystem::copy_file(platform::FolderOf(self) + name, copy);
    program_ = copy.string();
}

ReportHelper::~ReportHelper() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::string ReportHelper::OutputFile(const std::string& name) const {
    return (folder_ / name).string();
}

std::vector<std::string> AwaitReport(const std::string& file, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Existence is the sole sign of completion, so the file has to appear with its contents whole.
    while (!std::filesystem::exists(file)) {
        if (std::chrono::steady_clock::now() > deadline) {
            return {};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::vector<std::string> lines;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

}  // namespace zv::test
