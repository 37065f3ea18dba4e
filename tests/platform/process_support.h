// Helpers of the process tests: a copy of the report helper in a folder whose name holds blanks,
// and the report it writes.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zv::test {

class ReportHelper {
  public:
    ReportHelper();
    ~ReportHelper();
    ReportHelper(const ReportHelper&) = delete;
    ReportHelper& operator=(const ReportHelper&) = delete;

    // The helper's path inside the folder, and a fresh output file name there.
    [[nodiscard]] const std::string& Program() const { return program_; }
    [[nodiscard]] std::string OutputFile(const std::string& name) const;
    [[nodiscard]] const std::filesystem::path& Folder() const { return folder_; }

  private:
    std::filesystem::path folder_;
    std::string program_;
};

// The lines of a report once it is complete; empty when it does not appear within timeoutMs.
[[nodiscard]] std::vector<std::string> AwaitReport(const std::string& file, int timeoutMs);

}  // namespace zv::test
