// The socket control channel opened locally: it starts the camera server through the control
// block, waits for the TCP port that the server publishes there and talks to it over TCP; a server
// that a mailslot client started is not used that way.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/shared_memory.h"
#include "platform/socket.h"
#include "platform/time.h"
#include "transport/control_block.h"
#include "transport/mailslot_control_channel.h"
#include "transport/socket_control_channel.h"
#include "transport/wire.h"
#include "transport_fixture.h"
#include "zivodizu/codes.h"

namespace zv::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Long enough for any server start here; a wait that fails ends well before the default minute.
constexpr uint32_t kServerWaitMs = 5000;

bool Running(uint32_t slot) {
    return slot != 0 && slot != kServerStopped;
}

// A channel and the control block handle that its Open yields.
template <typename Channel>
struct Opened {
    Channel channel;
    platform::SharedMemory control;

    Result Open() {
        channel.SetDefaultTimeoutForTesting(kServerWaitMs);
        platform::SharedMemoryHandle raw = nullptr;
        const auto result = channel.Open(nullptr, kControlChannelName, &raw, Remote::kNo);
        control.Reset(raw);
        return result;
    }
};

class SocketLaunchTest : public TransportServerTest {
  protected:
    void SetUp() override {
        TransportServerTest::SetUp();
        uint16_t obtained = 0;
        ASSERT_EQ(platform::StartSocketLibrary(platform::kSocketVersion20, &obtained),
                  platform::kOk);
        ConfigureServer({"idle-exit-ms = 200", "[camera]", "model = VX-100", "port = usb\\cam1"});
    }
    void TearDown() override {
        platform::StopSocketLibrary();
        TransportServerTest::TearDown();
    }
};

TEST_F(SocketLaunchTest, LaunchesTheServerAndEnumeratesOverItsPort) {
    Opened<CSocketControlChannel> control;
    ASSERT_EQ(control.Open(), VX_OK);
    ASSERT_NE(control.control.Get(), nullptr);
    EXPECT_EQ(Slot(control.control.Get(), kSlotCreatorKind), 0u);
    EXPECT_TRUE(Running(Slot(control.control.Get(), kSlotServerPort)));

    const Bytes request = RequestMessage(0x9D10, 0);
    uint32_t size = static_cast<uint32_t>(request.size());
    ASSERT_EQ(control.channel.SendCommandLine(request.data(), &size, kDefaultTimeout), VX_OK);
    Bytes response(4096, 0);
    size = static_cast<uint32_t>(response.size());
    const auto received = control.channel.ReceiveCommandLine(response.data(), &size, 5000);
    ASSERT_TRUE(received == VX_OK || received == VX_CLOSED_AFTER_DATA) << received.value();
    ASSERT_EQ(size, 41u + 328);
    WireReader reader(response.data(), size);
    reader.Seek(7);
    EXPECT_EQ(reader.U32(), 0u);  // result
    reader.Seek(21);
    EXPECT_EQ(reader.U32(), 1u);  // one source
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(response.data() + 41)), "VX-100");
    EXPECT_EQ(control.channel.Close(), VX_OK);
    control.control.Reset();
}

TEST_F(SocketLaunchTest, RefusesAServerThatAMailslotClientStarted) {
    Opened<CMailslotControlChannel> local;
    ASSERT_EQ(local.Open(), VX_OK);
    ASSERT_EQ(Slot(local.control.Get(), kSlotCreatorKind), 1u);
    ASSERT_TRUE(WaitFor([&] { return Running(Slot(local.control.Get(), kSlotServerPort)); },
                        kServerWaitMs));

    Opened<CSocketControlChannel> network;
    const uint32_t start = platform::TickCount();
    EXPECT_EQ(network.Open(), VX_ERR_COMMUNICATION);
    EXPECT_EQ(network.control.Get(), nullptr);
    EXPECT_LT(platform::TickCount() - start, kServerWaitMs);  // refused, not waited out
    EXPECT_EQ(local.channel.Close(), VX_OK);
}

// The wait for the port ends with what the server publishes.
struct PublishCase {
    const char* config;
    uint32_t result;
    uint32_t atLeastMs;  // how long the server keeps the client waiting
};

class SocketLaunchWaitTest : public SocketLaunchTest,
                             public ::testing::WithParamInterface<PublishCase> {};

TEST_P(SocketLaunchWaitTest, WaitsForWhatTheServerPublishes) {
    ConfigureServer({"idle-exit-ms = 200", GetParam().config, "[camera]", "model = VX-100",
                     "port = usb\\cam1"});
    CSocketControlChannel channel;
    channel.SetDefaultTimeoutForTesting(kServerWaitMs);
    LinePair ids{0, 0};
    platform::SharedMemoryHandle raw = nullptr;
    const uint32_t start = platform::TickCount();
    EXPECT_EQ(channel.EnsureServer(&ids, kControlChannelName, &raw, kDefaultTimeout).value(),
              GetParam().result);
    EXPECT_GE(platform::TickCount() - start, GetParam().atLeastMs);
    const platform::SharedMemory control(raw);
    if (GetParam().result == ::VX_OK) {
        ASSERT_NE(raw, nullptr);
        const uint32_t port = Slot(raw, kSlotServerPort);
        EXPECT_TRUE(Running(port));
        EXPECT_EQ(ids.command, port);
        EXPECT_EQ(ids.event, port);
    } else {
        EXPECT_EQ(raw, nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Publications, SocketLaunchWaitTest,
                         ::testing::Values(PublishCase{"publish-delay-ms = 300", ::VX_OK, 300},
                                           PublishCase{"server-error = 0x1234", 0x1234, 0}));

}  // namespace
}  // namespace zv::test
