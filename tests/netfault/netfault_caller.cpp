// The caller of the network-fault tests: a small program over the library's public interface,
// run in the client's network namespace, with DUVAVAZI.INI beside the library naming the server.
// It reads one command per line on its standard input, carries it out and answers with one line
// on its standard output; MS is how long the library took, in milliseconds.
//
//   enumerate                  -> enumerate RESULT COUNT MS
//   open                       -> open RESULT MS  (a session on the first source listed)
//   count                      -> count RESULT OBJECTS MS  (GetNumObjects over every storage)
//   download HANDLE SIZE FILE  -> download RESULT MS  (a chunked GetObject into FILE; a line
//                                 "chunk DONE" after every chunk, DONE the bytes written so far)
//   close                      -> close RESULT MS
//   resources                  -> resources DESCRIPTORS THREADS  (of this process)
//
// The open session's events arrive as "event CODE DATA" lines (hexadecimal), printed by the
// library's listener thread. At the end of its input the program frees the client object and
// prints "end RESULT MS".
#include <dirent.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "zivodizu/zivodizu.h"

namespace {

constexpr uint32_t kAllStorages = 0xFFFFFFFFu;

std::mutex gPrinting;

// Prints one whole line, whichever thread calls.
void Say(const std::string& line) {
    const std::lock_guard<std::mutex> lock(gPrinting);
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

class Stopwatch {
  public:
    [[nodiscard]] long long Ms() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - start_)
            .count();
    }

  private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

size_t EntriesOf(const char* folder) {
    size_t count = 0;
    if (DIR* directory = opendir(folder)) {
        while (const dirent* entry = readdir(directory)) {
            count += entry->d_name[0] != '.' ? 1 : 0;
        }
        closedir(directory);
    }
    return count;
}

uint32_t ZV_CDECL PrintEvent(uint32_t code, const void* data, uint32_t length, uintptr_t) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08" PRIX32, code);
    std::string line = std::string("event ") + text + " ";
    for (uint32_t i = 0; i < length; ++i) {
        std::snprintf(text, sizeof text, "%02X", static_cast<const uint8_t*>(data)[i]);
        line += text;
    }
    Say(line);
    return 0;
}

// The source items that an enumeration writes.
struct Sources {
    std::vector<SourceRecord> records;

    static uint32_t ZV_CDECL Open(uintptr_t context, uint32_t, uint32_t* error) {
        reinterpret_cast<Sources*>(context)->records.clear();
        *error = 0;
        return 0;
    }
    static uint32_t ZV_CDECL Close(uintptr_t, uint32_t* error) {
        *error = 0;
        return 0;
    }
    static uint32_t ZV_CDECL Write(uintptr_t context, const void* buffer, uint32_t* length,
                                   uint32_t* error) {
        SourceItem item;
        if (*length == sizeof item) {
            std::memcpy(&item, buffer, sizeof item);
            reinterpret_cast<Sources*>(context)->records.push_back(item.record);
        }
        *error = 0;
        return 0;
    }
    StreamTable Table() {
        StreamTable table{};
        table.context = reinterpret_cast<uintptr_t>(this);
        table.progressKind = kProgressNone;
        table.open = Open;
        table.close = Close;
        table.write = Write;
        return table;
    }
};

// A file that a download writes, announcing every chunk.
struct FileSink {
    std::FILE* file = nullptr;
    std::string path;
    uint64_t done = 0;

    static uint32_t ZV_CDECL Open(uintptr_t context, uint32_t, uint32_t* error) {
        auto& sink = *reinterpret_cast<FileSink*>(context);
        sink.file = std::fopen(sink.path.c_str(), "wb");
        *error = sink.file == nullptr ? 1 : 0;
        return 0;
    }
    static uint32_t ZV_CDECL Close(uintptr_t context, uint32_t* error) {
        auto& sink = *reinterpret_cast<FileSink*>(context);
        *error = sink.file != nullptr && std::fclose(sink.file) == 0 ? 0 : 1;
        sink.file = nullptr;
        return 0;
    }
    static uint32_t ZV_CDECL Write(uintptr_t context, const void* buffer, uint32_t* length,
                                   uint32_t* error) {
        auto& sink = *reinterpret_cast<FileSink*>(context);
        const bool wrote = sink.file != nullptr &&
                           std::fwrite(buffer, 1, *length, sink.file) == *length &&
                           std::fflush(sink.file) == 0;
        *error = wrote ? 0 : 1;
        sink.done += *length;
        Say("chunk " + std::to_string(sink.done));
        return 0;
    }
    StreamTable Table() {
        StreamTable table{};
        table.context = reinterpret_cast<uintptr_t>(this);
        table.progressKind = kProgressNone;
        table.open = Open;
        table.close = Close;
        table.write = Write;
        return table;
    }
};

class Caller {
  public:
    explicit Caller(vxCPTPClient* client) : client_(client) {}

    void Run(const std::string& line) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "enumerate") {
            StreamTable table = sources_.Table();
            uint32_t count = 0;
            const Stopwatch watch;
            const uint32_t result = client_->EnumSources(&count, &table);
            Say("enumerate " + std::to_string(result) + " " + std::to_string(count) + " " +
                std::to_string(watch.Ms()));
        } else if (command == "open") {
            uint32_t result = VX_ERR_INVALID_ARGUMENT;
            const Stopwatch watch;
            if (!sources_.records.empty()) {
                result =
                    client_->OpenSession(&sources_.records[0], PrintEvent, 0, &session_, nullptr);
            }
            Say("open " + std::to_string(result) + " " + std::to_string(watch.Ms()));
        } else if (command == "count") {
            uint32_t objects = 0;
            const Stopwatch watch;
            const uint32_t result = client_->GetNumObjects(session_, kAllStorages, 0, 0, &objects);
            Say("count " + std::to_string(result) + " " + std::to_string(objects) + " " +
                std::to_string(watch.Ms()));
        } else if (command == "download") {
            uint32_t handle = 0;
            uint32_t size = 0;
            FileSink sink;
            words >> handle >> size >> sink.path;
            StreamTable table = sink.Table();
            const Stopwatch watch;
            const uint32_t result = client_->GetObject(session_, handle, size, &table, 0);
            Say("download " + std::to_string(result) + " " + std::to_string(watch.Ms()));
        } else if (command == "close") {
            const Stopwatch watch;
            const uint32_t result = client_->CloseSession(session_);
            session_ = nullptr;
            Say("close " + std::to_string(result) + " " + std::to_string(watch.Ms()));
        } else if (command == "resources") {
            Say("resources " + std::to_string(EntriesOf("/proc/self/fd")) + " " +
                std::to_string(EntriesOf("/proc/self/task")));
        } else {
            Say("unknown " + line);
        }
    }

  private:
    vxCPTPClient* client_;
    Sources sources_;
    SessionHandle session_ = nullptr;
};

}  // namespace

int main() {
    vxCPTPClient* client = nullptr;
    const uint32_t initialised = Get_vxCPTPClient(&client);
    if (initialised != VX_OK) {
        std::fprintf(stderr, "netfault_caller: the library did not initialise (%u)\n",
                     static_cast<unsigned>(initialised));
        return 1;
    }
    Caller caller(client);
    std::string line;
    while (std::getline(std::cin, line)) {
        caller.Run(line);
    }
    const Stopwatch watch;
    const uint32_t freed = Free_vxCPTPClient(client);
    Say("end " + std::to_string(freed) + " " + std::to_string(watch.Ms()));
    return 0;
}
