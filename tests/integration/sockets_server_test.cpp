// The library in network mode against a camera server started standalone with --listen: the
// settings file beside the library names the server's address and port, and enumeration and a
// whole session open and close run over TCP.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "client/source_list.h"
#include "module/ptp_client.h"
#include "module/socket_library.h"
#include "platform/errors.h"
#include "platform/module.h"
#include "platform/process.h"
#include "platform/socket.h"
#include "platform/time.h"
#include "transport_fixture.h"
#include "zivodizu/codes.h"

namespace zv::test {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kWaitMs = 5000;

std::string ProgramFolder() {
    std::string path;
    EXPECT_TRUE(platform::GetOwnModulePath(path));
    return platform::FolderOf(path);
}

// Whether something accepts connections on the loopback port; the probe closes at once.
bool Listening(uint16_t port) {
    platform::SocketHandle handle = nullptr;
    if (platform::CreateStreamSocket(&handle) != platform::kOk) {
        return false;
    }
    const platform::Socket probe(handle);
    uint32_t error = platform::ConnectSocket(probe.Get(), {{127, 0, 0, 1}, port});
    if (error == platform::kWsaWouldBlock) {
        platform::NetworkEvents events;
        error = platform::WaitSocketEvents(probe.Get(), platform::kSocketConnect, kWaitMs, &events);
        if (error == platform::kOk) {
            error = events.errors[platform::kSocketConnectBit];
        }
    }
    return error == platform::kOk;
}

uint16_t FreePort() {
    platform::SocketHandle handle = nullptr;
    if (platform::CreateStreamSocket(&handle) != platform::kOk) {
        return 0;
    }
    const platform::Socket probe(handle);
    platform::Ipv4Endpoint bound;
    if (platform::ListenSocket(probe.Get(), {{127, 0, 0, 1}, 0}) != platform::kOk ||
        platform::GetLocalEndpoint(probe.Get(), &bound) != platform::kOk) {
        return 0;
    }
    return bound.port;
}

uint32_t ZV_CDECL StreamOpen(uintptr_t, uint32_t, uint32_t* error) {
    *error = 0;
    return 0;
}
uint32_t ZV_CDECL StreamClose(uintptr_t, uint32_t* error) {
    *error = 0;
    return 0;
}
uint32_t ZV_CDECL StreamWrite(uintptr_t context, const void* buffer, uint32_t* length,
                              uint32_t* error) {
    auto& items = *reinterpret_cast<std::vector<std::vector<uint8_t>>*>(context);
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    items.emplace_back(bytes, bytes + *length);
    *error = 0;
    return 0;
}

uint32_t ZV_CDECL IgnoreEvent(uint32_t, const void*, uint32_t, uintptr_t) {
    return 0;
}

class SocketsServerTest : public TransportServerTest {
  protected:
    void TearDown() override {
        if (port_ != 0) {
            // Idle once the client has gone, the server ends and its port refuses connections.
            // Every probe keeps the server busy for a moment, so they come further apart.
            uint32_t pause = 20;
            const uint32_t start = platform::TickCount();
            while (Listening(port_) && platform::TickCount() - start < 2 * kWaitMs) {
                platform::SleepMs(pause);
                pause = std::min<uint32_t>(2 * pause, 1000);
            }
            EXPECT_FALSE(Listening(port_));
        }
        TransportServerTest::TearDown();
    }

    // Starts the configured server on a free loopback port and lays out a library folder whose
    // settings file points at it: the model-data library beside DUVAVAZI.INI.
    void StartStandaloneServer() {
        port_ = FreePort();
        ASSERT_NE(port_, 0);
        const std::string bin = ProgramFolder();
        ASSERT_EQ(platform::StartDetachedProcess(
                      "\"" + bin + "REZORUZO\" --listen 127.0.0.1:" + std::to_string(port_)),
                  0u);
        ASSERT_TRUE(WaitFor([this] { return Listening(port_); }, kWaitMs));

        folder_ = root_ + "/library/";
        fs::create_directories(folder_);
        for (const char* file : {"lmCamDat.so", "lmCamDat.dat"}) {
            std::error_code error;
            ASSERT_TRUE(fs::copy_file(bin + file, folder_ + file, error)) << file;
        }
        std::ofstream(folder_ + "DUVAVAZI.INI") << "[Communication]\nAddress=127.0.0.1\n"
                                                << "PortNumber=" << port_ << "\n";
    }

    uint16_t port_ = 0;
    std::string folder_;
};

TEST_F(SocketsServerTest, EnumeratesOpensAndClosesOverTcp) {
    ConfigureServer({"idle-exit-ms = 300", "[camera]", "model = VX-100", "port = usb\\VX100-0001",
                     "property = 0xD02E u32 65536"});
    ASSERT_NO_FATAL_FAILURE(StartStandaloneServer());
    CPTPClient client(folder_, SystemSocketLibrary());
    ASSERT_EQ(0u, client.Initialise());

    std::vector<std::vector<uint8_t>> items;
    StreamTable stream{};
    stream.context = reinterpret_cast<uintptr_t>(&items);
    stream.open = StreamOpen;
    stream.close = StreamClose;
    stream.write = StreamWrite;
    uint32_t count = 0;
    ASSERT_EQ(0u, client.EnumSources(&count, &stream));
    ASSERT_EQ(1u, count);
    ASSERT_EQ(1u, items.size());
    ASSERT_EQ(340u, items[0].size());
    SourceRecord source{};
    std::memcpy(&source, items[0].data() + 12, sizeof source);
    EXPECT_STREQ("VX-100", source.modelName);

    SessionHandle handle = nullptr;
    ASSERT_EQ(0u, client.OpenSession(&source, IgnoreEvent, 0, &handle, nullptr));
    ASSERT_NE(nullptr, handle);
    SessionSnapshot snapshot{};
    ASSERT_GE(client.sessions().CopySession(handle, snapshot), 0);
    EXPECT_EQ(65536u, snapshot.maxIncomingDataSize);
    EXPECT_EQ(0u, client.CloseSession(handle));
    client.Terminate();
}

}  // namespace
}  // namespace zv::test
