/*
 * Starts, waits for and ends Win32 threads. StartThread packs the entry and its argument into a
 * heap block, which RunThread unpacks on the new thread. The caller owns the handle it gets and
 * gives it back with CloseThread.
 */
#include "platform/thread.h"
#include "platform/win32/windows_shim.h"

#include <new>

#include "platform/errors.h"

namespace zv::platform {
namespace {

struct StartBlock {
    ThreadEntry entry;
    void* argument;
};

DWORD WINAPI RunThread(void* parameter) {
    // Copied and freed before the entry runs, so the block is not lost if the entry ends the
    // thread without returning.
    const StartBlock start = *static_cast<StartBlock*>(parameter);
    delete static_cast<StartBlock*>(parameter);
    return start.entry(start.argument);
}

HANDLE HandleOf(ThreadHandle thread) {
    return reinterpret_cast<HANDLE>(thread);
}

}  // namespace

Error StartThread(ThreadEntry entry, void* argument, ThreadHandle* out) {
    if (out == nullptr) {
        return kErrorInvalidParameter;
    }
    *out = nullptr;
    if (entry == nullptr) {
        return kErrorInvalidParameter;
    }
    auto* start = new (std::nothrow) StartBlock{entry, argument};
    if (start == nullptr) {
        return kErrorNotEnoughMemory;
    }
    // From a successful call on, the new thread owns the block and may already have freed it, so
    // it must not be touched here.
    HANDLE thread = ::CreateThread(nullptr, 0, &RunThread, start, 0, nullptr);
    if (thread == nullptr) {
        // Read before the delete, which could overwrite the thread's last error.
        const Error error(::GetLastError());
        delete start;
        // A failed start must not report kOk, even if the system left no error code.
        return error != kOk ? error : kErrorNotEnoughMemory;
    }
    *out = reinterpret_cast<ThreadHandle>(thread);
    return kOk;
}

WaitResult WaitThread(ThreadHandle thread, uint32_t timeoutMs) {
    if (thread == nullptr) {
        return WaitResult::kFailed;
    }
    switch (::WaitForSingleObject(HandleOf(thread), timeoutMs)) {
        case WAIT_OBJECT_0:
            return WaitResult::kSignaled;
        case WAIT_TIMEOUT:
            return WaitResult::kTimeout;
        default:
            return WaitResult::kFailed;
    }
}

ThreadEnd EndThread(ThreadHandle thread, uint32_t exitCode) {
    if (thread != nullptr && ::WaitForSingleObject(HandleOf(thread), 0) == WAIT_TIMEOUT) {
        ::TerminateThread(HandleOf(thread), exitCode);
        ::WaitForSingleObject(HandleOf(thread), INFINITE);
    }
    return ThreadEnd::kEnded;
}

// Closing the handle does not stop a thread that is still running.
void CloseThread(ThreadHandle thread) {
    if (thread != nullptr) {
        ::CloseHandle(HandleOf(thread));
    }
}

}  // namespace zv::platform
