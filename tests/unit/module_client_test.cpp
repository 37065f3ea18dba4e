// The client object: initialisation, termination, the channel-kind choice, the slots that work
// before any session exists, and the close of sessions through the client.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/ptp_client.h"
#include "client/socket_library.h"
#include "fixtures/scripted_channel.h"
#include "fixtures/temp_folder.h"
#include "fixtures/test_session.h"
#include "module/settings.h"
#include "platform/dynlib.h"
#include "platform/event.h"
#include "platform/module.h"
#include "platform/thread.h"
#include "session/listener.h"
#include "session/session_table.h"
#include "zivodizu/codes.h"

namespace zv::test {
namespace {

// Stands in for the real socket library so that a test can set the start result, the reported
// version and the TCP check separately. The counters are mutable because the interface's methods
// are const. The client may still call Stop from its destructor, so the fake has to outlive it.
class FakeSockets final : public SocketLibrary {
  public:
    platform::Error Start(uint16_t* version) const override {
        // Counted before the result is returned, so a start that fails counts as well.
        ++starts;
        *version = version_;
        return startResult;
    }
    void Stop() const override { ++stops; }
    bool CanCreateTcpSocket() const override { return socketWorks; }

    platform::Error startResult;
    uint16_t version_ = kSocketVersion20;
    bool socketWorks = true;
    mutable int starts = 0;
    mutable int stops = 0;
};

// The folder of the test program, where the build puts lmCamDat and its data file.
std::filesystem::path ProgramFolder() {
    std::string path;
    // An ASSERT needs a function that returns void, so a failure here is recorded and the function
    // carries on with whatever path it has.
    EXPECT_TRUE(platform::GetOwnModulePath(path));
    return std::filesystem::path(path).parent_path();
}

// A private installation: the model-data library and its data file copied in.
void InstallModelData(const TempFolder& folder) {
    // The file extension differs by platform, so it is asked for rather than written out.
    // copy_file throws when the source is missing or the target already exists, so an incomplete
    // build shows up as an exception and not as a wrong result code.
    const std::string library = std::string("lmCamDat") + platform::LibraryExtension();
    std::filesystem::copy_file(ProgramFolder() / library, folder.path() / library);
    std::filesystem::copy_file(ProgramFolder() / "lmCamDat.dat", folder.path() / "lmCamDat.dat");
}

// A usable address together with a port other than zero selects network mode; without this file
// the client works with local channels.
constexpr const char kNetworkSettings[] = "[Communication]\nAddress=127.0.0.1\nPortNumber=15740\n";

// The callback is a plain function and cannot capture anything, so the names go to a global. It
// keeps its contents between enumerations, and a test must clear it before checking what was
// collected.
std::vector<std::string> g_models;

// Returns 0, which continues the enumeration, only when the context arrives as exactly 0xC0FFEE. A
// context that was lost or cut short would yield 1, end the enumeration at the first model and
// change the result the test sees.
uint32_t ZV_CDECL CollectModel(const char* model, uintptr_t context) {
    g_models.push_back(model);
    return context == 0xC0FFEE ? 0 : 1;
}

TEST(ClientInitialiseTest, WithoutTheModelDataLibraryGives10InLocalMode) {
    TempFolder folder;
    FakeSockets sockets;
    CPTPClient client(ReadSettingsFile, folder.folder(), sockets);
    EXPECT_EQ(VX_ERR_MODEL_DATA, client.Initialise());
    // The socket decision is made even though initialisation fails for lack of model data, so the
    // mode and the socket state can be checked after the error.
    EXPECT_EQ(kSocketsNotInUse, client.socketState());
    EXPECT_TRUE(client.UsesLocalChannels());
    EXPECT_EQ(1, sockets.starts);
    EXPECT_EQ(1, sockets.stops) << "local mode stops the socket library it started";
    // Every call initialises again; the socket library is not started a second time.
    EXPECT_EQ(VX_ERR_MODEL_DATA, client.Initialise());
    EXPECT_EQ(1, sockets.starts);
}

TEST(ClientInitialiseTest, NetworkModeNeedsAWorkingSocketLibraryOfVersion20) {
    // The stops column follows from whether the start succeeded. A failed start leaves nothing to
    // stop and its error becomes the socket state, while a library that started but was rejected
    // is stopped once and counts as not in use.
    struct Case {
        const char* name;
        platform::Error startResult;
        uint16_t version;
        bool socketWorks;
        platform::Error state;
        int stops;
    } cases[] = {
        {"start fails", platform::Error(10047), kSocketVersion20, true, platform::Error(10047), 0},
        {"version 1.1", platform::kOk, 0x0101, true, kSocketsNotInUse, 1},
        {"no TCP socket", platform::kOk, kSocketVersion20, false, kSocketsNotInUse, 1},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        folder.Write("DUVAVAZI.INI", kNetworkSettings);
        FakeSockets sockets;
        sockets.startResult = c.startResult;
        sockets.version_ = c.version;
        sockets.socketWorks = c.socketWorks;
        CPTPClient client(ReadSettingsFile, folder.folder(), sockets);
        // The folder holds no model-data library either, yet the result is the communication
        // error: a socket failure in network mode takes precedence over missing model data.
        EXPECT_EQ(VX_ERR_COMMUNICATION, client.Initialise()) << c.name;
        EXPECT_EQ(c.state, client.socketState()) << c.name;
        EXPECT_EQ(c.stops, sockets.stops) << c.name;
        // The settings that were read stay available after the failed initialisation.
        EXPECT_STREQ("127.0.0.1", client.settings().address) << c.name;
    }
}

TEST(ClientInitialiseTest, NetworkModeKeepsTheSocketLibraryAndChoosesSocketChannels) {
    TempFolder folder;
    folder.Write("DUVAVAZI.INI", kNetworkSettings);
    InstallModelData(folder);
    FakeSockets sockets;
    {
        // The inner scope destroys the client before the fake, so the stop made by the destructor
        // can be counted after it.
        CPTPClient client(ReadSettingsFile, folder.folder(), sockets);
        ASSERT_EQ(VX_OK, client.Initialise());
        EXPECT_EQ(platform::kOk, client.socketState());
        EXPECT_FALSE(client.UsesLocalChannels());
        EXPECT_EQ(15740u, client.settings().port);
        EXPECT_EQ(0, sockets.stops);
        client.Terminate();
        EXPECT_EQ(0, sockets.stops) << "the socket library stays started until destruction";
    }
    EXPECT_EQ(1, sockets.stops);
}

TEST(ClientInitialiseTest, LoadsTheModelDataLibraryFromItsOwnFolder) {
    TempFolder folder;
    InstallModelData(folder);
    FakeSockets sockets;
    CPTPClient client(ReadSettingsFile, folder.folder(), sockets);
    EXPECT_EQ(::VX_ERR_ENTRY_POINT_MISSING, client.EnumModelNames(0, 0))
        << "before initialisation the entry point is absent, even for a null value";
    ASSERT_EQ(VX_OK, client.Initialise());
    EXPECT_TRUE(client.UsesLocalChannels());
    // The same null value gave the entry-point error before initialisation, so the entry point is
    // checked first and the argument second.
    EXPECT_EQ(::VX_ERR_INVALID_ARGUMENT, client.EnumModelNames(0, 0));

    g_models.clear();
    EXPECT_EQ(0u, client.EnumModelNames(reinterpret_cast<uintptr_t>(&CollectModel), 0xC0FFEE));
    EXPECT_FALSE(g_models.empty());
    // The library's own result comes back unchanged: the callback's 1 stops the enumeration.
    g_models.clear();
    EXPECT_EQ(1u, client.EnumModelNames(reinterpret_cast<uintptr_t>(&CollectModel), 1));
    // The first call of the callback returned 1, so exactly one name was collected.
    EXPECT_EQ(1u, g_models.size());

    client.Terminate();
    EXPECT_EQ(::VX_ERR_ENTRY_POINT_MISSING,
              client.EnumModelNames(reinterpret_cast<uintptr_t>(&CollectModel), 0));
    client.Terminate();  // twice is harmless
    ASSERT_EQ(VX_OK, client.Initialise()) << "initialisation after termination loads anew";
    EXPECT_EQ(0u, client.EnumModelNames(reinterpret_cast<uintptr_t>(&CollectModel), 0xC0FFEE));
}

TEST(ClientInitialiseTest, ModelDataFileThatIsNoLibraryGives10) {
    TempFolder folder;
    folder.Write(std::string("lmCamDat") + platform::LibraryExtension(), "not a library");
    FakeSockets sockets;
    CPTPClient client(ReadSettingsFile, folder.folder(), sockets);
    EXPECT_EQ(VX_ERR_MODEL_DATA, client.Initialise());
    // The value 1 is no callable address. The call must return at the missing entry point without
    // ever using it.
    EXPECT_EQ(::VX_ERR_ENTRY_POINT_MISSING, client.EnumModelNames(1, 0));
}

class ClientSessionTest : public ::testing::Test {
  protected:
    // No settings file is written, so these tests run with local channels. A fatal failure here
    // makes the test framework skip the test body.
    void SetUp() override {
        InstallModelData(folder_);
        ASSERT_EQ(VX_OK, client_.Initialise());
    }

