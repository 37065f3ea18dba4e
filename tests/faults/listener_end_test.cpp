// The library, loaded at run time as a caller loads it, with a session whose event callback does
// not return: Free_vxCPTPClient closes the session within the close's bound and leaves the
// listener to finish on its own, and the library stays loaded while that thread runs, so that
// an unload never leaves it in unmapped code.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fake_server.h"
#include "fault_support.h"
#include "platform/time.h"
#include "transport_fixture.h"
#include "zivodizu/codes.h"
#include "zivodizu/zivodizu.h"

namespace zv::test {
namespace {

using GetEntry = uint32_t (*)(vxCPTPClient**);
using FreeEntry = uint32_t (*)(vxCPTPClient*);

struct StuckCallback {
    std::atomic<bool> entered{false};
    std::atomic<bool> released{false};
    std::atomic<bool> left{false};
};

uint32_t ZV_CDECL StayInCallback(uint32_t, const void*, uint32_t, uintptr_t context) {
    auto& stuck = *reinterpret_cast<StuckCallback*>(context);
    stuck.entered = true;
    while (!stuck.released) {
        platform::SleepMs(1);
    }
    stuck.left = true;
    return 0;
}

// An event message of type 2.
std::vector<uint8_t> EventBytes(uint32_t code) {
    std::vector<uint8_t> message(9, 0);
    message[0] = 9;
    message[4] = 2;
    for (int i = 0; i < 4; ++i) {
        message[5 + i] = static_cast<uint8_t>(code >> (8 * i));
    }
    return message;
}

class ListenerEndTest : public TransportServerTest {};

TEST_F(ListenerEndTest, FreeLeavesAStuckListenerToFinishAndTheLibraryLoadedMeanwhile) {
    const size_t threads = Threads();
    FakeScript script;
    script.event = EventBytes(0x4006);
    auto server = std::make_unique<FakeServer>(script);
    ASSERT_NE(0, server->Port());
    const std::string folder = NetworkLibraryFolder(root_, server->Port());
    ASSERT_FALSE(folder.empty());
    const std::string path = folder + "libzivodizu.so";
    std::filesystem::copy_file(ProgramFolder() + "libzivodizu.so", path);

    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, library) << dlerror();
    const auto get = reinterpret_cast<GetEntry>(dlsym(library, "Get_vxCPTPClient"));
    const auto release = reinterpret_cast<FreeEntry>(dlsym(library, "Free_vxCPTPClient"));
    ASSERT_TRUE(get != nullptr && release != nullptr);
    vxCPTPClient* client = nullptr;
    ASSERT_EQ(0u, get(&client));
    static StuckCallback stuck;  // outlives the listener
    const SourceRecord source = SourceOf("VX-100", u"usb\\VX100-0001", 1);
    SessionHandle session = nullptr;
    ASSERT_EQ(0u, client->OpenSession(&source, StayInCallback, reinterpret_cast<uintptr_t>(&stuck),
                                      &session, nullptr));
    ASSERT_TRUE(WaitFor([] { return stuck.entered.load(); }, 5000));

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(0u, release(client));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6))
        << "the close's two waits of a second, and a generous bound for the rest";
    EXPECT_FALSE(stuck.left);
    EXPECT_EQ(0, dlclose(library));
    void* stillLoaded = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(nullptr, stillLoaded) << "the library went while its listener still runs";
    if (stillLoaded != nullptr) {
        dlclose(stillLoaded);
    }

    // The callback returns into the library's code, and the listener ends.
    stuck.released = true;
    EXPECT_TRUE(WaitFor([] { return stuck.left.load(); }, 5000));
    server.reset();
    EXPECT_TRUE(ThreadsSettleAt(threads));
}

}  // namespace
}  // namespace zv::test
