/*
 * Maps both ways between paths and handles under one mutex; entries are only added, so a handle
 * stays its position in paths_ plus one.
 */
#include "backend/object_index.h"

namespace zv::server {

uint32_t ObjectIndex::HandleFor(uint32_t storageId, const std::string& path) {
    const std::lock_guard lock(mutex_);
    // A known path leaves the map as it is; the first new one gets 0 + 1 = 1.
    const auto [entry, added] =
        handles_.try_emplace({storageId, path}, static_cast<uint32_t>(paths_.size() + 1));
    if (added) {
        paths_.emplace_back(storageId, path);
    }
    return entry->second;
}

bool ObjectIndex::Find(uint32_t handle, uint32_t& storageId, std::string& path) const {
    const std::lock_guard lock(mutex_);
    if (handle == 0 || handle > paths_.size()) {
        return false;
    }
    storageId = paths_[handle - 1].first;
    path = paths_[handle - 1].second;
    return true;
}

}  // namespace zv::server
