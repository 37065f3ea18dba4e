// Enumeration and session open against a running camera server, through the client object as a
// caller uses it: one EnumSources per iteration, and one OpenSession with its CloseSession per
// iteration. The server is started by the first enumeration (outside the timed part) from this
// program's folder, a private installation, with a configuration of one camera, in a runtime
// directory of the run's own; it ends on its own a short idle time after the run, and the run's
// folder is removed once it has.
//
//   sessions_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "client/ptp_client.h"
#include "client/socket_library.h"
#include "module/settings.h"
#include "platform/module.h"
#include "zivodizu/codes.h"

namespace {

struct Items {
    std::vector<SourceRecord> records;
};

uint32_t ZV_CDECL ItemOpen(uintptr_t context, uint32_t, uint32_t* error) {
    reinterpret_cast<Items*>(context)->records.clear();
    *error = 0;
    return 0;
}
uint32_t ZV_CDECL ItemClose(uintptr_t, uint32_t* error) {
    *error = 0;
    return 0;
}
uint32_t ZV_CDECL ItemWrite(uintptr_t context, const void* buffer, uint32_t* length,
                            uint32_t* error) {
    SourceRecord record{};
    if (*length == sizeof(SourceItem)) {
        std::memcpy(&record, static_cast<const uint8_t*>(buffer) + 12, sizeof record);
    }
    reinterpret_cast<Items*>(context)->records.push_back(record);
    *error = 0;
    return 0;
}
uint32_t ZV_CDECL IgnoreEvent(uint32_t, const void*, uint32_t, uintptr_t) {
    return 0;
}

// The client of the run, its server started by the first enumeration.
class Fixture {
  public:
    Fixture() {
        char pattern[] = "/tmp/zv-sessions-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            return;
        }
        root_ = pattern;
        const std::string runtime = root_ + "/run";
        mkdir(runtime.c_str(), 0700);
        const std::string config = root_ + "/camera_server.cfg";
        std::ofstream(config) << "idle-exit-ms = 2000\n[camera]\nmodel = VX-100\nport = usb\\1\n";
        setenv("ZIVODIZU_RUNTIME_DIR", runtime.c_str(), 1);
        setenv("ZIVODIZU_SERVER_CONFIG", config.c_str(), 1);
        std::string path;
        if (zv::platform::GetOwnModulePath(path)) {
            client_ = std::make_unique<zv::CPTPClient>(
                zv::ReadSettingsFile, zv::platform::FolderOf(path), zv::SystemSocketLibrary());
            ready_ = client_->Initialise() == zv::VX_OK && Enumerate() == VX_OK &&
                     items_.records.size() == 1;
        }
    }

    // Ends the client, waits for the server to withdraw from the runtime directory, and removes
    // the run's folder.
    ~Fixture() {
        if (client_ != nullptr) {
            client_->Terminate();
        }
        const auto runtime = std::filesystem::path(root_) / "run";
        for (int i = 0; i < 1000 && !std::filesystem::is_empty(runtime, ignored_); ++i) {
            usleep(5000);
        }
        std::filesystem::remove_all(root_, ignored_);
    }
    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;

    [[nodiscard]] bool ready() const { return ready_; }
    [[nodiscard]] uint32_t Enumerate() {
        StreamTable stream{};
        stream.context = reinterpret_cast<uintptr_t>(&items_);
        stream.open = ItemOpen;
        stream.close = ItemClose;
        stream.write = ItemWrite;
        uint32_t count = 0;
        return client_->EnumSources(&count, &stream);
    }
    [[nodiscard]] uint32_t OpenAndClose() {
        SessionHandle handle = nullptr;
        const uint32_t opened =
            client_->OpenSession(&items_.records[0], IgnoreEvent, 0, &handle, nullptr);
        return opened != VX_OK ? opened : client_->CloseSession(handle);
    }

  private:
    std::string root_;
    std::error_code ignored_;
    std::unique_ptr<zv::CPTPClient> client_;
    Items items_;
    bool ready_ = false;
};

Fixture& TheFixture() {
    static Fixture fixture;
    return fixture;
}

void BM_EnumSources(benchmark::State& state) {
    Fixture& fixture = TheFixture();
    if (!fixture.ready()) {
        state.SkipWithError("the server could not be started");
        return;
    }
    for (auto _ : state) {
        if (fixture.Enumerate() != VX_OK) {
            state.SkipWithError("enumeration failed");
            break;
        }
    }
}
BENCHMARK(BM_EnumSources)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_OpenAndCloseSession(benchmark::State& state) {
    Fixture& fixture = TheFixture();
    if (!fixture.ready()) {
        state.SkipWithError("the server could not be started");
        return;
    }
    for (auto _ : state) {
        if (fixture.OpenAndClose() != VX_OK) {
            state.SkipWithError("open or close failed");
            break;
        }
    }
}
BENCHMARK(BM_OpenAndCloseSession)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
