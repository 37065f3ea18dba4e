/*
 * Reaches the files of a storage folder on disk and reports errors as false, null or an empty
 * optional. A relative path first goes through Inside, which turns it into a full path or refuses
 * it; listing and free space work on the root itself. Reading goes from Status to an opened file
 * whose size stays as it was at opening. Writing goes from CreateNew through Append calls to one
 * closing Finish.
 */
#include "camera/file_system.h"

#include <algorithm>
#include <chrono>
#include <fstream>

#include "host/read_file.h"
#include "platform/errors.h"

namespace zv::server {

namespace fs = std::filesystem;

namespace {

// The full path of a relative one, or nothing when it could leave the folder:
// an absolute path, a "..", or a link somewhere on the way that leads outside.
std::optional<fs::path> Inside(const fs::path& root, const std::string& relative) {
    // Normalizing first removes a ".." that stays inside, so "a/../b" becomes "b" and passes,
    // while "a/../../b" becomes "../b" and is refused below. The root-name test also catches a
    // Windows path such as "C:x", which is not absolute.
    const fs::path rel = fs::path(relative).lexically_normal();
    if (relative.empty() || rel.is_absolute() || rel.has_root_name() || rel.has_root_directory()) {
        return std::nullopt;
    }
    for (const fs::path& part : rel) {
        if (part == "..") {
            return std::nullopt;
        }
    }
    std::error_code error;
    const fs::path base = fs::weakly_canonical(root, error);
    if (error) {
        return std::nullopt;
    }
    // weakly_canonical resolves the links in the part that exists and accepts a rest that does
    // not, which CreateNew and MakeFolder need.
    const fs::path full = fs::weakly_canonical(base / rel, error);
    if (error) {
        return std::nullopt;
    }
    // Comparing whole path parts keeps /data/cam2 out of /data/cam, which a comparison of plain
    // text would let in. A path that resolves to the folder itself is refused too, so Remove
    // cannot delete the root.
    const auto [end, unused] = std::mismatch(base.begin(), base.end(), full.begin(), full.end());
    if (end != base.end() || full == base) {
        return std::nullopt;
    }
    // Links stay unresolved in the result, so that symlink_status in Status and CreateNew still
    // sees a link as a link.
    return base / rel;
}

int64_t SecondsOf(fs::file_time_type time) {
    // The file clock may count from another epoch than 1970, so the time is converted to the
    // system clock first.
    const auto system = std::chrono::file_clock::to_sys(time);
    return std::chrono::duration_cast<std::chrono::seconds>(system.time_since_epoch()).count();
}

// Read by position, straight into the caller's area.
class StdReadableFile final : public ReadableFile {
  public:
    StdReadableFile(std::unique_ptr<host::ReadFile> file, uint64_t size)
        : file_(std::move(file)), size_(size) {}
    [[nodiscard]] uint64_t Size() const override { return size_; }
    [[nodiscard]] bool ReadInto(uint64_t offset, std::span<uint8_t> out) override {
        // Subtracting after the first test avoids an overflow of offset plus length: with a size
        // of 100, offset 90 allows 10 bytes and refuses 11.
        if (offset > size_ || out.size() > size_ - offset) {
            return false;
        }
        return out.empty() || file_->ReadAt(offset, out) == platform::kOk;
    }
    [[nodiscard]] intptr_t SystemHandle() const override { return file_->Handle(); }

  private:
    std::unique_ptr<host::ReadFile> file_;
    uint64_t size_;
};

class StdWritableFile final : public WritableFile {
  public:
    explicit StdWritableFile(std::ofstream file) : file_(std::move(file)) {}
    [[nodiscard]] bool Append(std::span<const uint8_t> bytes) override {
        file_.write(reinterpret_cast<const char*>(bytes.data()),
                    static_cast<std::streamsize>(bytes.size()));
        return static_cast<bool>(file_);
    }
    [[nodiscard]] bool Finish() override {
        file_.flush();
        // The state is taken after the flush, when buffered bytes have been handed on; close can
        // still add a failure of its own.
        const bool ok = static_cast<bool>(file_);
        file_.close();
        return ok && !file_.fail();
    }

