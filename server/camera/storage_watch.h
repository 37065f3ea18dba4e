// Watches a storage folder for the objects that appear in it, by scanning it now and then (the
// folder and everything below it; folders count as objects too, links do not).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace zv::server {

class StorageWatch {
  public:
    explicit StorageWatch(std::filesystem::path folder);

    // Takes what the folder holds now as known (a missing folder holds nothing) and returns their
    // paths, relative to the folder and '/'-separated.
    [[nodiscard]] std::vector<std::string> Start();
    // The paths of the objects that appeared since the last scan, in path order. A file counts
    // once its size and time have held still from one scan to the next, so that a file still
    // being written is not announced before it is whole.
    [[nodiscard]] std::vector<std::string> Scan();

  private:
    struct Seen {
        uintmax_t size = 0;
        std::filesystem::file_time_type time{};
        bool operator==(const Seen&) const = default;
    };
    [[nodiscard]] std::map<std::string, Seen> List() const;

    std::filesystem::path folder_;
    std::set<std::string> known_;
    std::map<std::string, Seen> pending_;
};

}  // namespace zv::server
