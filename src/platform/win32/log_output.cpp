/*
 * Writes log lines to standard error or to a file opened for appending, and supplies the process
 * and thread numbers. Opening returns an allocated object that the caller passes to each write and
 * finally to the close, which frees it.
 */
#include "platform/log_output.h"
#include "platform/win32/windows_shim.h"

#include <new>

#include "platform/errors.h"

namespace zv::platform {

struct LogOutputObject {
    HANDLE handle = INVALID_HANDLE_VALUE;
    // Set only for a file opened here; the standard error handle belongs to the process and must
    // outlive this object.
    bool owned = false;
};

Error OpenLogOutput(const std::string& setting, LogOutputHandle* out) {
    *out = nullptr;
    if (setting.empty()) {
        return kErrorInvalidParameter;
    }
    auto* output = new (std::nothrow) LogOutputObject;
    if (output == nullptr) {
        return kErrorNotEnoughMemory;
    }
    if (setting == "stderr") {
        // This may be null in a process without standard error; opening still succeeds and each
        // write then does nothing.
        output->handle = GetStdHandle(STD_ERROR_HANDLE);
    } else {
        // FILE_APPEND_DATA alone: every write lands at the file's end, as other writers' do.
        output->handle = CreateFileA(setting.c_str(), FILE_APPEND_DATA,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (output->handle == INVALID_HANDLE_VALUE) {
            // Saved before the delete, which could change the thread's last error.
            const Error error(GetLastError());
            delete output;
            return error;
        }
        output->owned = true;
    }
    *out = output;
    return kOk;
}

void WriteLogOutput(LogOutputHandle handle, const std::string& line) {
    if (handle == nullptr || handle->handle == nullptr || handle->handle == INVALID_HANDLE_VALUE) {
        return;
    }
    // Text and line ending go out in one write, so another writer appending to the file does not
    // get between them.
    std::string whole;
    whole.reserve(line.size() + 2);
    whole += line;
    whole += "\r\n";
    DWORD done = 0;
    (void)WriteFile(handle->handle, whole.data(), static_cast<DWORD>(whole.size()), &done, nullptr);
}

void CloseLogOutput(LogOutputHandle handle) {
    if (handle != nullptr && handle->owned) {
        CloseHandle(handle->handle);
    }
    delete handle;
}

uint32_t CurrentProcessId() {
    return GetCurrentProcessId();
}

uint32_t CurrentThreadId() {
    return GetCurrentThreadId();
}

}  // namespace zv::platform
