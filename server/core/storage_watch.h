// Watches a camera's storage folder for objects that appear in it, by scanning it now and then
// (the folder and everything below it; folders count as objects too, links do not). Objects that
// the camera made itself (captures, uploads) are left out: the camera tells of them on its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/camera.h"

namespace zv::server {

class StorageWatch {
  public:
    // The handles are the camera's, of the storage storageId.
    StorageWatch(std::string folder, uint32_t storageId, Camera& camera);

    // Takes what the folder holds now as known (a missing folder holds nothing).
    void Start();
    // The handles of the objects that appeared since the last scan, in path order. A file counts
    // once its size and time have held still from one scan to the next, so that a file still
    // being written is not announced before it is whole.
    [[nodiscard]] std::vector<uint32_t> Scan();

  private:
    struct Seen {
        uintmax_t size = 0;
        std::filesystem::file_time_type time{};
        bool operator==(const Seen&) const = default;
    };
    [[nodiscard]] std::map<std::string, Seen> List() const;

    std::filesystem::path folder_;
    uint32_t storageId_;
    Camera& camera_;
    std::set<std::string> known_;
    std::map<std::string, Seen> pending_;
};

}  // namespace zv::server
