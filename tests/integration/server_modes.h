// Tests of the library against the real camera server in both of its modes: local (the library
// launches the server through the control block and talks over mailslots) and network (the test
// starts the server standalone on a loopback port, and the settings file beside the library points
// at it). A test writes the server's configuration, starts the client, and works on the first
// camera's session; the fixture ends everything and checks that nothing is left running.
//
//   class MyTest : public ServerModesTest {};
//   TEST_P(MyTest, Something) {
//       Configure({Camera("VX-900", "usb\\CAM", {StorageLine(), RequestLogLine()})});
//       ASSERT_NO_FATAL_FAILURE(OpenFirstCamera());
//       ... client().GetNumObjects(session_, ...) ...
//   }
//   INSTANTIATE_TEST_SUITE_P(, MyTest, BothModes(), ModeName);
//
// A test that means something in one mode only derives from CameraServerTest (local mode) and stays
// a TEST_F.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "client/ptp_client.h"
#include "standalone_server.h"
#include "transport/socket_control_channel.h"
#include "transport_fixture.h"
#include "zivodizu/client.h"
#include "zivodizu/records.h"
#include "zivodizu/stream_table.h"

namespace zv::test {

using Bytes = std::vector<uint8_t>;

enum class Mode { kLocal, kNetwork };

// The instantiation of a suite in both modes, named Local and Network.
[[nodiscard]] inline auto BothModes() {
    return ::testing::Values(Mode::kLocal, Mode::kNetwork);
}
[[nodiscard]] std::string ModeName(const ::testing::TestParamInfo<Mode>& info);

// The lines of one [camera] section: model, port, then more.
[[nodiscard]] std::vector<std::string> Camera(const std::string& model, const std::string& port,
                                              const std::vector<std::string>& more = {});

// A caller's stream over memory. Writes are kept (all bytes in order, and the length of each
// write), reads are served from source, progress reports and opens are recorded; one write, read or
// progress report can be made to fail.
struct TestStream {
    Bytes written;
    std::vector<uint32_t> writes;  // the length of every write, in order
    Bytes source;                  // what reads deliver, from readOffset on
    size_t readOffset = 0;
    std::vector<uint32_t> reads;     // the length every read asked for
    std::vector<uint32_t> progress;  // the percentages reported
    std::vector<uint32_t> opens;     // the mode of every open
    int closes = 0;

    // Faults, by the index (from 0) of the call that fails, with the error it reports.
    size_t failWrite = SIZE_MAX;
    uint32_t writeError = 0x7001;
    size_t failRead = SIZE_MAX;
    uint32_t readError = 0x7002;
    size_t failProgress = SIZE_MAX;
    uint32_t progressError = 0x7003;

    // The table over this stream: open, close, read, write and progress entries.
    [[nodiscard]] StreamTable Table(uint16_t progressKind = kProgressNone);
    // The bytes of every write, one element per write.
    [[nodiscard]] std::vector<Bytes> Items() const;
};

// The events a session's callback received, in order; the callback answers with answer.
struct EventLog {
    std::mutex mutex;
    std::vector<std::pair<uint32_t, Bytes>> events;
    uint32_t answer = 0;

    [[nodiscard]] size_t Count();
    [[nodiscard]] std::vector<std::pair<uint32_t, Bytes>> Events();
};
// The event callback: context is an EventLog.
uint32_t ZV_CDECL LogEvent(uint32_t code, const void* data, uint32_t length, uintptr_t context);

// One line of the server's request log (server/README.md).
struct LoggedRequest {
    enum class Kind { kRequest, kReply, kMalformed } kind = Kind::kMalformed;
    uint32_t code = 0;  // the operation code (a reply: the one at its offset 5)
    uint32_t parameters[5] = {};
    uint32_t status = 0;    // replies only
    uint32_t dataSize = 0;  // the data's size (a malformed message: its size)
    std::string data;       // the data in hexadecimal up to 64 bytes, else "crc32=0x..."
};

class CameraServerTest : public TransportServerTest {
  protected:
    explicit CameraServerTest(Mode mode = Mode::kLocal) : mode_(mode) {}
    void SetUp() override;
    void TearDown() override;

