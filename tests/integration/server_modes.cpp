/*
 * Drives the client library against the camera server and records what passes between them.
 * Configure writes the server's settings, Start brings up the client (in network mode after a
 * standalone server and a folder laid out for it), and OpenFirstCamera enumerates through a
 * TestStream and opens a session whose events land in an EventLog. The callbacks find their
 * recorder through the context value, which holds its address. Ending runs in the opposite order,
 * session, client, then server, because the standalone server exits only after its lines are
 * closed. The log readers turn the server's request log into values that a test can compare.
 */
#include "server_modes.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "client/socket_library.h"
#include "module/settings.h"
#include "platform/dynlib.h"
#include "platform/module.h"
#include "platform/socket.h"
#include "zivodizu/codes.h"

namespace zv::test {
namespace {

namespace fs = std::filesystem;

// How long a server has to start listening, and to end once its clients have gone.
constexpr uint32_t kServerWaitMs = 10000;

// Callers append file names directly, so they rely on the folder ending in a separator.
std::string ProgramFolder() {
    std::string path;
    EXPECT_TRUE(platform::GetOwnModulePath(path));
    return platform::FolderOf(path);
}

uint32_t ZV_CDECL StreamOpen(uintptr_t context, uint32_t mode, uint32_t* error) {
    reinterpret_cast<TestStream*>(context)->opens.push_back(mode);
    *error = 0;
    return 0;
}

uint32_t ZV_CDECL StreamClose(uintptr_t context, uint32_t* error) {
    ++reinterpret_cast<TestStream*>(context)->closes;
    *error = 0;
    return 0;
}

uint32_t ZV_CDECL StreamWrite(uintptr_t context, const void* buffer, uint32_t* length,
                              uint32_t* error) {
    auto& stream = *reinterpret_cast<TestStream*>(context);
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    // The number of writes so far is this call's index, so it must be taken before push_back. With
    // failWrite = 1 the first write sees 0 and succeeds, and the second sees 1 and fails. The
    // default SIZE_MAX is not reached in practice.
    const bool fail = stream.writes.size() == stream.failWrite;
    stream.writes.push_back(*length);
    // A failing write is recorded in full as well; the fault goes out through error while the
    // return value stays 0.
    stream.written.insert(stream.written.end(), bytes, bytes + *length);
    *error = fail ? stream.writeError : 0;
    return 0;
}

uint32_t ZV_CDECL StreamRead(uintptr_t context, void* buffer, uint32_t* length, uint32_t* error) {
    auto& stream = *reinterpret_cast<TestStream*>(context);
    const bool fail = stream.reads.size() == stream.failRead;
    stream.reads.push_back(*length);
    // The min keeps the subtraction from wrapping if a test sets readOffset past the end. With 10
    // source bytes and an offset of 8, a request for 4 delivers 2, and the next one delivers 0
    // without an error.
    const size_t left = stream.source.size() - std::min(stream.readOffset, stream.source.size());
    // A failing read delivers nothing and leaves the offset alone, so a repeated read gets the
    // same bytes.
    const uint32_t delivered = fail ? 0 : static_cast<uint32_t>(std::min<size_t>(*length, left));
    // An empty source may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (delivered != 0) {
        std::memcpy(buffer, stream.source.data() + stream.readOffset, delivered);
    }
    stream.readOffset += delivered;
    *length = delivered;
    *error = fail ? stream.readError : 0;
    return 0;
}

uint32_t ZV_CDECL StreamProgress(uintptr_t context, uint32_t percentage, uint32_t* error) {
    auto& stream = *reinterpret_cast<TestStream*>(context);
    const bool fail = stream.progress.size() == stream.failProgress;
    stream.progress.push_back(percentage);
    *error = fail ? stream.progressError : 0;
    return 0;
}

// The value of "key=value", else 0.
uint32_t ValueOf(const std::string& token, const std::string& key) {
    // Base 0 lets the prefix decide: "data=0x10" and "data=16" both give 16.
    return token.rfind(key, 0) == 0
               ? static_cast<uint32_t>(std::stoul(token.substr(key.size()), nullptr, 0))
               : 0;
}

// Splits a line at blanks into an optional "reply", the code, five parameters and then tagged or
// plain tokens. For example, "reply 1001 1 0 0 0 0 status=0x2001 data=8" gives a reply with code
// 0x1001, first parameter 1, status 0x2001 and size 8. Code and parameters are read as hexadecimal
// even without a 0x.
LoggedRequest ParseLogLine(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> tokens;
    for (std::string token; in >> token;) {
        tokens.push_back(token);
    }
    LoggedRequest request;
    // The request keeps its default kind, kMalformed; an empty line ends up here too, with size 0.
    if (tokens.empty() || tokens[0] == "malformed") {
        request.dataSize = tokens.size() > 1 ? static_cast<uint32_t>(std::stoul(tokens[1])) : 0;
        return request;
    }
    size_t at = 0;
    request.kind = LoggedRequest::Kind::kRequest;
    if (tokens[0] == "reply") {
        request.kind = LoggedRequest::Kind::kReply;
        at = 1;
    }
    // The code and five parameters must be present before they are indexed; a shorter line counts
    // as malformed.
    if (tokens.size() < at + 6) {
        return LoggedRequest{};
    }
    request.code = static_cast<uint32_t>(std::stoul(tokens[at], nullptr, 16));
    for (size_t i = 0; i < 5; ++i) {
        request.parameters[i] = static_cast<uint32_t>(std::stoul(tokens[at + 1 + i], nullptr, 16));
    }
    for (size_t i = at + 6; i < tokens.size(); ++i) {
        if (tokens[i].rfind("status=", 0) == 0) {
            request.status = ValueOf(tokens[i], "status=");
        } else if (tokens[i].rfind("data=", 0) == 0) {
            request.dataSize = ValueOf(tokens[i], "data=");
        } else {
            // Any token without one of the two tags is the data, which includes the "crc32=" form.
            // If there are several, the last one stays.
            request.data = tokens[i];
        }
    }
    return request;
}

}  // namespace

