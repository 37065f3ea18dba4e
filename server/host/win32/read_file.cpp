/*
 * Reads a file at given offsets through one Win32 handle, passing each offset in an OVERLAPPED
 * rather than relying on the file pointer. Open sets handle_ once, ReadAt loops until the span is
 * full, and the destructor closes the handle. The handle is opened without FILE_FLAG_OVERLAPPED,
 * so a read has finished when the call returns.
 */
#include "host/read_file.h"

#include <algorithm>

#include "platform/errors.h"
#include "platform/win32/windows_shim.h"

namespace zv::server::host {
namespace {

// The initial -1 of handle_ becomes INVALID_HANDLE_VALUE, so one comparison tells whether a file
// is open.
HANDLE HandleOf(intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

}  // namespace

ReadFile::~ReadFile() {
    if (HandleOf(handle_) != INVALID_HANDLE_VALUE) {
        CloseHandle(HandleOf(handle_));
    }
}

platform::Error ReadFile::Open(const std::filesystem::path& path) {
    if (HandleOf(handle_) != INVALID_HANDLE_VALUE) {
        return platform::kErrorInvalidParameter;
    }
    // Others may go on reading, writing and deleting it meanwhile, as on POSIX.
    const HANDLE file = CreateFileW(path.wstring().c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return platform::Error(GetLastError());
    }
    handle_ = reinterpret_cast<intptr_t>(file);
    return platform::kOk;
}

platform::Error ReadFile::ReadAt(uint64_t offset, std::span<uint8_t> out) const {
    if (HandleOf(handle_) == INVALID_HANDLE_VALUE) {
        return platform::kErrorInvalidHandle;
    }
    while (!out.empty()) {
        OVERLAPPED at{};
        // The 64-bit offset goes in two halves: 0x180000000 gives Offset 0x80000000 and OffsetHigh
        // 1.
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        // ReadFile takes a 32-bit length, so one call asks for 1 GiB at most; a span of 2.5 GiB
        // takes at least three passes.
        const auto wanted = static_cast<DWORD>(std::min<size_t>(out.size(), 0x40000000u));
        DWORD read = 0;
        // The leading :: is needed: inside this class, plain ReadFile names the class and not the
        // Win32 function.
        if (!::ReadFile(HandleOf(handle_), out.data(), wanted, &read, &at)) {
            const DWORD error = GetLastError();
            // With an OVERLAPPED, a read that starts at or past the end fails with this code
            // instead of returning zero bytes.
            return error == ERROR_HANDLE_EOF ? platform::kErrorHandleEof : platform::Error(error);
        }
        // A successful read of nothing counts as the end too; without this check the loop would
        // never finish.
        if (read == 0) {
            return platform::kErrorHandleEof;
        }
        out = out.subspan(read);
        offset += read;
    }
    return platform::kOk;
}

}  // namespace zv::server::host
