/*
 * Supports the fault tests: it finds server processes through /proc, signals them and waits until
 * the signal has taken effect, and checks which objects a killed process leaves behind. It also
 * prepares library folders and records for a client. Sink and Source provide stream callbacks that
 * count their calls and can hold a transfer at a chosen chunk; they receive their object through
 * the table's context pointer, so the object must outlive the transfer. ShortTimeouts replaces the
 * channel factory for as long as it lives.
 */
#include "fault_support.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/module.h"
#include "transport/mailslot_control_channel.h"
#include "transport/mailslot_session_channel.h"
#include "transport/socket_control_channel.h"
#include "transport/socket_session_channel.h"

namespace zv::test {
namespace {

// The NUL-separated strings of a /proc file; none once the process has gone. Read with plain
// system calls: a process that ends mid-read fails the read with ESRCH, which a file stream
// reports by throwing.
std::vector<std::string> ProcStrings(const std::string& path) {
    std::string all;
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file >= 0) {
        char block[4096];
        ssize_t count = 0;
        // The loop ends with 0 at the end of the file or -1 on an error; in the second case the
        // part already read is dropped, so callers never see a cut-off list.
        while ((count = read(file, block, sizeof block)) > 0) {
            all.append(block, static_cast<size_t>(count));
        }
        close(file);
        if (count < 0) {
            all.clear();
        }
    }
    std::vector<std::string> strings;
    size_t start = 0;
    // Each string ends at its NUL, and a final one without a NUL still counts. "a", NUL, "b", NUL
    // gives two strings, with no empty one after the last NUL.
    while (start < all.size()) {
        const size_t end = all.find('\0', start);
        strings.push_back(all.substr(start, end == std::string::npos ? end : end - start));
        start = end == std::string::npos ? all.size() : end + 1;
    }
    return strings;
}

// The state letter of /proc/<path>/stat: a process (its main thread) or "pid/task/tid".
char StateOf(const std::string& path) {
    std::ifstream stat("/proc/" + path + "/stat");
    std::string line;
    // A process or thread that has gone has no readable stat file; 0 stands for that.
    if (!std::getline(stat, line)) {
        return 0;
    }
    // The name stands in parentheses and may itself contain spaces or a closing parenthesis, so
    // the search runs from the right. In "12 (a) b) S 1" the last parenthesis is followed by a
    // space and then the state, S.
    const size_t name = line.rfind(')');
    return name == std::string::npos || name + 2 >= line.size() ? 0 : line[name + 2];
}

// Opening clears the bytes but not the counters, so bytes holds only what came since the latest
// open.
uint32_t ZV_CDECL SinkOpen(uintptr_t context, uint32_t, uint32_t* error) {
    auto& sink = *reinterpret_cast<Sink*>(context);
    const std::lock_guard<std::mutex> guard(sink.mutex);
    ++sink.opens;
    sink.bytes.clear();
    *error = 0;
    return 0;
}
uint32_t ZV_CDECL SinkClose(uintptr_t context, uint32_t* error) {
    auto& sink = *reinterpret_cast<Sink*>(context);
    const std::lock_guard<std::mutex> guard(sink.mutex);
    ++sink.closes;
    *error = 0;
    return 0;
}
uint32_t ZV_CDECL SinkWrite(uintptr_t context, const void* buffer, uint32_t* length,
                            uint32_t* error) {
    auto& sink = *reinterpret_cast<Sink*>(context);
    {
        // The lock covers only the copy. It is released before the hold below, so another thread
        // can take the mutex and look at the bytes while the write is held.
        const std::lock_guard<std::mutex> guard(sink.mutex);
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        sink.bytes.insert(sink.bytes.end(), bytes, bytes + *length);
    }
    const int write = ++sink.writes;
    // Writes are counted from 1. With holdAtWrite 3 the first two pass and the third waits, its
    // bytes already stored, until hold is cleared from another thread; 0 turns holding off.
    while (sink.holdAtWrite != 0 && write >= sink.holdAtWrite && sink.hold) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    *error = 0;
    return 0;
}

// Rewinds to the start, so a second transfer from the same Source delivers the same bytes again.
uint32_t ZV_CDECL SourceOpen(uintptr_t context, uint32_t, uint32_t* error) {
    auto& source = *reinterpret_cast<Source*>(context);
    ++source.opens;
    source.position = 0;
    *error = 0;
    return 0;
}
uint32_t ZV_CDECL SourceClose(uintptr_t context, uint32_t* error) {
    ++reinterpret_cast<Source*>(context)->closes;
    *error = 0;
    return 0;
}
uint32_t ZV_CDECL SourceRead(uintptr_t context, void* buffer, uint32_t* length, uint32_t* error) {
    auto& source = *reinterpret_cast<Source*>(context);
    const int read = ++source.reads;
    // Works like the hold in SinkWrite, but before any byte of this chunk is delivered.
    while (source.holdAtRead != 0 && read >= source.holdAtRead && source.hold) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // With size 10 and position 8, a request for 4 bytes gets 2, and the next one gets 0; the
    // caller learns this through the length.
    const uint32_t count = std::min(*length, source.size - source.position);
    auto* bytes = static_cast<uint8_t*>(buffer);
    for (uint32_t i = 0; i < count; ++i) {
        // The value depends only on the position in the stream, so the chunk size does not change
        // the content: position 0 gives 3, position 1 gives 10, and position 37 gives 262, cut to
        // 6.
        bytes[i] = static_cast<uint8_t>((source.position + i) * 7 + 3);
    }
    source.position += count;
    *length = count;
    *error = 0;
    return 0;
}

}  // namespace

