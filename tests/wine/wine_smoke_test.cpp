// The Win32 products end to end: ZIVODIZU.dll, loaded through its two exports from a private
// installation of its own, against the real REZORUZO.EXE. Network mode starts the server
// standalone with --listen and points DUVAVAZI.INI at it; local mode lets the library start the
// server through the control block and talk to it over mailslots.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "fixtures/temp_folder.h"
#include "zivodizu/zivodizu.h"

namespace zv::test {
namespace {

constexpr uint32_t kBigSize = 4u << 20;
constexpr uint32_t kSmallSize = 100000;
// How much larger than one data phase the oversized object is.
constexpr uint32_t kOversize = 1000;
constexpr uint32_t kStorageId = 0x00010001;
constexpr uint32_t kAllStorages = 0xFFFFFFFFu;
// Waits for a process of ours to end by itself.
constexpr DWORD kExitWaitMs = 10000;

// Byte i of a test file: a pattern that a shifted or cut copy does not match.
unsigned char PatternByte(uint32_t seed, uint32_t i) {
    return static_cast<unsigned char>((i * 131u + (i >> 11) + seed) & 0xFF);
}

std::string PatternFile(uint32_t seed, uint32_t size) {
    std::string bytes(size, '\0');
    for (uint32_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>(PatternByte(seed, i));
    }
    return bytes;
}

uint32_t LoadU32(const std::vector<unsigned char>& bytes, size_t offset) {
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// What the folder of this program holds: the products that the build lays out beside it.
std::filesystem::path ProductFolder() {
    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    return std::filesystem::path(std::wstring(self, length)).parent_path();
}

// A stream table over bytes in memory: the library reads them or writes new ones, and reports
// its progress.
struct ByteSink {
    std::vector<unsigned char> bytes;
    size_t readAt = 0;
    int opens = 0;
    int closes = 0;
    uint32_t writes = 0;
    uint32_t lastProgress = 0xFFFFFFFFu;

    static uint32_t ZV_CDECL Open(uintptr_t context, uint32_t mode, uint32_t* error) {
        auto& sink = *reinterpret_cast<ByteSink*>(context);
        ++sink.opens;
        if (mode == kStreamModeWrite) {
            sink.bytes.clear();
        }
        sink.readAt = 0;
        *error = 0;
        return 0;
    }
    static uint32_t ZV_CDECL Close(uintptr_t context, uint32_t* error) {
        ++reinterpret_cast<ByteSink*>(context)->closes;
        *error = 0;
        return 0;
    }
    static uint32_t ZV_CDECL Write(uintptr_t context, const void* buffer, uint32_t* length,
                                   uint32_t* error) {
        auto& sink = *reinterpret_cast<ByteSink*>(context);
        const auto* bytes = static_cast<const unsigned char*>(buffer);
        sink.bytes.insert(sink.bytes.end(), bytes, bytes + *length);
        ++sink.writes;
        *error = 0;
        return 0;
    }
    static uint32_t ZV_CDECL Read(uintptr_t context, void* buffer, uint32_t* length,
                                  uint32_t* error) {
        auto& sink = *reinterpret_cast<ByteSink*>(context);
        *length = static_cast<uint32_t>(std::min<size_t>(*length, sink.bytes.size() - sink.readAt));
        std::memcpy(buffer, sink.bytes.data() + sink.readAt, *length);
        sink.readAt += *length;
        *error = 0;
        return 0;
    }
    static uint32_t ZV_CDECL Progress(uintptr_t context, uint32_t percentage, uint32_t* error) {
        reinterpret_cast<ByteSink*>(context)->lastProgress = percentage;
        *error = 0;
        return 0;
    }

    StreamTable Table() {
        return StreamTable{reinterpret_cast<uintptr_t>(this),
                           kStreamFormatWord,
                           kProgressPerChunk,
                           &Open,
                           &Close,
                           &Read,
                           &Write,
                           nullptr,
                           nullptr,
                           &Progress};
    }
};

uint32_t ZV_CDECL IgnoreEvent(uint32_t, const void*, uint32_t, uintptr_t) {
    return 0;
}

// ZIVODIZU.dll loaded from an installation folder; unloaded at the end.
class Library {
  public:
    explicit Library(const std::filesystem::path& dll) : module_(LoadLibraryW(dll.c_str())) {
        if (module_ != nullptr) {
            get_ = reinterpret_cast<GetClient>(
                reinterpret_cast<void*>(GetProcAddress(module_, "Get_vxCPTPClient")));
            free_ = reinterpret_cast<FreeClient>(
                reinterpret_cast<void*>(GetProcAddress(module_, "Free_vxCPTPClient")));
        }
    }
    ~Library() {
        if (module_ != nullptr) {
            FreeLibrary(module_);
        }
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    [[nodiscard]] bool Loaded() const { return get_ != nullptr && free_ != nullptr; }
    [[nodiscard]] uint32_t Get(vxCPTPClient** client) const { return get_(client); }
    [[nodiscard]] uint32_t Free(vxCPTPClient* client) const { return free_(client); }

  private:
    using GetClient = uint32_t(ZV_CDECL*)(vxCPTPClient**);
    using FreeClient = uint32_t(ZV_CDECL*)(vxCPTPClient*);
    HMODULE module_;
    GetClient get_ = nullptr;
    FreeClient free_ = nullptr;
};

// REZORUZO.EXE --listen 127.0.0.1:0 from the installation; the port is read from the line it
// prints. Killed at the end if it has not ended by itself.
class ListeningServer {
  public:
    ~ListeningServer() {
        if (process_ != nullptr) {
            if (WaitForSingleObject(process_, 0) != WAIT_OBJECT_0) {
                TerminateProcess(process_, 1);
                WaitForSingleObject(process_, kExitWaitMs);
            }
            CloseHandle(process_);
        }
    }

    // Starts the server and returns the port it listens on, 0 on failure.
    uint16_t Start(const std::filesystem::path& exe) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE readEnd = nullptr;
        HANDLE writeEnd = nullptr;
        if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
            return 0;
        }
        SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = writeEnd;
        startup.hStdError = writeEnd;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        std::wstring line = L"\"" + exe.wstring() + L"\" --listen 127.0.0.1:0";
        PROCESS_INFORMATION info{};
        const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0,
                                            nullptr, nullptr, &startup, &info);
        CloseHandle(writeEnd);
        if (!started) {
            CloseHandle(readEnd);
            return 0;
        }
        CloseHandle(info.hThread);
        process_ = info.hProcess;
        std::string output;
        char c = 0;
        DWORD done = 0;
        while (output.find('\n') == std::string::npos && ReadFile(readEnd, &c, 1, &done, nullptr) &&
               done == 1) {
            output += c;
        }
        CloseHandle(readEnd);
        const std::string prefix = "camera server: listening on 127.0.0.1:";
        if (output.rfind(prefix, 0) != 0) {
            return 0;
        }
        return static_cast<uint16_t>(std::stoul(output.substr(prefix.size())));
    }

