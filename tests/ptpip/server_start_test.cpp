// How the server starts its PTP/IP face: a port for each camera, beside its own protocol or
// alone, and what it refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures/temp_folder.h"
#include "network.h"
#include "programs.h"

namespace zv::ptpip_test {
namespace {

namespace fs = std::filesystem;

// In milliseconds. StartedLines gives it to ReadLine for one line at a time, so waits for several
// lines can add up to more than this.
constexpr uint32_t kTimeoutMs = 10000;

// Starts the real server program against a configuration file and runtime folder of its own, then
// compares what it prints. Configured writes the file and returns the environment that points at
// it. Accepted command lines go through StartedLines, which stops the server again, and refused
// ones through RunProgram, which waits for the exit.
class PtpipServerStartTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!NetworkProblem().empty()) {
            // GTEST_SKIP returns from SetUp, so the run folder is not made and the test body does
            // not run.
            GTEST_SKIP() << NetworkProblem();
        }
        fs::create_directories(root_.path() / "run");
        // Replace, not add: the mode becomes exactly owner read, write and execute, whatever bits
        // the umask left for group and others.
        fs::permissions(root_.path() / "run", fs::perms::owner_all, fs::perm_options::replace);
    }

    [[nodiscard]] Environment Configured(const std::string& config) const {
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before a server can read it. Opening it truncates, so a second call in one test replaces
        // the configuration. The idle-exit-ms line has to precede the text passed in, or it would
        // land inside its last [camera] section.
        std::ofstream(root_.path() / "camera_server.cfg") << "idle-exit-ms = 0\n" << config;
        return {{"ZIVODIZU_SERVER_CONFIG", (root_.path() / "camera_server.cfg").string()},
                {"ZIVODIZU_RUNTIME_DIR", (root_.path() / "run").string()}};
    }

    // The lines the server prints as it starts; it must end with status 0 once asked to stop.
    std::vector<std::string> StartedLines(const std::vector<std::string>& arguments,
                                          const Environment& environment, size_t count) {
        Background server;
        std::vector<std::string> command = {ZV_REZORUZO_PATH};
        command.insert(command.end(), arguments.begin(), arguments.end());
        // EXPECT, since the ASSERT macros need a function that returns void.
        EXPECT_TRUE(server.Start(command, environment));
        std::vector<std::string> lines;
        std::string line;
        // A server that prints too little ends the loop through ReadLine, and the short list then
        // fails the caller's comparison.
        while (lines.size() < count && server.ReadLine(line, kTimeoutMs)) {
            lines.push_back(line);
        }
        // The server has to be gone before the next start in the same test, which asks for port
        // 15740 again.
        EXPECT_EQ(server.Stop(), 0);
        return lines;
    }

    test::TempFolder root_;
};

// The order of the sections decides the ports: from 15740, VX-100 gets 15740 and VX-200 gets
// 15741.
constexpr const char* kTwoCameras =
    "[camera]\nmodel = VX-100\nport = usb\\VX100-0001\n"
    "[camera]\nmodel = VX-200\nport = usb\\VX200-0001\n";

TEST_F(PtpipServerStartTest, ListensForEveryCameraAloneOrBesideItsOwnProtocol) {
    const Environment environment = Configured(kTwoCameras);
    EXPECT_EQ(
        StartedLines({"--ptpip", "15740"}, environment, 2),
        (std::vector<std::string>{"camera server: PTP/IP on 127.0.0.1:15740 for \"VX-100\"",
                                  "camera server: PTP/IP on 127.0.0.1:15741 for \"VX-200\""}));
    // The listening line is expected first although --listen comes second on the command line.
    const std::vector<std::string> both =
        StartedLines({"--ptpip", "127.0.0.1:15740", "--listen", "127.0.0.1:15800"}, environment, 3);
    EXPECT_EQ(both, (std::vector<std::string>{
                        "camera server: listening on 127.0.0.1:15800",
                        "camera server: PTP/IP on 127.0.0.1:15740 for \"VX-100\"",
                        "camera server: PTP/IP on 127.0.0.1:15741 for \"VX-200\""}));
    // Port 0: a free port for each.
    const std::vector<std::string> free = StartedLines({"--ptpip", "0"}, environment, 2);
    // Stops here on a short list, because free[1] is read below.
    ASSERT_EQ(free.size(), 2u);
    EXPECT_EQ(free[0].rfind("camera server: PTP/IP on 127.0.0.1:", 0), 0u);
    EXPECT_NE(free[0].find(" for \"VX-100\""), std::string::npos);
    EXPECT_NE(free[1].find(" for \"VX-200\""), std::string::npos);
    // Cutting at " for" leaves the text up to the port number, so this compares the two ports and
    // not the model names.
    EXPECT_NE(free[0].substr(0, free[0].find(" for")), free[1].substr(0, free[1].find(" for")));
}

TEST_F(PtpipServerStartTest, RefusesWhatItCannotServe) {
    // In the last row two cameras would need 65535 and 65536, and the second is no port number.
    // The error names the port that was asked for.
    const struct {
        const char* what;
        std::string config;
        std::vector<std::string> arguments;
        const char* error;
    } cases[] = {
        {"no camera", "", {"--ptpip", "15740"}, "camera server: no camera to serve over PTP/IP\n"},
        {"only the cameras that the device backend detects",
         "[camera]\nbackend = device\n",
         {"--ptpip", "15740"},
         "camera server: no camera to serve over PTP/IP\n"},
        {"a host name",
         kTwoCameras,
         {"--ptpip", "localhost:15740"},
         "camera server: --ptpip takes a numeric IPv4 address and port, or a port: "
         "\"localhost:15740\"\n"},
        {"no port",
         kTwoCameras,
         {"--ptpip"},
         "camera server: usage: REZORUZO [--listen [ADDRESS:]PORT] [--ptpip [ADDRESS:]PORT]\n"},
        {"twice",
         kTwoCameras,
         {"--ptpip", "1", "--ptpip", "2"},
         "camera server: usage: REZORUZO [--listen [ADDRESS:]PORT] [--ptpip [ADDRESS:]PORT]\n"},
        {"the last camera's port past 65535",
         kTwoCameras,
         {"--ptpip", "65535"},
         "camera server: cannot serve PTP/IP on 127.0.0.1:65535: error 10022\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> command = {ZV_REZORUZO_PATH};
        command.insert(command.end(), c.arguments.begin(), c.arguments.end());
        const Finished finished = RunProgram(command, Configured(c.config), kTimeoutMs);
        EXPECT_EQ(finished.status, 1) << c.what;
        EXPECT_EQ(finished.errors, c.error) << c.what;
        // Nothing may be announced before a refusal: even with 65535, which the first camera could
        // use, no "PTP/IP on" line appears.
        EXPECT_EQ(finished.output, "") << c.what;
    }
}

}  // namespace
}  // namespace zv::ptpip_test
