/*
 * Creates a file that must not exist yet and writes it through one Win32 handle. The handle is
 * kept as an intptr_t, whose -1 is INVALID_HANDLE_VALUE and means closed. Create needs the closed
 * state and Write the open one; Close returns the object to closed, so that it can be used again.
 */
#include "host/new_file.h"

#include <limits>

#include "platform/errors.h"
#include "platform/win32/windows_shim.h"

namespace zv::server::host {
namespace {

HANDLE HandleOf(intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

}  // namespace

// The result of the close is dropped here; only an explicit Close reports it.
NewFile::~NewFile() {
    static_cast<void>(Close());
}

// The share mode of 0 keeps others from opening the file to read, write or delete it until it is
// closed.
platform::Error NewFile::Create(const std::filesystem::path& path) {
    if (HandleOf(handle_) != INVALID_HANDLE_VALUE) {
        return platform::kErrorInvalidParameter;
    }
    // CREATE_NEW fails on any existing name, a link or junction included; a reparse point is
    // never followed.
    const HANDLE file = CreateFileW(path.wstring().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // CREATE_NEW reports a taken name as ERROR_FILE_EXISTS; it is changed to the number that
        // the POSIX side gives, so that callers test for one value.
        return error == ERROR_FILE_EXISTS ? platform::kErrorAlreadyExists : platform::Error(error);
    }
    handle_ = reinterpret_cast<intptr_t>(file);
    return platform::kOk;
}

platform::Error NewFile::Write(const void* data, size_t size) {
    if (HandleOf(handle_) == INVALID_HANDLE_VALUE) {
        return platform::kErrorInvalidHandle;
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        // WriteFile takes a 32-bit length, so larger data goes in parts: 5368709120 bytes (5 GiB)
        // go as 4294967295 and then 1073741825, if each part is written whole.
        const DWORD part = size > std::numeric_limits<DWORD>::max()
                               ? std::numeric_limits<DWORD>::max()
                               : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(HandleOf(handle_), bytes, part, &written, nullptr)) {
            return platform::Error(GetLastError());
        }
        bytes += written;
        size -= written;
    }
    return platform::kOk;
}

platform::Error NewFile::Close() {
    const HANDLE file = HandleOf(handle_);
    if (file == INVALID_HANDLE_VALUE) {
        return platform::kOk;
    }
    // Cleared first, so that the destructor does not close the handle a second time, even when
    // CloseHandle fails.
    handle_ = -1;
    return CloseHandle(file) ? platform::kOk : platform::Error(GetLastError());
}

}  // namespace zv::server::host
