// A file that this server reads by position, with the system handle that a socket can send it
// from (POSIX: sendfile).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

#include "platform/errors.h"

namespace zv::server::host {

class ReadFile {
  public:
    ReadFile() = default;
    ~ReadFile();
    ReadFile(const ReadFile&) = delete;
    ReadFile& operator=(const ReadFile&) = delete;

    // Opens the file for reading: 0 or the error number.
    [[nodiscard]] platform::Error Open(const std::filesystem::path& path);
    // Reads exactly out.size() bytes from offset: 0, 38 when the file ends before them, or the
    // error number.
    [[nodiscard]] platform::Error ReadAt(uint64_t offset, std::span<uint8_t> out) const;
    // The descriptor (POSIX) or HANDLE (Win32) while the file is open.
    [[nodiscard]] intptr_t Handle() const { return handle_; }

  private:
    intptr_t handle_ = -1;  // a descriptor on POSIX, a HANDLE on Win32
};

}  // namespace zv::server::host
