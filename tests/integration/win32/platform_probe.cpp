/*
 * Measures what the current process holds on Windows, namely its kernel handles, threads and
 * resident memory, and reports which named control objects can still be opened. The functions
 * share no state and need no order of calls. A count that the system does not deliver comes back
 * as 0 instead of as an error.
 */
#include "platform_probe.h"

#include <windows.h>

// After windows.h, which they need.
#include <psapi.h>
#include <tlhelp32.h>

#include "platform/mutex.h"
#include "platform/shared_memory.h"
#include "transport/install.h"
#include "transport/mailslot_control_channel.h"

namespace zv::test {

size_t OpenFiles() {
    DWORD count = 0;
    return GetProcessHandleCount(GetCurrentProcess(), &count) ? count : 0;
}

size_t Threads() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return 0;
    }
    size_t count = 0;
    THREADENTRY32 entry{};
    // Thread32First fails unless dwSize holds the size of the structure beforehand.
    entry.dwSize = sizeof entry;
    // A thread snapshot covers the whole system whatever process id is passed, so only the entries
    // owned by this process are counted.
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        count += entry.th32OwnerProcessID == GetCurrentProcessId() ? 1 : 0;
    }
    CloseHandle(snapshot);
    return count;
}

size_t ResidentKiB() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    return K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)
               ? counters.WorkingSetSize / 1024
               : 0;
}

std::vector<std::string> LeftObjects(const std::string&) {
    std::vector<std::string> names;
    const std::string block = GetControlBlockName(kControlChannelName);
    platform::SharedMemoryHandle blockHandle = nullptr;
    if (platform::OpenSharedMemory(block, platform::MapAccess::kRead, &blockHandle) ==
        platform::kOk) {
        // The probe's own handle is closed at once, because Windows keeps a named object alive as
        // long as one handle to it is open.
        platform::CloseSharedMemory(blockHandle);
        names.push_back(block);
    }
    const std::string mutex = GetControlMutexName(kControlChannelName);
    platform::MutexHandle mutexHandle = nullptr;
    if (platform::OpenMutexByName(mutex, &mutexHandle) == platform::kOk) {
        platform::CloseMutex(mutexHandle);
        names.push_back(mutex);
    }
    return names;
}

bool RunningUnderWine() {
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace zv::test
