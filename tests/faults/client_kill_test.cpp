// A client process killed in the middle of a transfer: the server ends its session (a download
// lets its object go, an upload's partial file is removed), and a client in this process opens a
// session on the same camera at once and works.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "client/ptp_client.h"
#include "client/socket_library.h"
#include "fault_support.h"
#include "module/settings.h"
#include "transport_fixture.h"
#include "zivodizu/codes.h"
#include "zivodizu/records.h"

namespace zv::test {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kChunk = 65536;
constexpr uint32_t kObjectSize = 8 * kChunk;
constexpr uint32_t kBigObject = 1;  // the storage's only file

uint32_t ZV_CDECL Ignore(uint32_t, const void*, uint32_t, uintptr_t) {
    return 0;
}

// The helper process, its standard output on a pipe.
class Helper {
  public:
    explicit Helper(const std::vector<std::string>& arguments) {
        int out[2] = {-1, -1};
        if (pipe(out) != 0) {
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            std::vector<char*> argv = {const_cast<char*>(ZV_FAULT_CLIENT_HELPER)};
            for (const std::string& argument : arguments) {
                argv.push_back(const_cast<char*>(argument.c_str()));
            }
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        output_ = out[0];
    }
    ~Helper() {
        Kill();
        if (output_ >= 0) {
            close(output_);
        }
    }
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;

    // Waits for the line the helper prints once its transfer is under way.
    bool Transferring(int timeoutMs) {
        std::string text;
        const int64_t start = NowMs();
        while (text.find("transferring\n") == std::string::npos) {
            const int left = timeoutMs - static_cast<int>(NowMs() - start);
            pollfd fd = {output_, POLLIN, 0};
            char buffer[64];
            if (left <= 0 || poll(&fd, 1, left) <= 0) {
                return false;
            }
            const ssize_t got = read(output_, buffer, sizeof buffer);
            if (got <= 0) {
                return false;
            }
            text.append(buffer, static_cast<size_t>(got));
        }
        return true;
    }

    // Kills it as a crash would and reaps it.
    void Kill() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

  private:
    pid_t pid_ = -1;
    int output_ = -1;
};

class ClientKillTest : public KillTest {
  protected:
    void SetUp() override {
        TransportServerTest::SetUp();
        storage_ = root_ + "/photos";
        fs::create_directories(storage_);
        std::ofstream(storage_ + "/big.bin", std::ios::binary) << std::string(kObjectSize, '\x5A');
        ConfigureServer({"idle-exit-ms = 3000", "[camera]", "model = VX-100",
                         "port = usb\\VX100-0001", "port-parameter = 1", "storage = " + storage_,
                         "property = 0xD02E u32 65536", "property = 0xD02F u32 65536"});
    }
    void TearDown() override {
        client_.Terminate();
        ExpectOnlyWhatTheKilledLeft();
        TransportServerTest::TearDown();
    }

    SessionHandle Open() {
        const SourceRecord source = SourceOf("VX-100", u"usb\\VX100-0001", 1);
        SessionHandle handle = nullptr;
        EXPECT_EQ(0u, client_.OpenSession(&source, Ignore, 0, &handle, nullptr));
        return handle;
    }

    CPTPClient client_{ReadSettingsFile, ProgramFolder(), SystemSocketLibrary()};
    std::string storage_;
};

TEST_F(ClientKillTest, KilledDownloaderLetsItsObjectGo) {
    Helper helper({"download", std::to_string(kBigObject), std::to_string(kObjectSize)});
    ASSERT_TRUE(helper.Transferring(10000));
    ASSERT_EQ(VX_OK, client_.Initialise());
    // While the helper's read is in progress the object cannot be deleted.
    SessionHandle handle = Open();
    ASSERT_NE(nullptr, handle);
    EXPECT_EQ(0x2019u, client_.DeleteObject(handle, kBigObject, 0));
    NoteObjectsBeforeKill();
    helper.Kill();
    EXPECT_TRUE(WaitFor([&] { return client_.DeleteObject(handle, kBigObject, 0) == 0; }, 5000))
        << "the dead client's read still holds the object";
    EXPECT_FALSE(fs::exists(storage_ + "/big.bin"));
    EXPECT_EQ(0u, client_.CloseSession(handle));
}

TEST_F(ClientKillTest, KilledUploaderHasItsPartialFileRemoved) {
    Helper helper({"upload", "up.bin", std::to_string(kObjectSize)});
    ASSERT_TRUE(helper.Transferring(10000));
    ASSERT_TRUE(fs::exists(storage_ + "/up.bin")) << "the first chunk made the file";
    EXPECT_LT(fs::file_size(storage_ + "/up.bin"), kObjectSize);
    NoteObjectsBeforeKill();
    helper.Kill();
    // A session opens at once, and the server removes the partial file when it sees the
    // helper's session end.
    ASSERT_EQ(VX_OK, client_.Initialise());
    SessionHandle handle = Open();
    ASSERT_NE(nullptr, handle);
    EXPECT_TRUE(WaitFor([&] { return !fs::exists(storage_ + "/up.bin"); }, 5000));
    uint32_t count = 0;
    EXPECT_EQ(0u, client_.GetNumObjects(handle, 0xFFFFFFFFu, 0, 0, &count));
    EXPECT_EQ(1u, count);
    EXPECT_EQ(0u, client_.CloseSession(handle));
}

}  // namespace
}  // namespace zv::test