// Empty when the module's path cannot be found. Callers append file names directly, without adding
// a separator.
std::string ProgramFolder() {
    std::string path;
    return platform::GetOwnModulePath(path) ? platform::FolderOf(path) : std::string();
}

// A process counts when its first argument is the full path of one of the two server programs in
// this folder and its environment holds exactly this runtime directory. That keeps servers of
// other runs out of the result.
std::vector<pid_t> ServersOf(const std::string& runtime) {
    const std::string folder = ProgramFolder();
    const std::string marker = "ZIVODIZU_RUNTIME_DIR=" + runtime;
    std::vector<pid_t> servers;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return servers;
    }
    while (const dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Only entries that are numbers throughout are processes: "self" converts to 0, and "12x"
        // leaves end on the x.
        if (pid <= 0 || *end != '\0') {
            continue;
        }
        const std::string base = "/proc/" + std::string(entry->d_name);
        const std::vector<std::string> command = ProcStrings(base + "/cmdline");
        if (command.empty() ||
            (command[0] != folder + "REZORUZO" && command[0] != folder + "RAVUZE")) {
            continue;
        }
        for (const std::string& variable : ProcStrings(base + "/environ")) {
            // Compares the whole string, so a runtime directory /tmp/a does not match /tmp/ab.
            if (variable == marker) {
                servers.push_back(static_cast<pid_t>(pid));
                break;
            }
        }
    }
    closedir(proc);
    return servers;
}

bool Ended(pid_t pid) {
    // The main thread turns zombie while the others may still be on their way out with the
    // process's descriptors: it has ended once the main thread is all that is left.
    const char state = StateOf(std::to_string(pid));
    // State 0 also covers a process already reaped. A zombie can count as ended too, so the answer
    // does not depend on the parent having waited for it.
    return state == 0 || ((state == 'Z' || state == 'X') &&
                          EntriesOf(("/proc/" + std::to_string(pid) + "/task").c_str()) <= 1);
}

// True when every thread of the process has stopped.
bool Stopped(pid_t pid) {
    const std::string process = std::to_string(pid);
    // A process that has gone has no task folder and counts as not stopped.
    DIR* tasks = opendir(("/proc/" + process + "/task").c_str());
    if (tasks == nullptr) {
        return false;
    }
    bool stopped = true;
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] != '.') {
            // T is a thread stopped by a signal, t one stopped by a tracer. A single thread in
            // another state makes the whole answer false.
            const char state = StateOf(process + "/task/" + entry->d_name);
            stopped = stopped && (state == 'T' || state == 't');
        }
    }
    closedir(tasks);
    return stopped;
}

