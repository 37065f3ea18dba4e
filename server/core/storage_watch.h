// Watches a camera's storage folder for objects that appear in it, by scanning it now and then
// (the folder and everything below it; folders count as objects too).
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
    StorageWatch(std::string folder, ObjectTable& objects);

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
    ObjectTable& objects_;
    std::set<std::string> known_;
    std::map<std::string, Seen> pending_;
};

}  // namespace zv::server
