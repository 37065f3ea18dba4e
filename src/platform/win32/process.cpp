/*
 * Starts a program with its window hidden and lets go of it at once: both returned handles are
 * closed, which leaves the process running but gives the caller no way to wait for it.
 */
#include "platform/process.h"
#include "platform/win32/windows_shim.h"

#include <new>

#include "platform/errors.h"

namespace zv::platform {

Error StartDetachedProcess(const std::string& commandLine) {
    if (commandLine.empty()) {
        return kErrorInvalidParameter;
    }
    std::string writable;
    try {
        writable = commandLine;  // CreateProcess may write into the command line.
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION process{};
    // With no application name the program is the first token of the command line, so a path with
    // spaces needs quotes.
    if (!::CreateProcessA(nullptr, writable.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS,
                          nullptr, nullptr, &startup, &process)) {
        const Error error(::GetLastError());
        // A failed start must not return kOk, even if the last error reads 0.
        return error != kOk ? error : kErrorInvalidParameter;
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return kOk;
}

}  // namespace zv::platform
