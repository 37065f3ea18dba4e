/*
 * Gives each test a private folder with a runtime directory and a server configuration file, and
 * names both in environment variables. SetUp has to finish before a test starts a server, and a
 * configuration has to be written before the server that should read it is launched. TearDown
 * waits for the runtime directory to empty before it resets the environment and deletes the
 * folder. RequestMessage stands apart from the fixture and builds raw requests for the tests to
 * send.
 */
#include "transport_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>

#include "environment.h"
#include "platform/os_family.h"
#include "platform/time.h"
#include "platform/version.h"
#include "platform_probe.h"
#include "transport/control_block.h"
#include "transport/install.h"
#include "transport/mailslot_control_channel.h"
#include "transport/wire.h"

namespace zv::test {
namespace {

namespace fs = std::filesystem;

// A server has this long to notice that its clients left and to withdraw.
constexpr uint32_t kWithdrawMs = 10000;

// A folder of its own under the system's temporary folder, for its owner alone.
std::string NewRoot() {
    std::random_device seed;
    // create_directory gives false for a name that already exists, so a collision just draws
    // another name. After 100 failures the empty result makes SetUp stop the test.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path path = fs::temp_directory_path() /
                              ("zv-transport-" + std::to_string(seed()) + std::to_string(seed()));
        std::error_code error;
        if (fs::create_directory(path, error)) {
            fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace, error);
            return path.string();
        }
    }
    return {};
}

}  // namespace

void TransportServerTest::SetUp() {
    root_ = NewRoot();
    ASSERT_FALSE(root_.empty()) << "no folder for the test";
    runtime_ = (fs::path(root_) / "run").string();
    std::error_code error;
    ASSERT_TRUE(fs::create_directory(runtime_, error)) << error.message();
    fs::permissions(runtime_, fs::perms::owner_all, fs::perm_options::replace, error);
    ASSERT_FALSE(error) << error.message();
    configPath_ = (fs::path(root_) / "camera_server.cfg").string();
    server_test::SetEnvironment("ZIVODIZU_RUNTIME_DIR", runtime_.c_str());
    server_test::SetEnvironment("ZIVODIZU_SERVER_CONFIG", configPath_.c_str());
    // Written up front, so that a test which configures nothing still has a file with the short
    // idle limit.
    ConfigureServer({});
    ASSERT_EQ(IsPrivateInstall(), 1) << "the test must run beside REZORUZO";
}

void TransportServerTest::TearDown() {
    // The wait comes first because Objects looks in runtime_, which the cleanup below removes.
    const bool withdrawn = WaitFor([this] { return Objects().empty(); }, kWithdrawMs);
    EXPECT_TRUE(withdrawn) << "objects left behind, first: "
                           << (Objects().empty() ? "" : Objects().front());
    if (win9x_) {
        server_test::SetEnvironment("ZIVODIZU_OS_VERSION", "");
        platform::ClearOsVersionForTesting();
        platform::ForgetOsFamilyForTesting();
    }
    server_test::SetEnvironment("ZIVODIZU_SERVER_CONFIG", "");
    server_test::SetEnvironment("ZIVODIZU_RUNTIME_DIR", "");
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

void TransportServerTest::ConfigureServer(const std::vector<std::string>& lines) {
    std::ofstream file(configPath_, std::ios::trunc);
    file << "[server]\n";
    bool idleSet = false;
    for (const std::string& line : lines) {
        file << line << "\n";
        idleSet = idleSet || line.rfind("idle-exit-ms", 0) == 0;
    }
    // The default goes after the given lines, so lines that open another section should set
    // idle-exit-ms themselves.
    if (!idleSet) {
        file << "idle-exit-ms = 200\n";
    }
    ASSERT_TRUE(file.good());
}

void TransportServerTest::UseWin9xFamily() {
    win9x_ = true;
    server_test::SetEnvironment("ZIVODIZU_OS_VERSION", "1.4.10");
    platform::SetOsVersionForTesting(platform::OsVersion{platform::kPlatformWindows9x, 4, 10, 0});
    platform::ForgetOsFamilyForTesting();
    ASSERT_EQ(platform::GetOsFamily(), platform::OsFamily::kWindows98);
}

uint32_t TransportServerTest::Slot(platform::SharedMemoryHandle block, uint32_t slot) {
    uint32_t value = 0;
    EXPECT_EQ(ReadFileMap(block, GetControlBlockName(kControlChannelName), slot, &value), VX_OK);
    return value;
}

std::vector<std::string> TransportServerTest::Objects() const {
    return LeftObjects(runtime_);
}

bool TransportServerTest::WaitForMs(bool (*pred)(void*), void* context, uint32_t timeoutMs) {
    const uint32_t start = platform::TickCount();
    while (!pred(context)) {
        // The unsigned difference stays right when the tick counter wraps. The condition is tested
        // before the clock, so a timeout of 0 still checks it once.
        if (platform::TickCount() - start >= timeoutMs) {
            return false;
        }
        platform::SleepMs(5);
    }
    return true;
}

std::vector<uint8_t> RequestMessage(uint16_t code, uint32_t dataLength) {
    // The fixed part is 4 + 1 + 4 + 2 + 28 + 4 + 4 = 47 bytes, and the data follows from offset
    // 47.
    std::vector<uint8_t> message(47 + dataLength, 0);
    WireWriter writer(message.data(), message.size());
    writer.U32(static_cast<uint32_t>(message.size()));
    writer.U8(0);
    writer.U32(0);
    writer.U16(code);
    writer.Zeros(28);
    writer.U32(0);                        // NumParameters
    writer.U32(dataLength != 0 ? 4 : 0);  // DataPhase: DATA_OUT with data
    for (uint32_t i = 0; i < dataLength; ++i) {
        // The pattern runs 1, 14, 27 and so on, cut to a byte: i = 20 gives 261, stored as 5.
        message[47 + i] = static_cast<uint8_t>(i * 13 + 1);
    }
    return message;
}

}  // namespace zv::test
