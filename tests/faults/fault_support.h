// What the fault tests share: the camera servers of this test found through /proc and signalled
// by pid, a fixture for tests that kill processes, process measurements (descriptors, threads,
// resident memory), channels with short time-outs, streams that the caller hands to transfers,
// and the records and configuration of cameras.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/channel_factory.h"
#include "platform_probe.h"
#include "transport_fixture.h"
#include "zivodizu/client.h"
#include "zivodizu/records.h"
#include "zivodizu/stream_table.h"

namespace zv::test {

// The folder of the test program: the private installation with lmCamDat and the servers.
[[nodiscard]] std::string ProgramFolder();

// The live camera servers (REZORUZO or RAVUZE of this folder) whose environment names the given
// runtime directory, that is, the ones this test's library started.
[[nodiscard]] std::vector<pid_t> ServersOf(const std::string& runtime);
// True once the process has ended (gone, or a zombie that no one reaped yet) and its descriptors
// are closed.
[[nodiscard]] bool Ended(pid_t pid);
// Sends the signal and, for SIGKILL, waits until the process has ended; for SIGSTOP, until all
// of its threads have stopped.
[[nodiscard]] bool Signal(pid_t pid, int signal);

// A test against the real server in which processes get killed.
class KillTest : public TransportServerTest {
  protected:
    // Call right before a kill: what the killed process may leave in the runtime directory is
    // among what it holds now.
    void NoteObjectsBeforeKill();
    // Once every client has ended: waits until the runtime directory holds only what was noted
    // before the kills (the files of a dead process's named objects stay until their names are
    // used again, and are free for reuse by then), and removes those.
    void ExpectOnlyWhatTheKilledLeft();

  private:
    std::vector<std::string> beforeKill_;
};

// Measurements of this process: OpenFiles, Threads, ResidentKiB and ThreadsSettleAt of
// platform_probe.h.

// A library folder under root whose settings file names a server at 127.0.0.1:port (network
// mode), with the model-data library beside it; ends in a separator. Empty on failure.
[[nodiscard]] std::string NetworkLibraryFolder(const std::string& root, uint16_t port);
// A loopback port that was free a moment ago; 0 on failure.
[[nodiscard]] uint16_t FreePort();

// A source record of kind 1 as enumeration would list it: the model name and the port name.
[[nodiscard]] SourceRecord SourceOf(const std::string& model, const std::u16string& port,
                                    uint32_t portParameter);
// An ObjectInfoRecord announcing a file: its format (offset 4), size (8) and name (52: a length
// byte and the NUL-terminated text).
[[nodiscard]] ObjectInfoRecord FileInfo(const std::string& name, uint32_t size);

// A camera section of the server's configuration.
[[nodiscard]] std::vector<std::string> Camera(const std::string& model, const std::string& port,
                                              const std::vector<std::string>& more = {});

// Milliseconds since some fixed point.
[[nodiscard]] int64_t NowMs();

// A stream that keeps what is written to it. A write can be made to block until released
// (mid-transfer faults) and the stream counts its opens and closes.
struct Sink {
    std::mutex mutex;
    std::vector<uint8_t> bytes;
    int opens = 0;
    int closes = 0;
    std::atomic<int> writes{0};
    // From this write on (1-based), the write waits until hold is cleared.
    int holdAtWrite = 0;
    std::atomic<bool> hold{false};

    StreamTable Table();
};

// A stream that delivers size bytes of a pattern; a read can be made to block as the sink's
// write does.
struct Source {
    uint32_t size = 0;
    uint32_t position = 0;
    int opens = 0;
    int closes = 0;
    std::atomic<int> reads{0};
    int holdAtRead = 0;
    std::atomic<bool> hold{false};

    StreamTable Table();
};

// Makes the client's channels as the library does, with shorter default time-outs, so that a
// wait for a server that died or stopped ends in seconds. Installed for its lifetime.
class ShortTimeouts final : public ChannelFactory {
  public:
    ShortTimeouts(uint32_t sessionMs, uint32_t controlMs);
    ~ShortTimeouts() override;
    ShortTimeouts(const ShortTimeouts&) = delete;
    ShortTimeouts& operator=(const ShortTimeouts&) = delete;

    std::unique_ptr<CChannel> NewControlChannel(bool local) override;
    std::unique_ptr<CChannel> NewSessionChannel(bool local) override;

  private:
    uint32_t sessionMs_;
    uint32_t controlMs_;
};

// An event callback that counts the events of its context (an std::atomic<int>).
uint32_t ZV_CDECL CountEvent(uint32_t code, const void* data, uint32_t length, uintptr_t context);

}  // namespace zv::test
