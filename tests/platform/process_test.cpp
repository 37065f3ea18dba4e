/*
 * Tests starting a detached program from a Windows-style command line and splitting such a line
 * into arguments. The start tests run a copy of the report program, which writes the arguments it
 * got to a file; AwaitReport returns its lines and Arguments picks out the ones to compare. The
 * failure and splitting tests need no running program.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/module.h"
#include "platform/process_support.h"

namespace zv::platform {
namespace {

using test::AwaitReport;
using test::ReportHelper;

// The prefix is four characters, so "arg:plain" yields "plain"; other lines, such as the closing
// "end", are passed over.
std::vector<std::string> Arguments(const std::vector<std::string>& report) {
    std::vector<std::string> arguments;
    for (const std::string& line : report) {
        if (line.starts_with("arg:")) {
            arguments.push_back(line.substr(4));
        }
    }
    return arguments;
}

TEST(ProcessTest, StartsAQuotedPathWithItsArguments) {
    const ReportHelper helper;
    const std::string output = helper.OutputFile("report.txt");
    // The output path and the 0 are for the helper itself; the report is expected to list just the
    // four arguments after them.
    const std::string commandLine = "\"" + helper.Program() + "\" \"" + output +
                                    "\" 0 plain \"with blanks\" \"say \\\"hi\\\"\" back\\slash";
    ASSERT_EQ(StartDetachedProcess(commandLine), kOk);
    const std::vector<std::string> report = AwaitReport(output, 20000);
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(report.back(), "end");
    EXPECT_EQ(Arguments(report),
              (std::vector<std::string>{"plain", "with blanks", "say \"hi\"", "back\\slash"}));
}

TEST(ProcessTest, DoesNotWaitForTheProgram) {
    const ReportHelper helper;
    const std::string output = helper.OutputFile("late.txt");
    // With 500 in place of 0 the report comes late, so its absence right after the start shows
    // that the call returned first.
    ASSERT_EQ(StartDetachedProcess("\"" + helper.Program() + "\" \"" + output + "\" 500"), kOk);
    EXPECT_FALSE(std::filesystem::exists(output));
    EXPECT_FALSE(AwaitReport(output, 20000).empty());
}

TEST(ProcessTest, FailuresCarryWindowsErrorNumbers) {
    const ReportHelper helper;
    const std::string missing = helper.OutputFile(std::string("missing") + ExecutableSuffix());
    EXPECT_EQ(StartDetachedProcess("\"" + missing + "\" x"), kErrorFileNotFound);
    EXPECT_EQ(StartDetachedProcess(""), kErrorInvalidParameter);

    const std::string garbage = helper.OutputFile(std::string("garbage") + ExecutableSuffix());
    {
        std::ofstream out(garbage, std::ios::binary);
        out << "this is no program\n";
    }
    // The execute permission makes the contents the reason for the failure, not the access rights.
    std::filesystem::permissions(garbage, std::filesystem::perms::owner_all);
    EXPECT_EQ(StartDetachedProcess("\"" + garbage + "\""), kErrorBadExeFormat);
}

struct SplitCase {
    const char* commandLine;
    std::vector<std::string> expected;
};

TEST(ProcessTest, SplitsCommandLinesByTheRuntimeRules) {
    // Backslashes are special only before a quote: three and a quote give one backslash and a
    // literal quote, two and a quote give one backslash and open a quoted part, and the two before
    // a blank stay two. A doubled quote inside quotes gives one quote.
    const SplitCase cases[] = {
        {"", {}},
        {"prog", {"prog"}},
        {"\"C:\\Program Files\\A\\B.EXE\" VXSDK_COM_MAIN",
         {"C:\\Program Files\\A\\B.EXE", "VXSDK_COM_MAIN"}},
        {"\"/opt/with blank/prog\"", {"/opt/with blank/prog"}},
        {"prog  a\t b ", {"prog", "a", "b"}},
        {"prog \"a b\" c", {"prog", "a b", "c"}},
        {"prog a\\\\\\\"b", {"prog", "a\\\"b"}},
        {"prog a\\\\\"b c\"", {"prog", "a\\b c"}},
        {"prog a\\b\\\\ c", {"prog", "a\\b\\\\", "c"}},
        {"prog \"\"", {"prog", ""}},
        {"prog \"a\"\"b\"", {"prog", "a\"b"}},
        {"\"pro\"g x", {"prog", "x"}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.commandLine);
        EXPECT_EQ(SplitCommandLine(c.commandLine), c.expected);
    }
}

}  // namespace
}  // namespace zv::platform