    // True when the server ended by itself with status 0 within the wait.
    [[nodiscard]] bool EndsCleanly() const {
        DWORD status = 1;
        return WaitForSingleObject(process_, kExitWaitMs) == WAIT_OBJECT_0 &&
               GetExitCodeProcess(process_, &status) && status == 0;
    }

  private:
    HANDLE process_ = nullptr;
};

// The control block of a private installation in folder: its folder with the backslashes made
// underscores and the colon dropped, then "_MAIN_MAP_FL".
std::string ControlBlockName(const std::filesystem::path& folder) {
    std::string name;
    for (const char c : folder.string()) {
        if (c != ':') {
            name += c == '\\' ? '_' : c;
        }
    }
    return name + "_MAIN_MAP_FL";
}

bool ControlBlockExists(const std::string& name) {
    HANDLE block = OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str());
    if (block == nullptr) {
        return false;
    }
    CloseHandle(block);
    return true;
}

// True once no process holds the control block any more: every server of the installation has
// withdrawn and ended.
bool ControlBlockGone(const std::string& name) {
    for (DWORD waited = 0; waited < kExitWaitMs; waited += 10) {
        if (!ControlBlockExists(name)) {
            return true;
        }
        Sleep(10);
    }
    return false;
}

enum class Mode { kNetwork, kLocal };