std::string ModeName(const ::testing::TestParamInfo<Mode>& info) {
    // GoogleTest needs a distinct name of letters, digits or underscores for each parameter.
    return info.param == Mode::kLocal ? "Local" : "Network";
}

std::vector<std::string> Camera(const std::string& model, const std::string& port,
                                const std::vector<std::string>& more) {
    std::vector<std::string> lines = {"[camera]", "model = " + model, "port = " + port};
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
}

// --- TestStream ---

StreamTable TestStream::Table(uint16_t progressKind) {
    // Entries not set below stay zero or null. The table holds this stream's address, so the
    // stream must outlive it and must not move.
    StreamTable table{};
    table.context = reinterpret_cast<uintptr_t>(this);
    table.progressKind = progressKind;
    table.open = StreamOpen;
    table.close = StreamClose;
    table.read = StreamRead;
    table.write = StreamWrite;
    table.progress = StreamProgress;
    return table;
}

// Cuts the recorded bytes back into writes by adding up the lengths: lengths 3 and 5 give the
// ranges [0, 3) and [3, 8). Writes of length 0 yield empty items, so the indexes match those of
// writes.
std::vector<Bytes> TestStream::Items() const {
    std::vector<Bytes> items;
    size_t offset = 0;
    for (const uint32_t length : writes) {
        items.emplace_back(written.begin() + static_cast<std::ptrdiff_t>(offset),
                           written.begin() + static_cast<std::ptrdiff_t>(offset + length));
        offset += length;
    }
    return items;
}

// --- EventLog ---

size_t EventLog::Count() {
    const std::lock_guard<std::mutex> guard(mutex);
    return events.size();
}

std::vector<std::pair<uint32_t, Bytes>> EventLog::Events() {
    // The copy is made under the lock, so the caller can go through it while the callback appends
    // more.
    const std::lock_guard<std::mutex> guard(mutex);
    return events;
}

uint32_t ZV_CDECL LogEvent(uint32_t code, const void* data, uint32_t length, uintptr_t context) {
    // A session opened without a log passes 0; its events are answered with 0 and dropped.
    if (context == 0) {
        return 0;
    }
    auto& log = *reinterpret_cast<EventLog*>(context);
    const std::lock_guard<std::mutex> guard(log.mutex);
    const auto* bytes = static_cast<const uint8_t*>(data);
    log.events.emplace_back(code, Bytes(bytes, bytes + length));
    return log.answer;
}

// --- CameraServerTest ---

void CameraServerTest::SetUp() {
    TransportServerTest::SetUp();
    // A fatal assertion in the base only returns from the base's SetUp, so it has to be checked
    // here before root_ is used.
    if (HasFatalFailure()) {
        return;
    }
    storage_ = (fs::path(root_) / "storage").string();
    requestLog_ = (fs::path(root_) / "requests.log").string();
    fs::create_directories(storage_);
    // The empty last path component adds the trailing separator that the file names are later
    // appended to.
    libraryFolder_ = network() ? (fs::path(root_) / "library" / "").string() : ProgramFolder();
    Configure({});
}

