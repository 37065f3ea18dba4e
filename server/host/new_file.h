// A file that this server makes afresh and writes: creating it fails when anything of its name
// exists (a file, a folder, a link, whatever it points to), so that nothing that was there before
// is followed, truncated or written through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "platform/errors.h"

namespace zv::server::host {

class NewFile {
  public:
    NewFile() = default;
    ~NewFile();
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    // Creates the file for writing: 0, 183 when the name exists, or another error number.
    [[nodiscard]] platform::Error Create(const std::filesystem::path& path);
    // Writes all of data: 0 or the error (112 when the disk is full).
    [[nodiscard]] platform::Error Write(const void* data, size_t size);
    // Closes the file: 0 or the error of the close, which may be the first to report that data
    // did not reach the disk. Nothing when it is not open.
    [[nodiscard]] platform::Error Close();

  private:
    intptr_t handle_ = -1;  // a descriptor on POSIX, a HANDLE on Win32
};

}  // namespace zv::server::host
