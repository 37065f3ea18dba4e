// What the POSIX socket layer adds: a send to a peer that has gone fails with an error and never
// raises SIGPIPE; a file's bytes go to a socket straight from the file.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/errors.h"
#include "platform/socket.h"

namespace zv::platform {
namespace {

// A connected pair of loopback sockets.
void Connect(Socket& client, Socket& server) {
    SocketHandle handle = nullptr;
    ASSERT_EQ(CreateStreamSocket(&handle), kOk);
    Socket listener(handle);
    ASSERT_EQ(ListenSocket(listener.Get(), Ipv4Endpoint{{127, 0, 0, 1}, 0}), kOk);
    Ipv4Endpoint where;
    ASSERT_EQ(GetLocalEndpoint(listener.Get(), &where), kOk);
    ASSERT_EQ(CreateStreamSocket(&handle), kOk);
    client.Reset(handle);
    const auto connecting = ConnectSocket(client.Get(), where);
    NetworkEvents events;
    if (connecting == kWsaWouldBlock) {
        ASSERT_EQ(WaitSocketEvents(client.Get(), kSocketConnect, 10000, &events), kOk);
    } else {
        ASSERT_EQ(connecting, kOk);
    }
    ASSERT_EQ(WaitSocketEvents(listener.Get(), kSocketAccept, 10000, &events), kOk);
    ASSERT_EQ(AcceptSocket(listener.Get(), &handle, nullptr), kOk);
    server.Reset(handle);
}

// A file of size pattern bytes, open for reading; removed when the test ends.
class PatternFile {
  public:
    explicit PatternFile(size_t size) : bytes_(size) {
        for (size_t i = 0; i < size; ++i) {
            bytes_[i] = static_cast<char>(i * 7 + i / 251);
        }
        char name[] = "/tmp/zv-send-file-XXXXXX";
        fd_ = mkstemp(name);
        if (fd_ >= 0) {
            unlink(name);
            written_ = write(fd_, bytes_.data(), size) == static_cast<ssize_t>(size);
        }
    }
    ~PatternFile() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    PatternFile(const PatternFile&) = delete;
    PatternFile& operator=(const PatternFile&) = delete;

    [[nodiscard]] bool Ready() const { return written_; }
    [[nodiscard]] int Fd() const { return fd_; }
    [[nodiscard]] const std::vector<char>& Bytes() const { return bytes_; }

  private:
    std::vector<char> bytes_;
    int fd_ = -1;
    bool written_ = false;
};

// A send never raises SIGPIPE, whatever the caller's disposition of the signal (which the layer
// leaves as it found it); a send from a file is the exception.
class SocketPosixTest : public ::testing::Test {
  protected:
    void SetUp() override {
        struct sigaction defaults {};
        defaults.sa_handler = SIG_DFL;
        ASSERT_EQ(sigaction(SIGPIPE, &defaults, &saved_), 0);  // SIGPIPE would end this process
    }
    void TearDown() override {
        struct sigaction now {};
        ASSERT_EQ(sigaction(SIGPIPE, &saved_, &now), 0);
        EXPECT_EQ(now.sa_handler, SIG_DFL);
    }

  private:
    struct sigaction saved_ {};
};

TEST_F(SocketPosixTest, SendingToAClosedPeerRaisesNoSignal) {
    Socket client;
    Socket server;
    ASSERT_NO_FATAL_FAILURE(Connect(client, server));
    server.Reset();  // the peer closes at once

    const std::vector<char> data(4096, 'x');
    auto result = kOk;
    for (int i = 0; i < 1000 && (result == kOk || result == kWsaWouldBlock); ++i) {
        uint32_t sent = 0;
        result = SendSocket(client.Get(), data.data(), static_cast<uint32_t>(data.size()), &sent);
    }
    EXPECT_EQ(result, kWsaConnectionReset);
}

TEST_F(SocketPosixTest, SendsAFilesBytesStraightFromTheFile) {
    const PatternFile file(300000);
    ASSERT_TRUE(file.Ready());
    Socket client;
    Socket server;
    ASSERT_NO_FATAL_FAILURE(Connect(client, server));
    // From an offset to the end, in as many sends as the socket takes; at the end nothing.
    constexpr uint32_t kStart = 1000;
    const auto size = static_cast<uint32_t>(file.Bytes().size());
    std::vector<char> received;
    uint32_t done = kStart;
    while (received.size() < size - kStart) {
        uint32_t sent = 0;
        const Error result =
            done < size ? SendFileOnSocket(client.Get(), file.Fd(), done, size - done, &sent)
                        : kWsaWouldBlock;
        ASSERT_TRUE(result == kOk || result == kWsaWouldBlock) << result.value();
        done += sent;
        char buffer[65536];
        uint32_t count = 0;
        if (ReceiveSocket(server.Get(), buffer, sizeof buffer, &count) == kOk) {
            received.insert(received.end(), buffer, buffer + count);
        }
    }
    EXPECT_TRUE(std::equal(received.begin(), received.end(), file.Bytes().begin() + kStart));
    uint32_t sent = 99;
    EXPECT_EQ(SendFileOnSocket(client.Get(), file.Fd(), size, 10, &sent), kOk);
    EXPECT_EQ(sent, 0u);
}

// sendfile cannot hold SIGPIPE back: a process that uses it ignores the signal, and then the
// send fails with the peer's reset.
TEST_F(SocketPosixTest, SendingAFileToAClosedPeerFails) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction saved {};
    ASSERT_EQ(sigaction(SIGPIPE, &ignore, &saved), 0);
    const PatternFile file(1u << 20);
    ASSERT_TRUE(file.Ready());
    Socket client;
    Socket server;
    ASSERT_NO_FATAL_FAILURE(Connect(client, server));
    server.Reset();

    Error result = kOk;
    for (int i = 0; i < 1000 && (result == kOk || result == kWsaWouldBlock); ++i) {
        uint32_t sent = 0;
        result = SendFileOnSocket(client.Get(), file.Fd(), 0, 1u << 20, &sent);
    }
    EXPECT_EQ(result, kWsaConnectionReset);
    ASSERT_EQ(sigaction(SIGPIPE, &saved, nullptr), 0);
}

}  // namespace
}  // namespace zv::platform