// Also has to cope with a test that stopped halfway, hence the check of each part before it is
// ended.
void CameraServerTest::TearDown() {
    if (client_ != nullptr) {
        if (session_ != nullptr) {
            (void)client_->CloseSession(session_);
            session_ = nullptr;
        }
        client_->Terminate();
        client_.reset();
    }
    if (server_.running()) {
        StopStandaloneServer();
    }
    TransportServerTest::TearDown();
}

void CameraServerTest::Configure(const std::vector<std::vector<std::string>>& cameras,
                                 const std::vector<std::string>& server) {
    std::vector<std::string> lines = server;
    bool idleSet = false;
    for (const std::string& line : server) {
        idleSet = idleSet || line.rfind("idle-exit-ms", 0) == 0;
    }
    if (!idleSet) {
        // The default goes to the front so that it stands among the server's keys. Put after a
        // camera's lines it would belong to that camera's section.
        lines.insert(lines.begin(), "idle-exit-ms = 100");
    }
    for (const auto& camera : cameras) {
        lines.insert(lines.end(), camera.begin(), camera.end());
    }
    ConfigureServer(lines);
}

void CameraServerTest::Start() {
    if (network()) {
        // An ASSERT inside the helper leaves only the helper; this wrapper makes Start stop as
        // well.
        ASSERT_NO_FATAL_FAILURE(StartStandaloneServer());
    }
    client_ = std::make_unique<CPTPClient>(ReadSettingsFile, libraryFolder_, SystemSocketLibrary());
    ASSERT_EQ(VX_OK, client_->Initialise());
    // Confirms that the client really took the channel of the mode under test, as the other one
    // might let the test pass too.
    ASSERT_EQ(!network(), client_->UsesLocalChannels());
}

// The steps depend on each other: the server must be listening before its port is known, the
// sockets must be started before the fixture's own line is opened, and the settings file needs the
// port.
void CameraServerTest::StartStandaloneServer() {
    ASSERT_FALSE(server_.running()) << "Restart ends the previous server";
    const std::string bin = ProgramFolder();
    std::string error;
    ASSERT_TRUE(
        server_.Start(bin + "REZORUZO" + platform::ExecutableSuffix(), kServerWaitMs, error))
        << error;
    uint16_t obtained = 0;
    ASSERT_EQ(platform::kOk, platform::StartSocketLibrary(platform::kSocketVersion20, &obtained));
    // Set as soon as the library is started, so that StopStandaloneServer balances it even if a
    // later assertion ends this function.
    socketsStarted_ = true;
    keepAlive_ = std::make_unique<CSocketControlChannel>();
    const LinePair ids{server_.port(), 0};
    platform::SharedMemoryHandle unused = nullptr;
    ASSERT_EQ(VX_OK, keepAlive_->Open(&ids, "127.0.0.1", &unused, Remote::kYes));
    ASSERT_EQ(nullptr, unused);
    fs::create_directories(libraryFolder_);
    const std::string files[] = {std::string("lmCamDat") + platform::LibraryExtension(),
                                 "lmCamDat.dat"};
    for (const std::string& file : files) {
        std::error_code failure;
        // Overwriting lets a second Start after Restart reuse the folder. With the error code a
        // failure is reported as a failed assertion and not as an exception.
        fs::copy_file(bin + file, libraryFolder_ + file, fs::copy_options::overwrite_existing,
                      failure);
        ASSERT_FALSE(failure) << file << ": " << failure.message();
    }
    // Truncation replaces the port of an earlier server after a Restart.
    std::ofstream settings(libraryFolder_ + "DUVAVAZI.INI", std::ios::trunc);
    settings << "[Communication]\nAddress=127.0.0.1\nPortNumber=" << server_.port() << "\n";
    ASSERT_TRUE(settings.good());
}

void CameraServerTest::StopStandaloneServer() {
    if (keepAlive_ != nullptr) {
        // The fixture's line has to go before the wait below, since the server keeps running while
        // a line is open.
        EXPECT_EQ(VX_OK, keepAlive_->Close());
        keepAlive_.reset();
    }
    if (socketsStarted_) {
        platform::StopSocketLibrary();
        socketsStarted_ = false;
    }
    // Starts at -1 so that a wait which does not fill it in fails the status check below.
    int status = -1;
    EXPECT_TRUE(server_.WaitForExit(kServerWaitMs, status))
        << "the server did not end once its clients had gone";
    EXPECT_EQ(0, status) << "the server's exit status";
    // If the wait ran out, this ends the server by signal, so that the failure does not leave a
    // process behind.
    server_.Stop();
}

