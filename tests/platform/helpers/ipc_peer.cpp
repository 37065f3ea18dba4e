// Helper process of the cross-process tests of the named objects.
//
//   ipc_peer <command> <marker file> <arguments...>
//
// Each command takes or opens an object, creates the marker file once it is ready, and then
// either exits (its exit code tells the test what it saw) or sleeps until the test kills it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "message_pattern.h"
#include "platform/errors.h"
#include "platform/event.h"
#include "platform/mailslot.h"
#include "platform/mutex.h"
#include "platform/shared_memory.h"
#include "platform/sync.h"
#include "platform/time.h"

namespace {

using namespace zv::platform;

void MarkReady(const char* marker) {
    std::ofstream(marker) << "ready\n";
}

[[noreturn]] void SleepUntilKilled() {
    for (;;) {
        SleepMs(1000);
    }
}

// Takes a named semaphore of maximum count 1 and holds it until killed.
int HoldSemaphore(const char* marker, const char* name) {
    SemaphoreHandle handle = nullptr;
    if (CreateSemaphoreObject(name, 1, 1, &handle) != kOk) {
        return 2;
    }
    if (WaitSemaphore(handle, 5000) != WaitResult::kSignaled) {
        return 3;
    }
    MarkReady(marker);
    SleepUntilKilled();
}

// Takes a named mutex and holds it until killed.
int HoldMutex(const char* marker, const char* name) {
    MutexHandle handle = nullptr;
    if (CreateMutexObject(name, &handle) != kOk) {
        return 2;
    }
    if (WaitMutex(handle, 5000) != WaitResult::kSignaled) {
        return 3;
    }
    MarkReady(marker);
    SleepUntilKilled();
}

// Opens an existing shared block and fills its first size bytes with the byte value.
int FillBlock(const char* marker, const char* name, uint32_t size, uint32_t value) {
    SharedMemoryHandle handle = nullptr;
    if (OpenSharedMemory(name, MapAccess::kReadWrite, &handle) != kOk) {
        return 2;
    }
    const SharedMemory owner(handle);
    void* view = nullptr;
    if (MapSharedView(handle, MapAccess::kReadWrite, size, &view) != kOk) {
        return 3;
    }
    const SharedView mapped(view, size);
    std::memset(view, static_cast<int>(value), size);
    if (FlushSharedView(view, size) != kOk) {
        return 4;
    }
    MarkReady(marker);
    return 0;
}

// Creates the reading end of a mailslot and keeps it until killed.
int HoldReader(const char* marker, const char* name) {
    MailslotHandle handle = nullptr;
    if (CreateMailslotReader(name, 0, nullptr, &handle) != kOk) {
        return 2;
    }
    MarkReady(marker);
    SleepUntilKilled();
}

// Writes count messages of size bytes (PatternMessage) and marks ready once all are written.
int WriteMessages(const char* marker, const char* name, uint32_t count, uint32_t size,
                  uint32_t tag) {
    MailslotHandle handle = nullptr;
    if (OpenMailslotWriter(name, &handle) != kOk) {
        return 2;
    }
    const Mailslot writer(handle);
    for (uint32_t number = 0; number < count; ++number) {
        const auto message = zv::test::PatternMessage(tag, number, size);
        uint32_t written = 0;
        if (WriteMailslotMessage(handle, message.data(), size, &written) != kOk ||
            written != size) {
            return 3;
        }
    }
    MarkReady(marker);
    return 0;
}

// Opens an existing named event and sets it.
int SetNamedEvent(const char* marker, const char* name) {
    EventHandle handle = nullptr;
    if (OpenEventByName(name, &handle) != kOk) {
        return 2;
    }
    const Event owner(handle);
    if (SetEventObject(handle) != kOk) {
        return 3;
    }
    MarkReady(marker);
    return 0;
}

// Creates one object of every kind, named by the name and the kind (Win32 keeps all kinds in one
// namespace), takes the mutex and the semaphore, and holds them all until killed.
int HoldEverything(const char* marker, const std::string& name) {
    MutexHandle mutex = nullptr;
    SemaphoreHandle semaphore = nullptr;
    EventHandle event = nullptr;
    SharedMemoryHandle block = nullptr;
    MailslotHandle reader = nullptr;
    if (CreateMutexObject(name + "_mutex", &mutex) != kOk ||
        WaitMutex(mutex, 0) != WaitResult::kSignaled ||
        CreateSemaphoreObject((name + "_semaphore").c_str(), 1, 1, &semaphore) != kOk ||
        WaitSemaphore(semaphore, 0) != WaitResult::kSignaled ||
        CreateEventObject(name + "_event", EventReset::kManual, true, &event) != kOk ||
        CreateSharedMemory(name + "_block", 4096, &block) != kOk ||
        CreateMailslotReader(name + "_slot", 0, nullptr, &reader) != kOk) {
        return 2;
    }
    void* view = nullptr;
    if (MapSharedView(block, MapAccess::kReadWrite, 4096, &view) != kOk) {
        return 3;
    }
    std::memset(view, 0xEE, 4096);
    MarkReady(marker);
    SleepUntilKilled();
}

uint32_t Number(const char* text) {
    return static_cast<uint32_t>(std::strtoul(text, nullptr, 0));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: ipc_peer <command> <marker> <arguments...>\n");
        return 64;
    }
    const std::string command = argv[1];
    const char* marker = argv[2];
    if (command == "hold-semaphore" && argc == 4) {
        return HoldSemaphore(marker, argv[3]);
    }
    if (command == "hold-mutex" && argc == 4) {
        return HoldMutex(marker, argv[3]);
    }
    if (command == "fill-block" && argc == 6) {
        return FillBlock(marker, argv[3], Number(argv[4]), Number(argv[5]));
    }
    if (command == "hold-reader" && argc == 4) {
        return HoldReader(marker, argv[3]);
    }
    if (command == "write-messages" && argc == 7) {
        return WriteMessages(marker, argv[3], Number(argv[4]), Number(argv[5]), Number(argv[6]));
    }
    if (command == "set-event" && argc == 4) {
        return SetNamedEvent(marker, argv[3]);
    }
    if (command == "hold-everything" && argc == 4) {
        return HoldEverything(marker, argv[3]);
    }
    std::fprintf(stderr, "ipc_peer: unknown command or arguments: %s\n", command.c_str());
    return 64;
}
