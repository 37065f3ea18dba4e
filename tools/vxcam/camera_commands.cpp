#include "camera_commands.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "client.h"
#include "event_text.h"
#include "json_writer.h"
#include "library_files.h"
#include "result_text.h"
#include "sources.h"
#include "zivodizu/codes.h"
#include "zivodizu/sources.h"

namespace vxcam {
namespace {

// Set by the signal handler, which may touch only lock-free atomics.
std::atomic<bool> gInterrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnInterrupt(int) {
    gInterrupted = true;
}

constexpr auto kStopPoll = std::chrono::milliseconds(50);

void Fail(const std::string& what, uint32_t result) {
    std::fprintf(stderr, "vxcam: %s: %s\n", what.c_str(), DescribeResult(result).c_str());
}

// Opens the library and enumerates; false after reporting why not.
bool ListSources(Client& client, std::vector<SourceRecord>& records) {
    const uint32_t opened = client.Open();
    if (opened != VX_OK) {
        ReportInitialisationFailure(opened);
        return false;
    }
    const uint32_t listed = zivodizu::EnumerateSources(client.get(), records);
    if (listed != VX_OK) {
        Fail("cannot list the cameras", listed);
        return false;
    }
    return true;
}

uint32_t ZV_CDECL PrintEvent(uint32_t code, const void* data, uint32_t length, uintptr_t) {
    const std::string line = EventLine(code, static_cast<const unsigned char*>(data), length);
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
    return VX_OK;
}

// Set once standard input has ended.
std::atomic<bool> gInputEnded{false};

// Reads standard input to its end on a thread of its own, which may still be reading when the
// process ends.
void WatchInput() {
    std::thread([] {
        while (std::fgetc(stdin) != EOF) {
        }
        gInputEnded = true;
    }).detach();
}

// Watches the camera until asked to stop; returns the exit code.
int Watch(const Options& options, const Arguments& arguments) {
    Client client;
    std::vector<SourceRecord> records;
    if (!ListSources(client, records)) {
        return kExitFailure;
    }
    const std::string wanted = !arguments.empty()       ? arguments.front()
                               : options.camera.empty() ? "0"
                                                        : options.camera;
    const int index = FindCamera(records, wanted);
    if (index < 0) {
        std::fprintf(stderr, "vxcam: no camera '%s'; see 'vxcam list'\n", wanted.c_str());
        return kExitFailure;
    }
    const SourceRecord& source = records[static_cast<size_t>(index)];

    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    SessionHandle session = nullptr;
    const uint32_t opened = client->OpenSession(&source, &PrintEvent, 0, &session, nullptr);
    if (opened != VX_OK) {
        Fail("cannot open a session on " + zivodizu::SourceModel(source), opened);
        return kExitFailure;
    }
    std::fprintf(stderr, "vxcam: watching %s on %s; interrupt or end the input to stop\n",
                 zivodizu::SourceModel(source).c_str(), zivodizu::SourcePort(source).c_str());
    WatchInput();
    while (!gInterrupted && !gInputEnded) {
        std::this_thread::sleep_for(kStopPoll);
    }
    const uint32_t closed = client->CloseSession(session);
    if (closed != VX_OK) {
        Fail("cannot close the session", closed);
        return kExitFailure;
    }
    return kExitSuccess;
}

}  // namespace

int RunList(const Options& options, const Arguments& arguments) {
    if (!arguments.empty()) {
        std::fprintf(stderr, "vxcam: list takes no arguments\n");
        return kExitUsage;
    }
    Client client;
    std::vector<SourceRecord> records;
    if (!ListSources(client, records)) {
        return kExitFailure;
    }
    if (options.json) {
        JsonWriter json;
        json.BeginArray();
        for (size_t i = 0; i < records.size(); ++i) {
            json.BeginObject()
                .Key("number")
                .Number(uint64_t{i})
                .Key("model")
                .String(zivodizu::SourceModel(records[i]))
                .Key("port")
                .String(zivodizu::SourcePort(records[i]))
                .Key("portKind")
                .Number(uint64_t{records[i].portKind})
                .EndObject();
        }
        std::fputs(json.EndArray().Text().c_str(), stdout);
        return kExitSuccess;
    }
    for (size_t i = 0; i < records.size(); ++i) {
        std::fprintf(stdout, "%s\n", ListLine(static_cast<uint32_t>(i), records[i]).c_str());
    }
    return kExitSuccess;
}

int RunWatch(const Options& options, const Arguments& arguments) {
    if (arguments.size() > 1) {
        std::fprintf(stderr, "vxcam: watch takes at most one camera\n");
        return kExitUsage;
    }
    const int status = Watch(options, arguments);
    // The session is closed and the library released. The thread reading standard input may
    // still hold it, and the ordinary end of the process would wait for it on some systems.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

}  // namespace vxcam