void CameraServerTest::Restart() {
    if (client_ != nullptr) {
        if (session_ != nullptr) {
            EXPECT_EQ(0u, client_->CloseSession(session_));
            session_ = nullptr;
        }
        client_->Terminate();
        client_.reset();
    }
    // The two modes see the end differently: the standalone server is the fixture's child and can
    // be waited for, while in local mode the fixture polls until Objects() is empty.
    if (network()) {
        StopStandaloneServer();
    } else {
        EXPECT_TRUE(WaitFor([this] { return Objects().empty(); }, kServerWaitMs));
    }
}

std::vector<SourceRecord> CameraServerTest::Sources() {
    return Sources(*client_);
}

std::vector<SourceRecord> CameraServerTest::Sources(CPTPClient& client) {
    TestStream stream;
    StreamTable table = stream.Table();
    uint32_t count = 0;
    EXPECT_EQ(0u, client.EnumSources(&count, &table));
    std::vector<SourceRecord> records;
    // Each source arrives as one write, so items and sources correspond. An item of the wrong size
    // fails the expectation and still adds a zeroed record, which keeps the indexes and the count
    // comparison meaningful.
    for (const Bytes& item : stream.Items()) {
        EXPECT_EQ(sizeof(SourceItem), item.size());
        SourceRecord record{};
        if (item.size() == sizeof(SourceItem)) {
            std::memcpy(&record, item.data() + 12, sizeof record);
        }
        records.push_back(record);
    }
    EXPECT_EQ(count, records.size());
    return records;
}

void CameraServerTest::OpenFirstCamera() {
    // A test may call Start itself beforehand, for instance to enumerate first; that client is
    // then kept.
    if (client_ == nullptr) {
        ASSERT_NO_FATAL_FAILURE(Start());
    }
    const std::vector<SourceRecord> sources = Sources();
    ASSERT_FALSE(sources.empty()) << "no camera configured";
    ASSERT_EQ(0u, client_->OpenSession(&sources[0], LogEvent, reinterpret_cast<uintptr_t>(&events_),
                                       &session_, nullptr));
    ASSERT_NE(nullptr, session_);
}

uint32_t CameraServerTest::CloseSession() {
    const uint32_t result = client_->CloseSession(session_);
    // Cleared even if the close failed, so that TearDown and Restart do not close the same handle
    // again.
    session_ = nullptr;
    return result;
}

void CameraServerTest::WriteStorageFile(const std::string& name, const Bytes& contents) const {
    const fs::path path = fs::path(storage_) / name;
    // The name may contain subfolders, such as "a/b.jpg", which are created on the way.
    fs::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(contents.data()),
               static_cast<std::streamsize>(contents.size()));
    EXPECT_TRUE(file.good()) << path;
}

Bytes CameraServerTest::ReadStorageFile(const std::string& name) const {
    const fs::path path = fs::path(storage_) / name;
    std::error_code error;
    const uintmax_t size = fs::file_size(path, error);
    // On an error file_size returns the largest value, so it must not be used as a size. The
    // contents then stay empty and the expectation below reports the path.
    Bytes contents(error ? 0 : static_cast<size_t>(size));
    std::ifstream file(path, std::ios::binary);
    file.read(reinterpret_cast<char*>(contents.data()),
              static_cast<std::streamsize>(contents.size()));
    EXPECT_FALSE(error) << path;
    return contents;
}

bool CameraServerTest::StorageFileExists(const std::string& name) const {
    std::error_code ignored;
    return fs::exists(fs::path(storage_) / name, ignored);
}

std::vector<std::string> CameraServerTest::RequestLog() const {
    std::vector<std::string> lines;
    std::ifstream file(requestLog_);
    std::string line;
    // A log that does not exist yet fails the first getline and gives an empty list.
    while (std::getline(file, line)) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<LoggedRequest> CameraServerTest::LoggedRequests(size_t first) const {
    const std::vector<std::string> lines = RequestLog();
    std::vector<LoggedRequest> requests;
    // With 3 lines logged before a call and 2 added by it, first = 3 returns the entries at 3 and
    // 4. A first beyond the end gives an empty list.
    for (size_t i = first; i < lines.size(); ++i) {
        requests.push_back(ParseLogLine(lines[i]));
    }
    return requests;
}

std::vector<uint32_t> CameraServerTest::LoggedCodes(size_t first) const {
    std::vector<uint32_t> codes;
    // Here first counts log lines, replies and malformed ones included, so take it from the size
    // of RequestLog() and not from an earlier list of codes.
    for (const LoggedRequest& request : LoggedRequests(first)) {
        if (request.kind == LoggedRequest::Kind::kRequest) {
            codes.push_back(request.code);
        }
    }
    return codes;
}

}  // namespace zv::test