struct ModeCase {
    const char* name;
    Mode mode;
    // The largest data phase that the camera announces (0xD02E, 0xD02F). In local mode every
    // response must fit one of Wine's mailslot messages (212960 bytes).
    uint32_t maxDataPhase;
};

class WineSmokeTest : public ::testing::TestWithParam<ModeCase> {
  protected:
    void SetUp() override {
        const std::filesystem::path products = ProductFolder();
        for (const char* file : {"ZIVODIZU.dll", "REZORUZO.EXE", "lmCamDat.dll", "lmCamDat.dat"}) {
            std::filesystem::copy_file(products / file, folder_.path() / file);
        }
        std::filesystem::create_directories(folder_.path() / "storage");
        const uint32_t phaseSize = GetParam().maxDataPhase;
        for (const uint32_t size : {kBigSize, kSmallSize, phaseSize + kOversize}) {
            folder_.Write("storage\\" + std::to_string(size) + ".BIN", PatternFile(size, size));
        }
        const std::string phase = std::to_string(phaseSize);
        folder_.Write("camera.cfg",
                      "[server]\nidle-exit-ms = 300\n\n"
                      "[camera]\nmodel = VX-100\nport = usb\\VX100-0001\n"
                      "storage = storage\nproperty = 0xD02E u32 " +
                          phase + "\nproperty = 0xD02F u32 " + phase + "\n");
        // The server reads it; the library passes its environment on to a server it starts.
        ASSERT_TRUE(
            SetEnvironmentVariableA("ZIVODIZU_SERVER_CONFIG", folder_.File("camera.cfg").c_str()));
        if (GetParam().mode == Mode::kNetwork) {
            const uint16_t port = server_.Start(folder_.path() / "REZORUZO.EXE");
            ASSERT_NE(port, 0);
            folder_.Write("DUVAVAZI.INI", "[Communication]\r\nAddress=127.0.0.1\r\nPortNumber=" +
                                              std::to_string(port) + "\r\n");
        }
    }
    void TearDown() override { SetEnvironmentVariableA("ZIVODIZU_SERVER_CONFIG", nullptr); }

