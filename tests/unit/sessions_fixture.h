// A client whose channels are scripted: the fixture of the enumeration and session tests.
//
// The client asks the installed factory for its channels; the test scripts them first and hands
// them over in the order the client asks for them. The client owns and deletes each channel it
// receives (the control channel at its destruction, a session channel at its close).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>

#include "client/channel_factory.h"
#include "client/ptp_client.h"
#include "client/socket_library.h"
#include "fixtures/scripted_channel.h"
#include "fixtures/temp_folder.h"
#include "module/settings.h"
#include "platform/dynlib.h"
#include "platform/module.h"

namespace zv::test {

class ScriptedChannelFactory final : public ChannelFactory {
  public:
    ~ScriptedChannelFactory() override {
        for (ScriptedChannel* channel : controls_) {
            delete channel;
        }
        for (ScriptedChannel* channel : sessions_) {
            delete channel;
        }
    }
    // A channel for the client's next request of that kind; the client will own it.
    ScriptedChannel& AddControl() { return *controls_.emplace_back(new ScriptedChannel); }
    ScriptedChannel& AddSession() { return *sessions_.emplace_back(new ScriptedChannel); }

    std::unique_ptr<CChannel> NewControlChannel(bool local) override {
        EXPECT_TRUE(local);
        return Take(controls_, "control");
    }
    std::unique_ptr<CChannel> NewSessionChannel(bool local) override {
        EXPECT_TRUE(local);
        return Take(sessions_, "session");
    }

  private:
    static std::unique_ptr<CChannel> Take(std::deque<ScriptedChannel*>& queue, const char* kind) {
        if (queue.empty()) {
            ADD_FAILURE() << "unexpected " << kind << " channel";
            return nullptr;
        }
        ScriptedChannel* channel = queue.front();
        queue.pop_front();
        return std::unique_ptr<CChannel>(channel);
    }

    std::deque<ScriptedChannel*> controls_;
    std::deque<ScriptedChannel*> sessions_;
};

class NoSockets final : public SocketLibrary {
  public:
    platform::Error Start(uint16_t* version) const override {
        *version = kSocketVersion20;
        return platform::kOk;
    }
    void Stop() const override {}
    bool CanCreateTcpSocket() const override { return true; }
};

// The model data of the tests: the three capability codes that the descriptor entry 26 consults,
// for two models.
inline constexpr const char kTestModelData[] =
    "model \"VX-100\"\n"
    "property 0x0002 UINT32\nvalue 1\n"
    "property 0x0003 UINT32\nvalue 0\n"
    "property 0x0004 UINT32\nvalue 1\n"
    "model \"VX-ONLY2\"\n"
    "property 0x0002 UINT32\nvalue 1\n"
    "model \"VX-WRONG\"\n"
    "property 0x0002 UINT32\nvalue 2\n"
    "property 0x0003 UINT16\nvalue 0\n";

// A local-mode client in a private installation with the test model data, using the factory.
class ScriptedClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string path;
        ASSERT_TRUE(platform::GetOwnModulePath(path));
        const std::string library = std::string("lmCamDat") + platform::LibraryExtension();
        std::filesystem::copy_file(std::filesystem::path(path).parent_path() / library,
                                   folder_.path() / library);
        folder_.Write("lmCamDat.dat", kTestModelData);
        SetChannelFactoryForTesting(&factory_);
        ASSERT_EQ(VX_OK, client_.Initialise());
    }
    void TearDown() override {
        client_.Terminate();
        SetChannelFactoryForTesting(nullptr);
    }

    TempFolder folder_;
    NoSockets sockets_;
    ScriptedChannelFactory factory_;
    CPTPClient client_{ReadSettingsFile, folder_.folder(), sockets_};
};

}  // namespace zv::test
