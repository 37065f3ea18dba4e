/*
 * Counts the calling process's open descriptors, threads and resident memory from Linux's /proc,
 * and lists the names in a folder; a source that cannot be opened gives zero or an empty list.
 */
#include "platform_probe.h"

#include <dirent.h>

#include <filesystem>
#include <fstream>
#include <system_error>

namespace zv::test {

size_t EntriesOf(const char* folder) {
    size_t count = 0;
    if (DIR* directory = opendir(folder)) {
        while (const dirent* entry = readdir(directory)) {
            count += entry->d_name[0] != '.' ? 1 : 0;
        }
        closedir(directory);
    }
    return count;
}

size_t OpenFiles() {
    // The descriptor that opendir holds for the scan is listed too, so it is part of the count.
    return EntriesOf("/proc/self/fd");
}

size_t Threads() {
    return EntriesOf("/proc/self/task");
}

size_t ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            // stoul skips the blanks after the six-character prefix and stops at the unit.
            return std::stoul(line.substr(6));
        }
    }
    return 0;
}

std::vector<std::string> LeftObjects(const std::string& runtime) {
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(runtime, error), end; !error && entry != end;
         entry.increment(error)) {
        names.push_back(entry->path().filename().string());
    }
    return names;
}

bool RunningUnderWine() {
    return false;
}

}  // namespace zv::test