  private:
    std::ofstream file_;
};

}  // namespace

bool ReadableFile::ReadAt(uint64_t offset, uint32_t length, std::vector<uint8_t>& out) {
    out.clear();
    if (offset >= Size()) {
        // Starting exactly at the end is a valid, empty read; starting beyond it fails. Near the
        // end the length is cut: 100 bytes from offset 950 of a 1000-byte file give 50.
        return offset == Size();
    }
    out.resize(static_cast<size_t>(std::min<uint64_t>(length, Size() - offset)));
    if (!ReadInto(offset, out)) {
        out.clear();
        return false;
    }
    return true;
}

std::vector<TreeEntry> StdFileSystem::ListTree(const fs::path& root) {
    std::vector<TreeEntry> entries;
    std::error_code error;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        std::error_code ignored;
        if (it->is_symlink(ignored)) {
            it.disable_recursion_pending();
            continue;
        }
        const bool folder = it->is_directory(ignored);
        if (!folder && !it->is_regular_file(ignored)) {
            continue;
        }
        entries.push_back({it->path().lexically_relative(root).generic_string(), folder});
    }
    // Parents before children, siblings in name order: compare part by part.
    std::sort(entries.begin(), entries.end(), [](const TreeEntry& a, const TreeEntry& b) {
        // By plain text "a-b" would come before "a/c", as '-' sorts below '/', and split the
        // folder "a" from its children.
        const fs::path pa(a.path);
        const fs::path pb(b.path);
        return std::lexicographical_compare(pa.begin(), pa.end(), pb.begin(), pb.end());
    });
    return entries;
}

std::optional<FileStatus> StdFileSystem::Status(const fs::path& root, const std::string& path) {
    const std::optional<fs::path> full = Inside(root, path);
    if (!full) {
        return std::nullopt;
    }
    std::error_code error;
    const fs::file_status status = fs::symlink_status(*full, error);
    if (error || !(fs::is_regular_file(status) || fs::is_directory(status))) {
        return std::nullopt;
    }
    FileStatus out;
    out.folder = fs::is_directory(status);
    out.writable = (status.permissions() & fs::perms::owner_write) != fs::perms::none;
    out.size = out.folder ? 0 : fs::file_size(*full, error);
    const fs::file_time_type time = fs::last_write_time(*full, error);
    out.modified = error ? 0 : SecondsOf(time);
    return out;
}

std::unique_ptr<ReadableFile> StdFileSystem::OpenRead(const fs::path& root,
                                                      const std::string& path) {
    // Status turns away links, folders and special files before anything is opened, and its size
    // becomes the fixed size of the reader.
    const std::optional<FileStatus> status = Status(root, path);
    if (!status || status->folder) {
        return nullptr;
    }
    auto file = std::make_unique<host::ReadFile>();
    if (file->Open(*Inside(root, path)) != platform::kOk) {
        return nullptr;
    }
    return std::make_unique<StdReadableFile>(std::move(file), status->size);
}

std::unique_ptr<WritableFile> StdFileSystem::CreateNew(const fs::path& root,
                                                       const std::string& path) {
    const std::optional<fs::path> full = Inside(root, path);
    std::error_code error;
    // Looking at the link itself makes a dangling link count as existing, so nothing is written
    // through it to its target.
    if (!full || fs::exists(fs::symlink_status(*full, error))) {
        return nullptr;
    }
    std::ofstream file(*full, std::ios::binary | std::ios::trunc);
    if (!file) {
        return nullptr;
    }
    return std::make_unique<StdWritableFile>(std::move(file));
}

bool StdFileSystem::MakeFolder(const fs::path& root, const std::string& path) {
    const std::optional<fs::path> full = Inside(root, path);
    std::error_code error;
    return full && fs::create_directory(*full, error) && !error;
}

bool StdFileSystem::Remove(const fs::path& root, const std::string& path) {
    const std::optional<fs::path> full = Inside(root, path);
    std::error_code error;
    // remove_all gives the highest value on failure and 0 when there was nothing to remove, so a
    // path that is already gone counts as removed.
    return full && fs::remove_all(*full, error) != static_cast<std::uintmax_t>(-1) && !error;
}

bool StdFileSystem::SetWritable(const fs::path& root, const std::string& path, bool writable) {
    const std::optional<fs::path> full = Inside(root, path);
    if (!full) {
        return false;
    }
    std::error_code error;
    // Just the owner's write bit changes, the one that Status reports as writable.
    fs::permissions(*full, fs::perms::owner_write,
                    writable ? fs::perm_options::add : fs::perm_options::remove, error);
    return !error;
}

std::optional<SpaceInfo> StdFileSystem::Space(const fs::path& root) {
    std::error_code error;
    const fs::space_info space = fs::space(root, error);
    if (error) {
        return std::nullopt;
    }
    return SpaceInfo{space.capacity, space.available};
}

}  // namespace zv::server