    TempFolder folder_;
    FakeSockets sockets_;
    // Declared last because its initialiser uses the two members above, and because members are
    // destroyed in reverse order: the client goes while its folder and socket library still exist.
    CPTPClient client_{ReadSettingsFile, folder_.folder(), sockets_};
};

TEST_F(ClientSessionTest, SlotsAnswer96ForUnknownHandles) {
    // The address of a local variable serves as a handle that is not null but belongs to no
    // session.
    int stranger = 0;
    uint32_t value = 0;
    EXPECT_EQ(::VX_ERR_INVALID_ARGUMENT, client_.VendorOp9D01(&stranger, &value));
    EXPECT_EQ(::VX_ERR_INVALID_ARGUMENT, client_.VendorOp9003(nullptr));
    EXPECT_EQ(::VX_ERR_INVALID_ARGUMENT, client_.GetNumObjects(&stranger, 1, 2, 3, &value));
    EXPECT_EQ(::VX_ERR_INVALID_ARGUMENT, client_.VendorOp9027(&stranger, 1, 0, 3, nullptr));
    uint16_t present = 0;
    EXPECT_EQ(::VX_ERR_INVALID_ARGUMENT,
              client_.GetDescriptorEntry(&stranger, 0, &present, &value));
    EXPECT_EQ(::VX_ERR_INVALID_ARGUMENT, client_.CloseSession(&stranger));
    EXPECT_EQ(::VX_ERR_INVALID_ARGUMENT, client_.CloseSession(nullptr));
}

TEST_F(ClientSessionTest, CloseSessionEndsTheSessionAndForgetsItsHandle) {
    TestSession session(client_.sessions());
    // The same request bytes are expected on both lines: first on the command line, where a
    // response follows, then on the event line, before the channel closes.
    const Bytes close = RequestMessage(MakeRequest(0x1003));
    session.channel()
        .ExpectSend(Line::kCommand, close)
        .Receive(Line::kCommand, ResponseMessage(0))
        .ExpectSend(Line::kEvent, close)
        .ExpectClose(0);
    // Taken while the record still exists; after the close it serves only as a lookup key.
    void* const handle = session.handle();
    SessionRecord* const record = session.Release();  // CloseSession frees it
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(0u, client_.CloseSession(handle));
    EXPECT_FALSE(client_.sessions().Find(handle));
}

TEST_F(ClientSessionTest, CloseSessionReturnsTheServersResult) {
    TestSession session(client_.sessions());
    session.channel()
        .AcceptSend(Line::kCommand)
        .Receive(Line::kCommand, ResponseMessage(0x2003))
        .AcceptSend(Line::kEvent)
        .ExpectClose(0);
    void* const handle = session.handle();
    (void)session.Release();
    EXPECT_EQ(0x2003u, client_.CloseSession(handle));
}

TEST_F(ClientSessionTest, TerminationClosesEverySessionAndThenKnowsNoHandle) {
    TestSession first(client_.sessions());
    TestSession second(client_.sessions());
    for (TestSession* session : {&first, &second}) {
        session->channel()
            .AcceptSend(Line::kCommand)
            .Receive(Line::kCommand, ResponseMessage(0))
            .AcceptSend(Line::kEvent)
            .ExpectClose(0);
    }
    void* const handle = first.handle();
    (void)first.Release();
    (void)second.Release();
    client_.Terminate();
    EXPECT_FALSE(client_.sessions().HasLock());
    // While the table lock exists, an unknown handle gets the invalid-argument code from
    // CloseSession. After termination the same call succeeds, whereas other slots still reject the
    // handle.
    EXPECT_EQ(::VX_OK, client_.CloseSession(handle)) << "no table lock: nothing to close";
    uint32_t value = 0;
    EXPECT_EQ(::VX_ERR_INVALID_ARGUMENT, client_.VendorOp9D01(handle, &value));
}

// What an event callback saw when it asked for its session during the client's termination.
struct TerminationProbe {
    CPTPClient* client = nullptr;
    void* handle = nullptr;
    // Stays 0 if the callback never runs, so the final check for 96 also proves that it was
    // called.
    uint32_t result = 0;
};

// The context carries the probe's address. The result is stored for the test and also returned,
// because the returned value is what the event reply to the server contains.
uint32_t ZV_CDECL AskForTheSession(uint32_t, const void*, uint32_t, uintptr_t context) {
    auto* probe = reinterpret_cast<TerminationProbe*>(context);
    uint32_t value = 0;
    probe->result = probe->client->VendorOp9D01(probe->handle, &value);
    return probe->result;
}

TEST_F(ClientSessionTest, EventCallbackThatAsksForItsSessionDuringTerminationGets96) {
    TestSession session(client_.sessions());
    TerminationProbe probe{&client_, session.handle(), 0};
    SessionRecord& record = session.record();
    const Bytes close = RequestMessage(MakeRequest(0x1003));
    ScriptedChannel& channel = session.channel();
    // Empty while the script is written. The lambda captures it by reference, so it sees the
    // pointer assigned once the listener has started.
    std::shared_ptr<ListenerShare> listener;
    // The event is tied to the first send on the event line, which is the close request, so it
    // reaches the listener while the termination is under way. The reply must then carry 96, the
    // callback's own result.
    channel.ExpectSend(Line::kCommand, close)
        .Receive(Line::kCommand, ResponseMessage(0))
        .ExpectSend(Line::kEvent, close)
        // An event that the server sent just before it saw the close.
        .Receive(Line::kEvent, EventMessage(2, 0x4002))
        .AfterSends(Line::kEvent, 1)
        .ExpectSend(Line::kEvent, EventReplyMessage(0x4002, ::VX_ERR_INVALID_ARGUMENT))
        .Then([&listener] {
            // The close has asked the listener to stop; it then leaves its loop.
            for (int i = 0; i < 5000 && listener->running.load() != 0; ++i) {
                // At most 5000 waits of one millisecond, so a listener that never stops cannot
                // hang the test here.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        })
        .ExpectClose(0);
    // Set before the listener starts, so that no event can arrive without a callback in place.
    record.eventCallback =
        EventCallbackRecord{AskForTheSession, reinterpret_cast<uintptr_t>(&probe), 0};
    ASSERT_EQ(VX_OK, StartListener(record));
    // Copied only now because StartListener fills it in. The shared pointer keeps the listener's
    // state alive for the script after the termination has freed the record.
    listener = record.listener;
    ASSERT_TRUE(channel.WaitForReceivesTaken(Line::kEvent));
    (void)session.Release();  // the termination frees it

    client_.Terminate();
    EXPECT_EQ(::VX_ERR_INVALID_ARGUMENT, probe.result);
}

}  // namespace
}  // namespace zv::test
