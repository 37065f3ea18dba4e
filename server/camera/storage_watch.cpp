/*
 * Finds new objects by comparing directory listings. Start comes first and takes the present
 * content as known; without it Scan would treat everything as new. Each Scan lists the folder
 * again, forgets known paths that are gone, and reports an unknown path once its size and time
 * equal those noted in the scan before.
 */
#include "camera/storage_watch.h"

namespace zv::server {

namespace fs = std::filesystem;

StorageWatch::StorageWatch(fs::path folder) : folder_(std::move(folder)) {}

std::map<std::string, StorageWatch::Seen> StorageWatch::List() const {
    std::map<std::string, Seen> entries;
    std::error_code error;
    fs::recursive_directory_iterator it(folder_, fs::directory_options::skip_permission_denied,
                                        error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        Seen seen;
        std::error_code ignored;
        if (it->is_symlink(ignored)) {
            continue;  // the camera does not serve links
        }
        if (it->is_regular_file(ignored)) {
            seen.size = it->file_size(ignored);
        }
        seen.time = it->last_write_time(ignored);
        entries.emplace(it->path().lexically_relative(folder_).generic_string(), seen);
    }
    return entries;
}

std::vector<std::string> StorageWatch::Start() {
    known_.clear();
    pending_.clear();
    std::vector<std::string> paths;
    for (const auto& [path, seen] : List()) {
        known_.insert(path);
        paths.push_back(path);
    }
    return paths;
}

std::vector<std::string> StorageWatch::Scan() {
    const std::map<std::string, Seen> entries = List();
    // Forgetting a removed path lets it be reported again when it comes back.
    std::erase_if(known_, [&](const std::string& path) { return entries.count(path) == 0; });
    std::map<std::string, Seen> pending;
    std::vector<std::string> added;
    for (const auto& [path, seen] : entries) {
        if (known_.count(path) != 0) {
            continue;
        }
        const auto before = pending_.find(path);
        // A file of 10 bytes in one scan and 30 in the next two, with its time unchanged between
        // those two, is reported in the third.
        if (before != pending_.end() && before->second == seen) {
            known_.insert(path);
            added.push_back(path);
        } else {
            pending.emplace(path, seen);
        }
    }
    // pending_ is replaced as a whole, so a path that vanished while waiting starts afresh.
    pending_ = std::move(pending);
    return added;
}

}  // namespace zv::server
