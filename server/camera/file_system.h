// The file-system access of a virtual camera's storage. Every call names the
// storage's folder and a path relative to it ('/'-separated); a path that is
// absolute, holds ".." or resolves (through a link) outside the folder is
// refused, so no request can reach beyond the storage.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zv::server {

struct FileStatus {
    bool folder = false;
    bool writable = true;  // false: the file is protected (no write permission)
    uint64_t size = 0;     // 0 for a folder
    int64_t modified = 0;  // seconds since 1970-01-01 UTC
};

struct TreeEntry {
    std::string path;  // relative to the folder, '/'-separated
    bool folder = false;
};

struct SpaceInfo {
    uint64_t capacity = 0;
    uint64_t free = 0;
};

// An open file being read; it stays readable while it is open.
class ReadableFile {
  public:
    virtual ~ReadableFile() = default;
    [[nodiscard]] virtual uint64_t Size() const = 0;
    // Reads exactly out.size() bytes from offset into out; false on failure,
    // also when the file ends before them.
    [[nodiscard]] virtual bool ReadInto(uint64_t offset, std::span<uint8_t> out) = 0;
    // The system's handle of the open file (a descriptor on POSIX, a HANDLE on Win32) that a
    // socket may send it from; -1 for none.
    [[nodiscard]] virtual intptr_t SystemHandle() const { return -1; }
    // Reads up to length bytes from offset into out (replacing what it held);
    // false on failure.
    [[nodiscard]] bool ReadAt(uint64_t offset, uint32_t length, std::vector<uint8_t>& out);
};

// A new file being written from its start.
class WritableFile {
  public:
    virtual ~WritableFile() = default;
    [[nodiscard]] virtual bool Append(std::span<const uint8_t> bytes) = 0;
    // Flushes and closes; false when the data did not all reach the disk.
    [[nodiscard]] virtual bool Finish() = 0;
};

class FileSystem {
  public:
    virtual ~FileSystem() = default;
    // Everything below the folder (files and folders, links left out), parents
    // before children, siblings in name order. A missing folder holds nothing.
    [[nodiscard]] virtual std::vector<TreeEntry> ListTree(const std::filesystem::path& root) = 0;
    [[nodiscard]] virtual std::optional<FileStatus> Status(const std::filesystem::path& root,
                                                           const std::string& path) = 0;
    [[nodiscard]] virtual std::unique_ptr<ReadableFile> OpenRead(const std::filesystem::path& root,
                                                                 const std::string& path) = 0;
    // Fails when the path exists already.
    [[nodiscard]] virtual std::unique_ptr<WritableFile> CreateNew(const std::filesystem::path& root,
                                                                  const std::string& path) = 0;
    [[nodiscard]] virtual bool MakeFolder(const std::filesystem::path& root,
                                          const std::string& path) = 0;
    // Removes a file, or a folder with everything in it.
    [[nodiscard]] virtual bool Remove(const std::filesystem::path& root,
                                      const std::string& path) = 0;
    [[nodiscard]] virtual bool SetWritable(const std::filesystem::path& root,
                                           const std::string& path, bool writable) = 0;
    [[nodiscard]] virtual std::optional<SpaceInfo> Space(const std::filesystem::path& root) = 0;
};

// The file system of the machine, through std::filesystem.
class StdFileSystem final : public FileSystem {
  public:
    [[nodiscard]] std::vector<TreeEntry> ListTree(const std::filesystem::path& root) override;
    [[nodiscard]] std::optional<FileStatus> Status(const std::filesystem::path& root,
                                                   const std::string& path) override;
    [[nodiscard]] std::unique_ptr<ReadableFile> OpenRead(const std::filesystem::path& root,
                                                         const std::string& path) override;
    [[nodiscard]] std::unique_ptr<WritableFile> CreateNew(const std::filesystem::path& root,
                                                          const std::string& path) override;
    [[nodiscard]] bool MakeFolder(const std::filesystem::path& root,
                                  const std::string& path) override;
    [[nodiscard]] bool Remove(const std::filesystem::path& root, const std::string& path) override;
    [[nodiscard]] bool SetWritable(const std::filesystem::path& root, const std::string& path,
                                   bool writable) override;
    [[nodiscard]] std::optional<SpaceInfo> Space(const std::filesystem::path& root) override;
};

}  // namespace zv::server