// For signals other than SIGKILL and SIGSTOP, true means only that the signal was sent. For those
// two it means that Ended or Stopped has confirmed the effect; false can then also mean that about
// two seconds passed without it.
bool Signal(pid_t pid, int signal) {
    if (kill(pid, signal) != 0) {
        return false;
    }
    if (signal != SIGKILL && signal != SIGSTOP) {
        return true;
    }
    // A signal takes effect when the process next runs: wait for that.
    for (int i = 0; i < 2000; ++i) {
        if (signal == SIGKILL ? Ended(pid) : Stopped(pid)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Must run before the kill. Names are appended, so repeated calls add up.
void KillTest::NoteObjectsBeforeKill() {
    for (const std::string& name : Objects()) {
        beforeKill_.push_back(name);
    }
}

void KillTest::ExpectOnlyWhatTheKilledLeft() {
    // Asks only that nothing new is present; names noted earlier may have disappeared.
    const auto onlyTheirs = [&] {
        for (const std::string& name : Objects()) {
            if (std::find(beforeKill_.begin(), beforeKill_.end(), name) == beforeKill_.end()) {
                return false;
            }
        }
        return true;
    };
    // The condition is retried for up to ten seconds, which gives the remaining processes time to
    // remove their own objects.
    EXPECT_TRUE(WaitFor(onlyTheirs, 10000))
        << "left behind: " << (Objects().empty() ? "" : Objects().front());
    // Clears the leftovers even when the expectation failed. The error code overload keeps a file
    // that is already gone from throwing.
    for (const std::string& name : Objects()) {
        std::error_code error;
        std::filesystem::remove(runtime_ + "/" + name, error);
    }
}

// The port is part of the folder's name, so two servers under one root get separate folders: port
// 40001 gives library40001.
std::string NetworkLibraryFolder(const std::string& root, uint16_t port) {
    const std::string folder = root + "/library" + std::to_string(port) + "/";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    for (const char* file : {"lmCamDat.so", "lmCamDat.dat"}) {
        // Without an overwrite option, copying onto an existing file fails, so a second call with
        // the same root and port returns an empty string. A folder that could not be created shows
        // up here as well.
        if (!std::filesystem::copy_file(ProgramFolder() + file, folder + file, error)) {
            return std::string();
        }
    }
    // The temporary stream is closed at the end of the statement, so the settings are written out
    // before the folder's name is returned.
    std::ofstream(folder + "DUVAVAZI.INI")
        << "[Communication]\nAddress=127.0.0.1\nPortNumber=" << port << "\n";
    return folder;
}

// Binds to port 0 and reads back the system's choice; 0 means failure. The probe is closed before
// returning, so nothing reserves the port and the caller should use it soon.
uint16_t FreePort() {
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool bound = probe >= 0 &&
                       bind(probe, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                       getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    if (probe >= 0) {
        close(probe);
    }
    return bound ? ntohs(address.sin_port) : 0;
}

SourceRecord SourceOf(const std::string& model, const std::u16string& port,
                      uint32_t portParameter) {
    SourceRecord source{};
    // Copies at most 31 characters into the zeroed record, so a longer model name is cut.
    std::memcpy(source.modelName, model.c_str(), std::min(model.size(), size_t{31}));
    source.portKind = 1;
    source.portParameter = portParameter;
    // The limit counts UTF-16 units, while memcpy counts bytes: 127 units are 254 bytes.
    std::memcpy(source.portName, port.c_str(),
                std::min(port.size(), size_t{127}) * sizeof(char16_t));
    return source;
}

ObjectInfoRecord FileInfo(const std::string& name, uint32_t size) {
    ObjectInfoRecord info{};
    info.bytes[5] = 0x30;  // 0x3000, undefined
    std::memcpy(info.bytes + 8, &size, sizeof size);
    // The length must fit its single byte: a name of 300 characters is cut to 255, where a plain
    // cast would have stored 44.
    const size_t length = std::min(name.size(), size_t{255});
    info.bytes[52] = static_cast<uint8_t>(length);
    std::memcpy(info.bytes + 53, name.c_str(), length);
    return info;
}

std::vector<std::string> Camera(const std::string& model, const std::string& port,
                                const std::vector<std::string>& more) {
    std::vector<std::string> lines = {"[camera]", "model = " + model, "port = " + port};
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
}

// Comes from the steady clock, so only differences between two calls mean anything, and setting
// the system time does not disturb them.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The table holds a plain pointer to this object, which must neither move nor be destroyed while
// the table is in use. Only the write side is set; read stays null.
StreamTable Sink::Table() {
    StreamTable table{};
    table.context = reinterpret_cast<uintptr_t>(this);
    table.progressKind = kProgressNone;
    table.open = SinkOpen;
    table.close = SinkClose;
    table.write = SinkWrite;
    return table;
}

// The counterpart for sending: read is set and write stays null. The same rule on lifetime
// applies.
StreamTable Source::Table() {
    StreamTable table{};
    table.context = reinterpret_cast<uintptr_t>(this);
    table.progressKind = kProgressNone;
    table.open = SourceOpen;
    table.close = SourceClose;
    table.read = SourceRead;
    return table;
}

ShortTimeouts::ShortTimeouts(uint32_t sessionMs, uint32_t controlMs)
    : sessionMs_(sessionMs), controlMs_(controlMs) {
    // Registers this object itself as the factory, so channels made through it get the short
    // time-outs. Channels created earlier are not touched.
    SetChannelFactoryForTesting(this);
}

ShortTimeouts::~ShortTimeouts() {
    // Withdraws the factory before the object goes away, so that no pointer to it stays
    // registered.
    SetChannelFactoryForTesting(nullptr);
}

std::unique_ptr<CChannel> ShortTimeouts::NewControlChannel(bool local) {
    std::unique_ptr<CChannel> channel;
    if (local) {
        channel = std::make_unique<CMailslotControlChannel>();
    } else {
        channel = std::make_unique<CSocketControlChannel>();
    }
    // The time-out is set before the channel is handed over, so its first wait already uses it.
    channel->SetDefaultTimeoutForTesting(controlMs_);
    return channel;
}

// Chooses between mailslot and socket as NewControlChannel does, but applies the session time-out,
// so a test can shorten the two separately.
std::unique_ptr<CChannel> ShortTimeouts::NewSessionChannel(bool local) {
    std::unique_ptr<CChannel> channel;
    if (local) {
        channel = std::make_unique<CMailslotSessionChannel>();
    } else {
        channel = std::make_unique<CSocketSessionChannel>();
    }
    channel->SetDefaultTimeoutForTesting(sessionMs_);
    return channel;
}

// The context must be the address of a std::atomic<int> that outlives the session; being atomic,
// it can be read while events arrive on another thread.
uint32_t ZV_CDECL CountEvent(uint32_t, const void*, uint32_t, uintptr_t context) {
    ++*reinterpret_cast<std::atomic<int>*>(context);
    return 0;
}

}  // namespace zv::test
