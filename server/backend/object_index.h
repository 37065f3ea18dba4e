// Object handles of a camera whose objects are named by a storage and a path: one handle per
// storage and path, from 1 up in the order the paths are first seen; a path keeps its handle for
// the server's life, also after its object is gone. Safe to use from several threads.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace zv::server {

class ObjectIndex {
  public:
    [[nodiscard]] uint32_t HandleFor(uint32_t storageId, const std::string& path);
    // False for a handle never given.
    [[nodiscard]] bool Find(uint32_t handle, uint32_t& storageId, std::string& path) const;

  private:
    mutable std::mutex mutex_;
    std::map<std::pair<uint32_t, std::string>, uint32_t> handles_;
    std::vector<std::pair<uint32_t, std::string>> paths_;  // handle - 1 -> storage and path
};

}  // namespace zv::server