    // Everything a caller does first: enumerate, open, device info, the object list, the
    // objects (chunked and whole), close.
    void RunSession(vxCPTPClient& client) {
        ByteSink sink;
        StreamTable table = sink.Table();
        uint32_t count = 0;
        ASSERT_EQ(client.EnumSources(&count, &table), 0u);
        ASSERT_EQ(count, 1u);
        ASSERT_EQ(sink.bytes.size(), sizeof(SourceItem));
        SourceItem item{};
        std::memcpy(&item, sink.bytes.data(), sizeof item);
        EXPECT_STREQ(item.record.modelName, "VX-100");

        SessionHandle session = nullptr;
        char lineTag[12] = {};
        ASSERT_EQ(client.OpenSession(&item.record, &IgnoreEvent, 0, &session, lineTag), 0u);

        ASSERT_EQ(client.GetDeviceInfo(session, &table), 0u);
        const std::u16string model = u"VX-100";
        const auto* modelBytes = reinterpret_cast<const unsigned char*>(model.data());
        EXPECT_NE(std::search(sink.bytes.begin(), sink.bytes.end(), modelBytes,
                              modelBytes + model.size() * sizeof(char16_t)),
                  sink.bytes.end());

        ASSERT_EQ(client.GetObjectHandles(session, kAllStorages, 0, 0, &table), 0u);
        ASSERT_EQ(sink.bytes.size(), 16u);
        ASSERT_EQ(LoadU32(sink.bytes, 0), 3u);
        std::map<uint32_t, uint32_t> handleOfSize;
        for (const size_t offset : {4u, 8u, 12u}) {
            const uint32_t handle = LoadU32(sink.bytes, offset);
            ObjectInfoRecord info{};
            ASSERT_EQ(client.GetObjectInfo(session, handle, &info), 0u);
            uint32_t size = 0;
            std::memcpy(&size, info.bytes + 8, sizeof size);
            handleOfSize[size] = handle;
        }
        const uint32_t phase = GetParam().maxDataPhase;
        ASSERT_EQ(handleOfSize.size(), 3u);
        // Mode 0 reads in chunks of one data phase, mode 1 in one response, which must fit one
        // data phase: the oversized object fails with 2, its response is consumed whole, and the
        // next read gets its own.
        const struct {
            uint32_t size;
            uint32_t mode;
            uint32_t result;
            uint32_t writes;
        } reads[] = {
            {kBigSize, 0, 0, (kBigSize + phase - 1) / phase},
            {phase + kOversize, 1, 2, 0},
            {kSmallSize, 1, 0, 1},
            {phase + kOversize, 0, 0, 2},
        };
        for (const auto& read : reads) {
            SCOPED_TRACE(::testing::Message() << read.size << " bytes, mode " << read.mode);
            ByteSink object;
            StreamTable objectTable = object.Table();
            ASSERT_EQ(client.GetObject(session, handleOfSize[read.size], read.size, &objectTable,
                                       read.mode),
                      read.result);
            EXPECT_EQ(object.writes, read.writes);
            if (read.result == 0) {
                EXPECT_EQ(object.bytes, PatternBytes(read.size, read.size));
                EXPECT_EQ(object.closes, 1);
            }
            if (read.mode == 0) {
                EXPECT_EQ(object.lastProgress, 100u);
            }
        }

        // An upload of two data phases, read back.
        const uint32_t uploadSize = phase + phase / 2;
        ObjectInfoRecord upload{};
        std::memcpy(upload.bytes + 8, &uploadSize, sizeof uploadSize);
        std::memcpy(upload.bytes + 53, "UPLOAD.BIN", 10);
        uint32_t storage = 0;
        uint32_t parent = 0;
        uint32_t uploaded = 0;
        ASSERT_EQ(client.SendObjectInfo(session, 0, 0, &upload, &storage, &parent, &uploaded), 0u);
        EXPECT_EQ(storage, kStorageId);
        ByteSink source;
        source.bytes = PatternBytes(7, uploadSize);
        StreamTable sourceTable = source.Table();
        ASSERT_EQ(client.SendObject(session, uploadSize, &sourceTable, 0), 0u);
        EXPECT_EQ(source.readAt, uploadSize);
        ByteSink back;
        StreamTable backTable = back.Table();
        ASSERT_EQ(client.GetObject(session, uploaded, uploadSize, &backTable, 0), 0u);
        EXPECT_EQ(back.bytes, source.bytes);
        EXPECT_EQ(client.CloseSession(session), 0u);
    }

    static std::vector<unsigned char> PatternBytes(uint32_t seed, uint32_t size) {
        const std::string bytes = PatternFile(seed, size);
        return {bytes.begin(), bytes.end()};
    }

    TempFolder folder_;
    ListeningServer server_;
};

TEST_P(WineSmokeTest, CallerReadsDeviceInfoAndObjectsThroughTheDll) {
    {
        const Library library(folder_.path() / "ZIVODIZU.dll");
        ASSERT_TRUE(library.Loaded());
        vxCPTPClient* client = nullptr;
        ASSERT_EQ(library.Get(&client), 0u);
        RunSession(*client);
        if (GetParam().mode == Mode::kLocal) {
            EXPECT_TRUE(ControlBlockExists(ControlBlockName(folder_.path())));
        }
        EXPECT_EQ(library.Free(client), 0u);
    }
    // Nothing is left running once the caller has gone and the server's idle time has passed.
    if (GetParam().mode == Mode::kNetwork) {
        EXPECT_TRUE(server_.EndsCleanly());
    } else {
        EXPECT_TRUE(ControlBlockGone(ControlBlockName(folder_.path())));
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, WineSmokeTest,
                         ::testing::Values(ModeCase{"Network", Mode::kNetwork, 1u << 20},
                                           ModeCase{"Local", Mode::kLocal, 128u * 1024}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zv::test
