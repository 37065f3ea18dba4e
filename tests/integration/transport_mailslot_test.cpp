// The local transport against the real camera server: launch on demand, attach
// to a running or starting server, relaunch, the server's errors and refusals,
// attaches from two processes at once, messages in both directions, and the
// Windows 9x family's paths.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "environment.h"
#include "platform/module.h"
#include "platform/mutex.h"
#include "platform/shared_memory.h"
#include "platform/time.h"
#include "transport/control_block.h"
#include "transport/install.h"
#include "transport/mailslot_control_channel.h"
#include "transport/mailslot_session_channel.h"
#include "transport/wire.h"
#include "transport_fixture.h"
#include "zivodizu/codes.h"
#include "zivodizu/stream_table.h"

namespace zv::test {
namespace {

using Bytes = std::vector<uint8_t>;

// The tests send this operation as a round trip that a working line answers with result 0; 0x9FFF
// serves as the operation that the server answers with an error.
constexpr uint16_t kEnumerateSources = 0x9D10;

// A control channel and the control block handle its Open yields.
struct Attached {
    CMailslotControlChannel channel;
    platform::SharedMemory control;

    Result Open(const char* name = kControlChannelName) {
        platform::SharedMemoryHandle raw = nullptr;
        const auto result = channel.Open(nullptr, name, &raw, Remote::kNo);
        // The handle is taken over whatever the result, so a test can check after a failed Open
        // that control is still empty.
        control.Reset(raw);
        return result;
    }
};

// Sends request on the command line and receives the answer into a buffer.
Result Transact(CChannel& channel, const Bytes& request, Bytes& response) {
    // The size goes in as the length of the request and is reused below as the capacity of the
    // answer buffer, then as the length received.
    uint32_t size = static_cast<uint32_t>(request.size());
    const auto sent = channel.SendCommandLine(request.data(), &size, kDefaultTimeout);
    if (sent != VX_OK) {
        return sent;
    }
    response.assign(64 * 1024, 0);
    size = static_cast<uint32_t>(response.size());
    const auto received = channel.ReceiveCommandLine(response.data(), &size, 5000);
    // Cut to the received length, or emptied on failure, so that a caller never reads the zero
    // padding as part of an answer.
    response.resize(received == VX_OK ? size : 0);
    return received;
}

uint32_t LengthField(const Bytes& message) {
    WireReader reader(message.data(), message.size());
    return reader.U32();
}

// The result occupies bytes 7 to 10, so a message has to be at least 11 bytes long to hold it.
uint32_t ResultField(const Bytes& message) {
    WireReader reader(message.data(), message.size());
    reader.Seek(7);
    return reader.U32();
}

// Records what ReceiveCommandLineToStream delivers.
struct RecordingSink {
    std::vector<Bytes> writes;
    int closes = 0;

