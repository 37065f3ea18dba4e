// The fixture of the camera server's process tests: a real server process, started in a folder
// of its own (a private installation) with its own runtime directory, spoken to byte by byte.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "environment.h"
#include "platform/module.h"
#include "platform/process.h"
#include "platform/time.h"
#include "raw_client.h"

namespace zv::server_test {

namespace fs = std::filesystem;

inline constexpr uint32_t kWaitMs = 5000;
inline constexpr uint32_t kQuietMs = 200;
// Every test's server idles out quickly and ends after a while whatever happens, unless the test
// configures these keys itself.
inline constexpr const char* kBaseConfig[] = {"idle-exit-ms = 300\n", "exit-after-ms = 20000\n"};

// The command line that starts program with arguments (each with its leading blank).
// GCC 12 reports an overlapping copy inside libstdc++ here when optimising (GCC bug 105329): the
// literal and the string's own buffer are distinct objects, so the copy never overlaps.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
inline std::string CommandLine(const fs::path& program, const std::string& arguments) {
    return "\"" + program.string() + "\"" + arguments;
}
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic pop
#endif

inline bool Published(uint32_t id) {
    return id != 0 && id != kNotRunning;
}

// The prefix of object names in a private installation: the folder, separators turned into
// underscores, colons dropped.
inline std::string FolderPrefix(const std::string& folder) {
    std::string prefix;
    for (const char c : folder) {
        if (c != ':') {
            prefix.push_back(c == '/' || c == '\\' ? '_' : c);
        }
    }
    while (!prefix.empty() && prefix.back() == '_') {
        prefix.pop_back();
    }
    return prefix;
}

class ServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::random_device seed;
        root_ = fs::canonical(fs::temp_directory_path()) /
                ("zv-server-" + std::to_string(seed()) + std::to_string(seed()));
        fs::create_directories(root_ / "run");
        fs::permissions(root_ / "run", fs::perms::owner_all, fs::perm_options::replace);
        SetEnvironment("ZIVODIZU_RUNTIME_DIR", (root_ / "run").string());
    }

    void TearDown() override {
        for (RawLine* line : {&line_, &other_}) {
            line->Close();
        }
        main_.Close();
        if (started_) {
            // Nothing outlives a test: the server withdraws, ends and leaves no object behind.
            EXPECT_EQ(control_.WaitFor(
                          kServerMailslotId, [](uint32_t v) { return v == kNotRunning; }, kWaitMs),
                      kNotRunning);
            EXPECT_EQ(control_.Read(kServerPort), kNotRunning);
            control_.Close();
            EXPECT_TRUE(RuntimeDirectoryEmptied());
        }
        control_.Close();
        SetEnvironment("ZIVODIZU_OS_VERSION", "");
        SetEnvironment("ZIVODIZU_SERVER_CONFIG", "");
        SetEnvironment("ZIVODIZU_RUNTIME_DIR", "");
        SetEnvironment("ZIVODIZU_PROGRAM_FILES", "");
        std::error_code ignored;
        fs::remove_all(root_, ignored);
        if (!shared_.empty()) {
            fs::remove_all(shared_.parent_path(), ignored);
        }
    }

    // Lays out the server in folder (a private installation, unless folder is the shared one) with
    // its configuration beside it and starts it.
    void StartServer(const std::string& config, const std::string& channel = {},
                     const fs::path& folder = {}, bool shared = false) {
        const fs::path source = channel.empty() ? ZV_REZORUZO_PATH : ZV_RAVUZE_PATH;
        const fs::path home = folder.empty() ? root_ : folder;
        serverPath_ = home / source.filename();
        fs::create_directories(home);
        fs::copy_file(source, serverPath_);
        std::ofstream file(home / "camera_server.cfg");
        for (const std::string line : kBaseConfig) {
            if (config.find(line.substr(0, line.find(' '))) == std::string::npos) {
                file << line;
            }
        }
        file << config;
        file.close();
        const std::string name = channel.empty() ? "VXSDK_COM_MAIN" : channel;
        const std::string objects =
            shared ? name
                   : FolderPrefix(home.string()) +
                         name.substr(name.size() - std::min<size_t>(5, name.size()));
        ASSERT_TRUE(control_.Open(objects + "_MAP_FL", objects + "_MAP_MX"));
        arguments_ = channel.empty() ? "" : " " + channel;
        StartAnother();
        started_ = true;
    }

    // Starts the same server once more (as the library does, unless a test starts it its own
    // way).
    virtual void StartAnother() {
        ASSERT_EQ(platform::StartDetachedProcess(CommandLine(serverPath_, arguments_)),
                  platform::kOk);
    }

    uint32_t WaitForMainId() { return control_.WaitFor(kServerMailslotId, Published, kWaitMs); }

    // Asks the server's main mailslot for a line: 0 = command, 1 = event. Returns the answer.
    uint32_t RequestLine(uint8_t which) {
        const uint32_t mainId = WaitForMainId();
        if (!Published(mainId)) {
            return 0;
        }
        main_.Close();
        if (!main_.Open(MailslotName(mainId, 4), win9x_)) {
            return 0;
        }
        control_.Write(kLineIdAnswer, 0);
        if (!main_.Send(LineRequest(which))) {
            return 0;
        }
        return control_.WaitFor(kLineIdAnswer, Published, kWaitMs);
    }

    // A command line that has been handshaken, with the answer checked.
    void OpenCommandLine(RawLine& line) {
        const uint32_t id = RequestLine(0);
        ASSERT_TRUE(Published(id));
        ASSERT_TRUE(line.Connect(id, 0, 1, win9x_));
        Bytes answer;
        ASSERT_TRUE(line.Exchange(HandshakeMessage("VXSDK_COM_MAIN", id), answer));
        ASSERT_EQ(answer.size(), 273u);
        ASSERT_EQ(U32At(answer, 269), 0u);
    }

    bool RuntimeDirectoryEmptied() {
        const uint32_t start = platform::TickCount();
        while (!fs::is_empty(root_ / "run")) {
            if (platform::TickCount() - start >= kWaitMs) {
                for (const auto& left : fs::directory_iterator(root_ / "run")) {
                    ADD_FAILURE() << "left in the runtime folder: " << left.path().filename();
                }
                return false;
            }
            platform::SleepMs(5);
        }
        return true;
    }

    fs::path root_;
    fs::path serverPath_;
    fs::path shared_;  // the shared installation's folder, when a test lays one out
    std::string arguments_;
    bool win9x_ = false;
    bool started_ = false;
    RawControl control_;
    RawWriter main_;
    RawLine line_;
    RawLine other_;
};

}  // namespace zv::server_test