    [[nodiscard]] Mode mode() const { return mode_; }
    [[nodiscard]] bool network() const { return mode_ == Mode::kNetwork; }
    // The first letter of a session's line tag: M in local mode, S in network mode.
    [[nodiscard]] char LineTagLetter() const { return network() ? 'S' : 'M'; }

    // Writes the server's configuration: the [server] keys (idle-exit-ms = 100 unless they set it),
    // then the camera sections (each with its [event] sections). In local mode it reaches the next
    // server the library launches; in network mode the server that Start starts.
    void Configure(const std::vector<std::vector<std::string>>& cameras,
                   const std::vector<std::string>& server = {});
    // Network mode: starts the server on a port of its choosing and lays out the library folder
    // with a settings file that names it. Then, in both modes, initialises the client.
    void Start();
    // Ends the client and waits for the server to end, so that the next Configure and Start reach a
    // new server.
    void Restart();

    [[nodiscard]] CPTPClient& client() { return *client_; }
    // The folder that a client's settings file and model-data library lie in (ends in a separator):
    // the test program's own in local mode, the laid-out one in network mode. For a second client,
    // in another process for instance.
    [[nodiscard]] const std::string& LibraryFolder() const { return libraryFolder_; }

    // Enumerates with client (the fixture's by default) and returns the source records that the
    // caller's stream received.
    [[nodiscard]] std::vector<SourceRecord> Sources();
    [[nodiscard]] std::vector<SourceRecord> Sources(CPTPClient& client);
    // Starts the client unless started, enumerates and opens a session on the first source into
    // session_, with events going to events_.
    void OpenFirstCamera();
    // Closes session_ (the fixture closes it at the end otherwise).
    [[nodiscard]] uint32_t CloseSession();

    // The camera's storage folder, empty at the start of every test, and its configuration line.
    [[nodiscard]] const std::string& StorageFolder() const { return storage_; }
    [[nodiscard]] std::string StorageLine() const { return "storage = " + storage_; }
    // A file of the storage folder (name relative to it).
    void WriteStorageFile(const std::string& name, const Bytes& contents) const;
    [[nodiscard]] Bytes ReadStorageFile(const std::string& name) const;
    [[nodiscard]] bool StorageFileExists(const std::string& name) const;

    // The server's log of the requests that a session's command line received, one line each (empty
    // while there is none), and the configuration line that makes a camera write it. To read what
    // one call caused, take the log's size before it.
    [[nodiscard]] std::string RequestLogLine() const { return "request-log = " + requestLog_; }
    [[nodiscard]] std::vector<std::string> RequestLog() const;
    // The log's lines from index first on, parsed.
    [[nodiscard]] std::vector<LoggedRequest> LoggedRequests(size_t first = 0) const;
    // The operation codes of the logged requests from index first on (replies and malformed
    // messages left out).
    [[nodiscard]] std::vector<uint32_t> LoggedCodes(size_t first = 0) const;

    SessionHandle session_ = nullptr;
    EventLog events_;

  private:
    void StartStandaloneServer();
    // Network mode: ends the fixture's own line and waits for the server to end.
    void StopStandaloneServer();

    Mode mode_;
    std::unique_ptr<CPTPClient> client_;
    StandaloneServer server_;
    // Network mode: a control line of the fixture's own, open from the server's start to the
    // test's end. The server ends once no line has been open for its idle time; this line keeps
    // it from ending between two of the test's calls, and once it is closed the server ends only
    // if the library has closed every line of its own.
    std::unique_ptr<CSocketControlChannel> keepAlive_;
    bool socketsStarted_ = false;
    std::string libraryFolder_;
    std::string storage_;
    std::string requestLog_;
};

// The fixture of a suite that runs in both modes (TEST_P, instantiated with BothModes()).
class ServerModesTest : public CameraServerTest, public ::testing::WithParamInterface<Mode> {
  protected:
    ServerModesTest() : CameraServerTest(GetParam()) {}
};

}  // namespace zv::test