    static uint32_t Open(uintptr_t, uint32_t, uint32_t* error) {
        *error = 0;
        return 0;
    }
    static uint32_t Close(uintptr_t context, uint32_t* error) {
        ++reinterpret_cast<RecordingSink*>(context)->closes;
        *error = 0;
        return 0;
    }
    // The context is the sink that Table stored. The bytes are copied at once, so the sink does
    // not depend on the caller's buffer after the call, and each call stays a separate entry in
    // writes.
    static uint32_t Write(uintptr_t context, const void* buffer, uint32_t* length,
                          uint32_t* error) {
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        reinterpret_cast<RecordingSink*>(context)->writes.emplace_back(bytes, bytes + *length);
        *error = 0;
        return 0;
    }
    // The table holds a plain pointer to this sink, so the sink must outlive the table's use and
    // must not be moved or copied in the meantime.
    StreamTable Table() {
        return StreamTable{reinterpret_cast<uintptr_t>(this),
                           kStreamFormatWord,
                           kProgressNone,
                           Open,
                           Close,
                           nullptr,
                           Write,
                           nullptr,
                           nullptr,
                           nullptr};
    }
    [[nodiscard]] Bytes Joined() const {
        Bytes all;
        for (const Bytes& write : writes) {
            all.insert(all.end(), write.begin(), write.end());
        }
        return all;
    }
};

// Makes the control block (and its mutex) as a client would find it, with the
// two slots set.
struct PresetBlock {
    platform::SharedMemory block;
    // The arguments pick the state a client meets: 0 and 0 for a server that is still starting,
    // kServerStopped twice for one that has withdrawn, and 0 with a nonzero id for one that has
    // published its main mailslot. The handle in block keeps the object in existence while the
    // preset lives.
    PresetBlock(uint32_t port, uint32_t mailslotId) {
        platform::SharedMemoryHandle raw = nullptr;
        EXPECT_EQ(platform::CreateSharedMemory(GetControlBlockName(kControlChannelName),
                                               kControlBlockSize, &raw),
                  platform::kOk);
        block.Reset(raw);
        EXPECT_EQ(WriteFileMap(block.Get(), "", kSlotCreatorKind, 1), VX_OK);
        EXPECT_EQ(WriteFileMap(block.Get(), "", kSlotServerPort, port), VX_OK);
        EXPECT_EQ(WriteFileMap(block.Get(), "", kSlotServerMailslotId, mailslotId), VX_OK);
    }
};

// A session channel that attaches as the control channel does, but asks the server for both
// lines: it drives the session channel's two-line connect and handshakes against the server.
class TwoLineChannel : public CMailslotSessionChannel {
  public:
    Result EnsureServer(LinePair* ids, const char* name, platform::SharedMemoryHandle* controlBlock,
                        uint32_t timeout) override {
        // The qualified call runs the CMailslotChannel step directly and skips virtual dispatch,
        // which would lead back into this override.
        return CMailslotChannel::EnsureServer(ids, name, controlBlock, timeout);
    }
    std::string GetServerName() override { return kControlServerName; }
};

using TransportLocal = TransportServerTest;

TEST_F(TransportLocal, LaunchesTheServerOnDemandAndAttaches) {
    Attached client;
    ASSERT_TRUE(Objects().empty());
    // The name passed in is not the one used: the channel reports kControlChannelName afterwards.
    ASSERT_EQ(client.Open("ANY NAME"), VX_OK);
    EXPECT_EQ(client.channel.name(), kControlChannelName);
    const uint32_t command = client.channel.ids().command;
    EXPECT_NE(command, 0u);
    EXPECT_NE(command, kServerStopped);
    // The control channel asks for the command line alone, so its event id stays 0; TwoLineChannel
    // gets both.
    EXPECT_EQ(client.channel.ids().event, 0u);
    EXPECT_EQ(client.channel.serverVersion(), kClientVersion);
    ASSERT_TRUE(client.control);
    EXPECT_EQ(Slot(client.control.Get(), kSlotCreatorKind), kChannelKindMailslot);
    EXPECT_EQ(Slot(client.control.Get(), kSlotServerError), 0u);
    // The server's answer stays in the slot after the attach, which later tests use to tell
    // whether another line has been handed out.
    EXPECT_EQ(Slot(client.control.Get(), kSlotLineIdAnswer), command);
    const uint32_t mainId = Slot(client.control.Get(), kSlotServerMailslotId);
    EXPECT_NE(mainId, 0u);
    EXPECT_NE(mainId, kServerStopped);

    uint8_t identity[kClientIdentitySize] = {};
    ASSERT_EQ(client.channel.GetClientIdentity(identity), VX_OK);
    EXPECT_STREQ(reinterpret_cast<const char*>(identity), kControlChannelName);
    WireReader reader(identity, sizeof identity);
    // The name fills the first 256 bytes of the identity, and the command line's id follows in
    // bytes 256 to 259.
    reader.Seek(256);
    EXPECT_EQ(reader.U32(), command);
    EXPECT_EQ(client.channel.GetClientIdentity(nullptr), VX_ERR_INVALID_ARGUMENT);

    Bytes response;
    ASSERT_EQ(Transact(client.channel, RequestMessage(kEnumerateSources, 0), response), VX_OK);
    ASSERT_GE(response.size(), 41u);
    EXPECT_EQ(LengthField(response), response.size());
    EXPECT_EQ(ResultField(response), 0u);

    EXPECT_EQ(client.channel.Close(), VX_OK);
    // Closing a channel that is already closed is allowed and succeeds as well.
    EXPECT_EQ(client.channel.Close(), VX_OK);
}

TEST_F(TransportLocal, SessionChannelConnectsAndHandshakesBothLines) {
    TwoLineChannel channel;
    platform::SharedMemoryHandle raw = nullptr;
    ASSERT_EQ(channel.Open(nullptr, kControlChannelName, &raw, Remote::kNo), VX_OK);
    const platform::SharedMemory control(raw);
    EXPECT_NE(channel.ids().command, 0u);
    EXPECT_NE(channel.ids().event, 0u);
    // Each line needs an id of its own, because the id is what tells the two apart.
    EXPECT_NE(channel.ids().event, channel.ids().command);
    Bytes response;
    ASSERT_EQ(Transact(channel, RequestMessage(kEnumerateSources, 0), response), VX_OK);
    EXPECT_EQ(ResultField(response), 0u);
    // Nothing arrives on the event line unasked.
    Bytes event(64);
    uint32_t size = static_cast<uint32_t>(event.size());
    // With a timeout of 0 the call looks once and does not wait, so an idle event line gives the
    // timeout result straight away.
    EXPECT_EQ(channel.ReceiveEventLine(event.data(), &size, 0), VX_ERR_TIMEOUT_OR_CLOSED);
    EXPECT_EQ(channel.Close(), VX_OK);
}

TEST_F(TransportLocal, ReattachesToTheRunningServer) {
    Attached first;
    ASSERT_EQ(first.Open(), VX_OK);
    const uint32_t mainId = Slot(first.control.Get(), kSlotServerMailslotId);
    const uint32_t firstCommand = first.channel.ids().command;
    ASSERT_EQ(first.channel.Close(), VX_OK);

    // The client reopens the same object, keeping the block; the same server
    // answers.
    platform::SharedMemoryHandle raw = first.control.Release();
    // Ownership passes from first.control to kept, so the block stays open across the second Open
    // and is closed when the test ends.
    platform::SharedMemory kept(raw);
    platform::SharedMemoryHandle again = nullptr;
    ASSERT_EQ(first.channel.Open(nullptr, kControlChannelName, &again, Remote::kNo), VX_OK);
    const platform::SharedMemory second(again);
    // An unchanged main mailslot id shows that the running server answered; a new command id shows
    // that it handed out a fresh line instead of the closed one.
    EXPECT_EQ(Slot(second.Get(), kSlotServerMailslotId), mainId);
    EXPECT_NE(first.channel.ids().command, firstCommand);
    Bytes response;
    EXPECT_EQ(Transact(first.channel, RequestMessage(kEnumerateSources, 0), response), VX_OK);
    EXPECT_EQ(first.channel.Close(), VX_OK);
}

// Both slots at 0 mean that some other client has launched a server that has not published yet.
// The attach must wait for that server, and here it waits in vain, because no server is behind the
// block.
TEST_F(TransportLocal, ServerThatIsStillStartingIsNotLaunchedAgain) {
    const PresetBlock preset(0, 0);
    Attached client;
    client.channel.SetDefaultTimeoutForTesting(300);
    const uint32_t start = platform::TickCount();
    EXPECT_EQ(client.Open(), VX_ERR_COMMUNICATION);
    // The bound lies 50 ms under the 300 ms timeout to allow for coarse ticks. A quicker failure
    // would mean that the client did not wait for the starting server.
    EXPECT_GE(platform::TickCount() - start, 250u);
    EXPECT_FALSE(client.control);
    // No server was started: none publishes, and only the block and mutexes
    // exist.
    platform::SleepMs(300);
    // This second wait gives a server launched by mistake time to show itself, either by
    // publishing its id or by creating a mailslot.
    EXPECT_EQ(Slot(preset.block.Get(), kSlotServerMailslotId), 0u);
    for (const std::string& object : Objects()) {
        EXPECT_EQ(object.find("mailslot"), std::string::npos) << object;
    }
}

// The block outlives the server that wrote it, as it does when another client still holds a
// handle. The stopped mark must count as no server, and the new server has to publish in that same
// block.
TEST_F(TransportLocal, StoppedServerIsLaunchedAgain) {
    const PresetBlock preset(kServerStopped, kServerStopped);
    Attached client;
    ASSERT_EQ(client.Open(), VX_OK);
    EXPECT_NE(Slot(preset.block.Get(), kSlotServerMailslotId), kServerStopped);
    EXPECT_EQ(client.channel.Close(), VX_OK);
}

TEST_F(TransportLocal, WaitsForAServerThatPublishesLate) {
    ConfigureServer({"publish-delay-ms = 3000"});
    Attached client;
    const uint32_t start = platform::TickCount();
    // No timeout is set for this channel, so the attach must sit out the 3000 ms delay with its
    // default one.
    ASSERT_EQ(client.Open(), VX_OK);
    EXPECT_GE(platform::TickCount() - start, 2900u);
    EXPECT_EQ(client.channel.Close(), VX_OK);
}

// A server that never sets the rendezvous' wake-up event is found by the 1 ms polls alone: the
// first launch, a late main mailslot id, a line id, a reattach and a ServerError all come out as
// they do with the event.
TEST_F(TransportLocal, AServerThatSetsNoWakeUpIsFoundByPolling) {
    // The lines for the server's configuration and the result that Open must give with them.
    struct Case {
        std::vector<std::string> config;
        Result result;
    };
    const std::vector<Case> cases = {
        {{"wake-clients = no"}, VX_OK},
        {{"wake-clients = no", "publish-delay-ms = 300"}, VX_OK},
        {{"wake-clients = no", "server-error = 7", "server-error-at = line-request"}, Result(7)},
    };
    for (const Case& each : cases) {
        // The last line is the one that sets a case apart, so a failure in the second case is
        // marked "publish-delay-ms = 300".
        SCOPED_TRACE(each.config.back());
        ConfigureServer(each.config);
        {
            // The client lives in a scope of its own so that its channel and block handles are
            // gone before the wait below, which needs an empty runtime directory.
            Attached client;
            client.channel.SetDefaultTimeoutForTesting(5000);
            ASSERT_EQ(client.Open(), each.result);
            // The ServerError case ends with the failed Open, since there is no line to use or to
            // close.
            if (each.result == VX_OK) {
                const uint32_t command = client.channel.ids().command;
                EXPECT_NE(command, 0u);
                EXPECT_EQ(Slot(client.control.Get(), kSlotLineIdAnswer), command);
                Bytes response;
                ASSERT_EQ(Transact(client.channel, RequestMessage(kEnumerateSources, 0), response),
                          VX_OK);
                EXPECT_EQ(ResultField(response), 0u);
                ASSERT_EQ(client.channel.Close(), VX_OK);
                platform::SharedMemoryHandle again = nullptr;
                // client.control still holds the block from the first attach, so this Open finds
                // it in place and has to obtain a new line id by polling.
                ASSERT_EQ(client.channel.Open(nullptr, kControlChannelName, &again, Remote::kNo),
                          VX_OK);
                const platform::SharedMemory second(again);
                EXPECT_NE(client.channel.ids().command, command);
                EXPECT_EQ(client.channel.Close(), VX_OK);
            }
        }
        // The next case needs a fresh server.
        ASSERT_TRUE(WaitFor([this] { return Objects().empty(); }, 10000));
    }
}

TEST_F(TransportLocal, ServerThatNeverPublishesGives2AfterTheTimeout) {
    // The server's own limit of 1500 ms lies well past the client's 400 ms, so the client gives up
    // on a server that is still running. The limit also ends the server before TearDown's wait
    // runs out.
    ConfigureServer({"publish = no", "exit-after-ms = 1500"});
    Attached client;
    client.channel.SetDefaultTimeoutForTesting(400);
    const uint32_t start = platform::TickCount();
    EXPECT_EQ(client.Open(), VX_ERR_COMMUNICATION);
    const uint32_t elapsed = platform::TickCount() - start;
    EXPECT_GE(elapsed, 380u);
    EXPECT_LT(elapsed, 5000u);
    EXPECT_FALSE(client.control);
}

// The first server ends after 200 ms without publishing. The client must notice the stopped mark,
// launch another server and attach to it, all within a single Open.
TEST_F(TransportLocal, ServerThatExitsWhileAwaitedIsStartedAgain) {
    ConfigureServer({"publish = no", "exit-after-ms = 200"});
    Attached client;
    client.channel.SetDefaultTimeoutForTesting(8000);
    uint32_t result = 0xFFFFFFFFu;
    const uint32_t start = platform::TickCount();
    // Open blocks until the second server answers, so it runs in a thread while this one watches
    // the block and changes the configuration.
    std::thread opener([&] { result = client.Open().value(); });
    // Once the first server has withdrawn, the next one publishes.
    const bool withdrawn = WaitFor(
        [] {
            uint32_t value = 0;
            return ReadFileMap(nullptr, GetControlBlockName(kControlChannelName),
                               kSlotServerMailslotId, &value) == VX_OK &&
                   value == kServerStopped;
        },
        5000);
    // The new configuration has to be written between the two launches. Any earlier and the first
    // server might publish; any later and the second would keep silent like the first.
    ConfigureServer({});
    // The join comes before the checks because result is written by the other thread, and because
    // destroying a thread that is still joinable would end the process.
    opener.join();
    EXPECT_TRUE(withdrawn);
    EXPECT_EQ(result, ::VX_OK);
    const uint32_t elapsed = platform::TickCount() - start;
    // The first server is gone after about 200 ms, so the lower bound shows that the relaunch does
    // not follow at once, which leaves time for the rewrite above. The upper bound lies well under
    // the 8000 ms timeout.
    EXPECT_GE(elapsed, 900u);
    EXPECT_LT(elapsed, 4000u);
    EXPECT_EQ(client.channel.Close(), VX_OK);
}

TEST_F(TransportLocal, ServerErrorEndsTheAttach) {
    for (const char* when : {"start", "line-request"}) {
        ConfigureServer({"server-error = 7", std::string("server-error-at = ") + when});
        Attached client;
        client.channel.SetDefaultTimeoutForTesting(5000);
        const uint32_t start = platform::TickCount();
        // The server's own number comes back unchanged, here 7, whether the error is set at the
        // start or on the line request. Ending within 4000 ms shows that the error stopped the
        // wait and not the 5000 ms timeout.
        EXPECT_EQ(client.Open(), Result(7u)) << when;
        EXPECT_LT(platform::TickCount() - start, 4000u) << when;
        EXPECT_FALSE(client.control) << when;
        // The next test case needs a fresh server.
        ASSERT_TRUE(WaitFor([this] { return Objects().empty(); }, 10000)) << when;
    }
}

// At this stage the server's number is not passed on: the error 7 ends the wait, but the caller
// gets VX_ERR_COMMUNICATION.
TEST_F(TransportLocal, ServerErrorWhileOpeningTheMainMailslotGives2) {
    // A published main id whose mailslot never appears; the error arrives meanwhile.
    const PresetBlock preset(0, 0x00ABCDEFu);
    Attached client;
    client.channel.SetDefaultTimeoutForTesting(3000);
    uint32_t result = 0xFFFFFFFFu;
    const uint32_t start = platform::TickCount();
    std::thread opener([&] { result = client.Open().value(); });
    // The pause lets the attach get as far as waiting for the mailslot before the error is
    // written.
    platform::SleepMs(300);
    EXPECT_EQ(WriteFileMap(preset.block.Get(), "", kSlotServerError, 7), VX_OK);
    opener.join();
    EXPECT_EQ(result, ::VX_ERR_COMMUNICATION);
    // Under the 3000 ms timeout by a clear margin, so it was the error that ended the attach.
    EXPECT_LT(platform::TickCount() - start, 2500u);
}

TEST_F(TransportLocal, RefusingOrOldServerGives6) {
    // One server refuses the handshake by its status, the other accepts but reports a version that
    // is too old. Both must give the same result and leave no block handle behind.
    for (const char* line : {"handshake-status = 6", "handshake-version = 0x01000000"}) {
        ConfigureServer({line});
        Attached client;
        EXPECT_EQ(client.Open(), VX_ERR_INCOMPATIBLE_SERVER) << line;
        EXPECT_FALSE(client.control) << line;
        ASSERT_TRUE(WaitFor([this] { return Objects().empty(); }, 10000)) << line;
    }
}

TEST_F(TransportLocal, TwoProcessesAttachingAtOnceShareOneServer) {
    const std::string command = std::string(ZV_ATTACH_HELPER) + " attach 300";
    // Both helpers are started before either is read, so that their attaches overlap. Each then
    // holds its line for 300 ms.
    FILE* first = popen(command.c_str(), "r");
    FILE* second = popen(command.c_str(), "r");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Each row holds what a helper prints: the result, its command line id and the main mailslot
    // id. Different command ids with equal main ids mean two lines on one server.
    unsigned results[2][3] = {};
    EXPECT_EQ(std::fscanf(first, "%u %u %u", &results[0][0], &results[0][1], &results[0][2]), 3);
    EXPECT_EQ(std::fscanf(second, "%u %u %u", &results[1][0], &results[1][1], &results[1][2]), 3);
    // The helper exits with 0 in this mode only if its Close succeeded, so the status checks that
    // as well.
    EXPECT_EQ(pclose(first), 0);
    EXPECT_EQ(pclose(second), 0);
    EXPECT_EQ(results[0][0], 0u);
    EXPECT_EQ(results[1][0], 0u);
    EXPECT_NE(results[0][1], results[1][1]);
    EXPECT_EQ(results[0][2], results[1][2]);
}

// A two-line channel that runs out of memory while it holds the attach interlock.
class ExhaustedChannel : public TwoLineChannel {
  public:
    // The event line is requested after the command line, so the exception strikes when the server
    // has already handed out one line and the interlock is held.
    Result RequestEventLineId(const std::string&, uint32_t*, platform::SharedMemory*,
                              uint32_t) override {
        throw std::bad_alloc();
    }
};

// Whether another thread acquires the named mutex within ms (and gives it back).
bool TakenElsewhere(const std::string& name, uint32_t ms) {
    bool taken = false;
    std::thread other([&] {
        platform::MutexHandle raw = nullptr;
        if (platform::OpenMutexByName(name, &raw) != platform::kOk) {
            return;
        }
        const platform::Mutex mutex(raw);
        taken = platform::WaitMutex(mutex.Get(), ms) == platform::WaitResult::kSignaled;
        // Given back at once, or the next attach would find the interlock taken.
        if (taken) {
            EXPECT_EQ(platform::ReleaseMutexObject(mutex.Get()), platform::kOk);
        }
    });
    other.join();
    return taken;
}

TEST_F(TransportLocal, AMemoryFailureInsideTheInterlockReleasesIt) {
    // The server keeps the command line handed to the failed attach, which never connects to
    // it: only its time limit ends it.
    ConfigureServer({"exit-after-ms = 3000"});
    ExhaustedChannel exhausted;
    // The exception does not leave Open; it comes back as a result, and the interlock has to be
    // released on that path too.
    EXPECT_EQ(exhausted.Open(nullptr, kControlChannelName, nullptr, Remote::kNo), VX_ERR_NO_MEMORY);
    // Another process's attach, and the server, find the interlock free again.
    CMailslotControlChannel probe;
    // The probe is never opened; it serves to work out the mutex's name.
    EXPECT_TRUE(TakenElsewhere(GetInterlockMutexName(probe, kControlChannelName), 2000));
    Attached next;
    EXPECT_EQ(next.Open(), VX_OK);
    EXPECT_EQ(next.channel.Close(), VX_OK);
}

TEST_F(TransportLocal, ASecondAttachWaitsOnTheInterlock) {
    Attached first;
    // This first attach starts the server and leaves its block in first.control, from which the
    // answer slot is read further down.
    ASSERT_EQ(first.Open(), VX_OK);
    ASSERT_EQ(first.channel.Close(), VX_OK);
    // Held here as by an attach under way in another process: the next attach waits for it.
    platform::MutexHandle raw = nullptr;
    ASSERT_EQ(platform::CreateMutexObject(GetInterlockMutexName(first.channel, kControlChannelName),
                                          &raw),
              platform::kOk);
    const platform::Mutex interlock(raw);
    // Taken without waiting, and before the second thread starts, so the attach is certain to find
    // the interlock held.
    ASSERT_EQ(platform::WaitMutex(interlock.Get(), 0), platform::WaitResult::kSignaled);
    std::atomic<bool> done{false};
    uint32_t result = 0xFFFFFFFFu;
    Attached second;
    std::thread attach([&] {
        result = second.Open().value();
        done = true;
    });
    platform::SleepMs(300);
    EXPECT_FALSE(done.load());
    // Read while the interlock is still held. Had the second attach already asked for its line,
    // the slot would hold that attach's id and the comparison at the end would fail.
    const uint32_t answerBefore = Slot(first.control.Get(), kSlotLineIdAnswer);
    EXPECT_EQ(platform::ReleaseMutexObject(interlock.Get()), platform::kOk);
    attach.join();
    EXPECT_EQ(result, ::VX_OK);
    EXPECT_NE(second.channel.ids().command, answerBefore);
    EXPECT_EQ(second.channel.Close(), VX_OK);
}

TEST_F(TransportLocal, NoServerToStartGivesC00008BAndClosesTheBlock) {
    // A copy of the helper outside any installation: with a program-files folder that holds no
    // server, and with no program-files folder at all (the command line is then empty).
    const std::string lonely =
        (std::filesystem::path(root_) / (std::string("lonely") + platform::ExecutableSuffix()))
            .string();
    std::error_code copied;
    std::filesystem::copy_file(ZV_ATTACH_HELPER, lonely, copied);
    ASSERT_FALSE(copied) << copied.message();
    // The second entry is split by the shell into two arguments, which is how the helper
    // recognises no-program-files.
    for (const char* mode : {"open-once", "open-once no-program-files"}) {
        // The variable has to be set before popen, because the helper inherits the environment as
        // it is at that moment. It is cleared straight after, so the rest of this process does not
        // see the made-up folder.
        server_test::SetEnvironment("ZIVODIZU_PROGRAM_FILES", root_ + "/no-such-folder");
        FILE* helper = popen((lonely + " " + mode).c_str(), "r");
        server_test::SetEnvironment("ZIVODIZU_PROGRAM_FILES", "");
        ASSERT_NE(helper, nullptr) << mode;
        unsigned result = 0;
        unsigned blockRead = 0;
        EXPECT_EQ(std::fscanf(helper, "%u %u", &result, &blockRead), 2) << mode;
        EXPECT_EQ(pclose(helper), 0) << mode;
        EXPECT_EQ(result, ::VX_ERR_SERVER_NOT_STARTED) << mode;
        // The helper reads the block by name after its failed Open; 2 means that no handle was
        // left to keep it.
        EXPECT_EQ(blockRead, 2u) << mode;
    }
}

TEST_F(TransportLocal, AClientInTheSharedInstallationsFolderMeetsItsServer) {
    // The shared installation itself (program files/Velmora/TOVLIB) with a client beside its
    // servers: the server there names its objects as the shared one, so the client must too.
    namespace fs = std::filesystem;
    const fs::path programs = fs::path(root_) / "programs";
    const fs::path shared = programs / "Velmora" / "TOVLIB";
    fs::create_directories(shared);
    const std::string server = std::string("REZORUZO") + platform::ExecutableSuffix();
    const fs::path client = shared / (std::string("client") + platform::ExecutableSuffix());
    std::error_code copied;
    fs::copy_file(ZV_ATTACH_HELPER, client, copied);
    ASSERT_FALSE(copied) << copied.message();
    // The server is copied from the folder of the helper to the place where the client will look
    // for it.
    fs::copy_file(fs::path(platform::FolderOf(ZV_ATTACH_HELPER)) / server, shared / server, copied);
    ASSERT_FALSE(copied) << copied.message();
    server_test::SetEnvironment("ZIVODIZU_PROGRAM_FILES", programs.string());
    FILE* helper = popen((client.string() + " open-once").c_str(), "r");
    server_test::SetEnvironment("ZIVODIZU_PROGRAM_FILES", "");
    ASSERT_NE(helper, nullptr);
    // Starts at 99 so that a helper which prints nothing is not taken for a success, which is 0.
    unsigned result = 99;
    unsigned blockRead = 0;
    EXPECT_EQ(std::fscanf(helper, "%u %u", &result, &blockRead), 2);
    EXPECT_EQ(pclose(helper), 0);
    // Success needs both sides to use the same object names: a client looking under private ones
    // would never see what the server publishes.
    EXPECT_EQ(result, ::VX_OK);
}

TEST_F(TransportLocal, SessionChannelWithoutServerMailslotFailsAtOnce) {
    CMailslotSessionChannel session;
    // Made-up ids for which no server has created a mailslot.
    const LinePair ids{0x1234567u, 0x1234568u};
    const uint32_t start = platform::TickCount();
    EXPECT_EQ(session.Open(&ids, "CAMERA SESSION", nullptr, Remote::kNo), VX_ERR_COMMUNICATION);
    // A missing mailslot is reported without waiting for it to appear; Close must still succeed
    // after the failed Open.
    EXPECT_LT(platform::TickCount() - start, 1000u);
    EXPECT_EQ(session.Close(), VX_OK);
    EXPECT_TRUE(WaitFor([this] { return Objects().empty(); }, 1000));
}

TEST_F(TransportLocal, LargeMessagesTravelBothWays) {
    Attached client;
    ASSERT_EQ(client.Open(), VX_OK);
    // 200000 bytes to the server, which answers the unknown operation with an
    // error; the answer is read whole into a stream.
    const Bytes request = RequestMessage(0x9FFF, 200000);
    // The head adds 47 bytes, so 200047 bytes are sent, and the check below expects the call to
    // report that same number.
    uint32_t size = static_cast<uint32_t>(request.size());
    ASSERT_EQ(client.channel.SendCommandLine(request.data(), &size, kDefaultTimeout), VX_OK);
    EXPECT_EQ(size, request.size());
    RecordingSink sink;
    StreamTable table = sink.Table();
    ASSERT_EQ(client.channel.ReceiveCommandLineToStream(&table, 5000), VX_OK);
    // A single write shows that the answer was handed over as one piece, and the length field
    // inside it must match what arrived.
    ASSERT_EQ(sink.writes.size(), 1u);
    const Bytes response = sink.Joined();
    ASSERT_GE(response.size(), 11u);
    EXPECT_EQ(LengthField(response), response.size());
    EXPECT_NE(ResultField(response), 0u);
    // The receiver closes the stream itself, and exactly once.
    EXPECT_EQ(sink.closes, 1);

    // The line still works afterwards.
    Bytes answer;
    EXPECT_EQ(Transact(client.channel, RequestMessage(kEnumerateSources, 0), answer), VX_OK);
    EXPECT_EQ(ResultField(answer), 0u);
    EXPECT_EQ(client.channel.Close(), VX_OK);
}

TEST_F(TransportLocal, Win9xFamilyAttachesAndChunksMessages) {
    // The family has to be switched before Open, so that the server launched there takes the same
    // paths as the client.
    UseWin9xFamily();
    Attached client;
    ASSERT_EQ(client.Open(), VX_OK);
    EXPECT_NE(client.channel.ids().command, 0u);
    Bytes response;
    ASSERT_EQ(Transact(client.channel, RequestMessage(kEnumerateSources, 0), response), VX_OK);
    EXPECT_EQ(ResultField(response), 0u);
    // 10000 bytes travel as three chunks, each acknowledged by the server.
    ASSERT_EQ(Transact(client.channel, RequestMessage(0x9FFF, 10000 - 47), response), VX_OK);
    ASSERT_GE(response.size(), 11u);
    EXPECT_NE(ResultField(response), 0u);
    EXPECT_EQ(client.channel.Close(), VX_OK);
}

}  // namespace
}  // namespace zv::test
