// Sessions of two processes at once, the second one forked from the test.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "client/ptp_client.h"
#include "client/socket_library.h"
#include "module/settings.h"
#include "server_modes.h"

namespace zv::test {
namespace {

class SessionsForkTest : public ServerModesTest {};

SourceRecord RecordOf(const Bytes& item) {
    SourceRecord record{};
    std::memcpy(&record, item.data() + 12, sizeof record);
    return record;
}

TEST_P(SessionsForkTest, TwoProcessesEnumerateAndOpenAtOnce) {
    Configure({Camera("VX-1", "p1"), Camera("VX-2", "p2")});
    ASSERT_NO_FATAL_FAILURE(Start());
    // Each process runs its own client: enumerations, and sessions on its own
    // camera.
    const std::string folder = LibraryFolder();
    auto run = [&folder](size_t camera) {
        CPTPClient client(ReadSettingsFile, folder, SystemSocketLibrary());
        if (client.Initialise() != 0) {
            return 1;
        }
        int failures = 0;
        for (int round = 0; round < 10; ++round) {
            TestStream stream;
            StreamTable table = stream.Table();
            uint32_t count = 0;
            if (client.EnumSources(&count, &table) != 0 || count != 2) {
                ++failures;
                continue;
            }
            const SourceRecord source = RecordOf(stream.Items()[camera]);
            SessionHandle handle = nullptr;
            if (client.OpenSession(&source, LogEvent, 0, &handle, nullptr) != 0 ||
                client.CloseSession(handle) != 0) {
                ++failures;
            }
        }
        client.Terminate();
        return failures;
    };
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        _exit(run(1));
    }
    EXPECT_EQ(0, run(0));
    int status = -1;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
}

INSTANTIATE_TEST_SUITE_P(, SessionsForkTest, BothModes(), ModeName);

}  // namespace
}  // namespace zv::test
