// Started by the process tests: writes what it was given and what it inherited to a file.
//
//   platform_helper_report <output file> <delay ms> [arguments...]
//
// After the delay it writes one line per argument ("arg:<text>"), the kernel's view of its
// parent, session and signal state where the system offers it ("status:" and "stat:" lines),
// one line per open descriptor ("fd:<number>:<target>"), and "end". The file is written under
// a temporary name and renamed, so that it appears complete.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

void CopyStatus(std::ostringstream& out) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("PPid:") || line.starts_with("SigBlk:") ||
            line.starts_with("SigIgn:")) {
            out << "status:" << line << '\n';
        }
    }
    std::ifstream stat("/proc/self/stat");
    if (std::getline(stat, line)) {
        out << "stat:" << line << '\n';
    }
}

void ListDescriptors(std::ostringstream& out) {
    std::error_code error;
    const std::filesystem::path folder("/proc/self/fd");
    if (!std::filesystem::is_directory(folder, error)) {
        return;
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const auto target = std::filesystem::read_symlink(entry.path(), error);
        out << "fd:" << entry.path().filename().string() << ':' << target.string() << '\n';
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        return 2;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
    std::ostringstream out;
    for (int i = 3; i < argc; ++i) {
        out << "arg:" << argv[i] << '\n';
    }
    CopyStatus(out);
    ListDescriptors(out);
    out << "end\n";

    const std::string target = argv[1];
    const std::string partial = target + ".partial";
    {
        std::ofstream file(partial, std::ios::binary | std::ios::trunc);
        file << out.str();
        if (!file) {
            return 1;
        }
    }
    std::error_code error;
    std::filesystem::rename(partial, target, error);
    return error ? 1 : 0;
}
