// A server that a client started locally also serves this host's network clients: it publishes a
// TCP port in the control block beside its main mailslot id, serves control lines and sessions on
// it as in network mode, and withdraws the port with the id.
#include <algorithm>
#include <string>

#include "platform/errors.h"
#include "platform/socket.h"
#include "server_fixture.h"
#include "tcp_client.h"

namespace zv::server_test {
namespace {

constexpr const char* kCamera =
    "[camera]\n"
    "model = VX-100\n"
    "port = usb\\VX100-0001\n";
constexpr const char* kSessionName = "VX-100_VX100-0001";

// The address the library connects to when it started the server: the first one that this
// host's name looks up to.
platform::Ipv4Endpoint ThisHost() {
    std::string host;
    platform::Ipv4Endpoint address;
    EXPECT_EQ(platform::GetOwnHostName(host), platform::kOk);
    EXPECT_EQ(platform::LookUpHostAddress(host.c_str(), &address), platform::kOk);
    return address;
}

class ServerPortTest : public ServerTest {
  protected:
    void SetUp() override {
        ServerTest::SetUp();
        uint16_t obtained = 0;
        ASSERT_EQ(platform::StartSocketLibrary(platform::kSocketVersion20, &obtained),
                  platform::kOk);
        socketsStarted_ = true;
    }

    void TearDown() override {
        ServerTest::TearDown();
        if (socketsStarted_) {
            platform::StopSocketLibrary();
        }
    }

    // Connects to the port on this host's address and handshakes as a network client does.
    void Handshaken(TcpClient& line, uint16_t port, uint16_t commandPort = 0) {
        platform::Ipv4Endpoint to = ThisHost();
        to.port = port;
        ASSERT_EQ(line.Connect(to), platform::kOk);
        const std::string name =
            std::to_string(to.address[0]) + "." + std::to_string(to.address[1]) + "." +
            std::to_string(to.address[2]) + "." + std::to_string(to.address[3]);
        Bytes answer;
        ASSERT_TRUE(line.Exchange(
            HandshakeMessage(name, commandPort != 0 ? commandPort : line.LocalPort()), answer));
        ASSERT_EQ(answer.size(), 273u);
        EXPECT_EQ(U32At(answer, 269), 0u);
    }

    bool socketsStarted_ = false;
};

TEST_F(ServerPortTest, ServesThisHostsNetworkClientsOnThePortItPublishes) {
    StartServer(kCamera);
    const uint32_t port = control_.WaitFor(kServerPort, Published, kWaitMs);
    ASSERT_TRUE(Published(port));
    ASSERT_LE(port, 0xFFFFu);
    // Published together with the main mailslot id.
    EXPECT_TRUE(Published(control_.Read(kServerMailslotId)));

    TcpClient control;
    ASSERT_NO_FATAL_FAILURE(Handshaken(control, static_cast<uint16_t>(port)));
    // An open network line keeps the server from idling out (idle-exit-ms is 300).
    platform::SleepMs(450);
    Bytes answer;
    ASSERT_TRUE(control.Exchange(RequestMessage(0x9D10, {}, 0, 0), answer));
    ASSERT_EQ(answer.size(), 41u + 328);
    EXPECT_EQ(U32At(answer, 7), 0u);
    EXPECT_EQ(U32At(answer, 21), 1u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(answer.data() + 41)), "VX-100");

    // A session opened there gets a port of its own on the same address.
    Bytes open(256, 0);
    std::copy_n(kSessionName, std::char_traits<char>::length(kSessionName), open.begin());
    ASSERT_TRUE(control.Exchange(RequestMessage(0x1002, open, 1, 0), answer));
    ASSERT_EQ(answer.size(), 54u);
    EXPECT_EQ(U32At(answer, 7), 0u);
    const uint32_t sessionPort = U32At(answer, 46);
    EXPECT_EQ(U32At(answer, 50), sessionPort);
    TcpClient command;
    TcpClient event;
    ASSERT_NO_FATAL_FAILURE(Handshaken(command, static_cast<uint16_t>(sessionPort)));
    ASSERT_NO_FATAL_FAILURE(
        Handshaken(event, static_cast<uint16_t>(sessionPort), command.LocalPort()));

    // Once its clients have gone, the server idles out and withdraws the port.
    for (TcpClient* line : {&control, &command, &event}) {
        line->Close();
    }
    EXPECT_EQ(control_.WaitFor(
                  kServerPort, [](uint32_t v) { return v == kNotRunning; }, kWaitMs),
              kNotRunning);
}

TEST_F(ServerPortTest, DelaysThePortWithTheMainMailslotId) {
    const uint32_t start = platform::TickCount();
    StartServer("publish-delay-ms = 300\n");
    ASSERT_TRUE(Published(control_.WaitFor(kServerPort, Published, kWaitMs)));
    EXPECT_GE(platform::TickCount() - start, 300u);
    EXPECT_TRUE(Published(control_.Read(kServerMailslotId)));
}

// Where the main mailslot id is not published, neither is the port.
class NoPortTest : public ServerPortTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(NoPortTest, PublishesNoPortWhereItPublishesNoId) {
    StartServer(GetParam());
    // The first change of the slot is the withdrawal after the idle time.
    EXPECT_EQ(control_.WaitFor(
                  kServerPort, [](uint32_t v) { return v != 0; }, kWaitMs),
              kNotRunning);
}

INSTANTIATE_TEST_SUITE_P(Configurations, NoPortTest,
                         ::testing::Values("publish = no\n", "server-error = 7\n"));

}  // namespace
}  // namespace zv::server_test
