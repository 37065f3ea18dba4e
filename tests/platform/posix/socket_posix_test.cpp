// A send to a peer that has gone fails with an error and never raises SIGPIPE, whatever the
// caller's disposition of the signal, which the layer leaves as it found it.
#include <gtest/gtest.h>
#include <signal.h>

#include <vector>

#include "platform/errors.h"
#include "platform/socket.h"

namespace zv::platform {
namespace {

TEST(SocketPosixTest, SendingToAClosedPeerRaisesNoSignal) {
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    struct sigaction saved {};
    ASSERT_EQ(sigaction(SIGPIPE, &defaults, &saved), 0);  // SIGPIPE would end this process

    SocketHandle handle = nullptr;
    ASSERT_EQ(CreateStreamSocket(&handle), kOk);
    Socket listener(handle);
    ASSERT_EQ(ListenSocket(listener.Get(), Ipv4Endpoint{{127, 0, 0, 1}, 0}), kOk);
    Ipv4Endpoint where;
    ASSERT_EQ(GetLocalEndpoint(listener.Get(), &where), kOk);
    ASSERT_EQ(CreateStreamSocket(&handle), kOk);
    Socket client(handle);
    const auto connecting = ConnectSocket(client.Get(), where);
    NetworkEvents events;
    if (connecting == kWsaWouldBlock) {
        ASSERT_EQ(WaitSocketEvents(client.Get(), kSocketConnect, 10000, &events), kOk);
    } else {
        ASSERT_EQ(connecting, kOk);
    }
    ASSERT_EQ(WaitSocketEvents(listener.Get(), kSocketAccept, 10000, &events), kOk);
    ASSERT_EQ(AcceptSocket(listener.Get(), &handle, nullptr), kOk);
    Socket(handle).Reset();  // the peer closes at once

    const std::vector<char> data(4096, 'x');
    auto result = kOk;
    for (int i = 0; i < 1000 && (result == kOk || result == kWsaWouldBlock); ++i) {
        uint32_t sent = 0;
        result = SendSocket(client.Get(), data.data(), static_cast<uint32_t>(data.size()), &sent);
    }
    EXPECT_EQ(result, kWsaConnectionReset);

    struct sigaction now {};
    ASSERT_EQ(sigaction(SIGPIPE, &saved, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

}  // namespace
}  // namespace zv::platform
