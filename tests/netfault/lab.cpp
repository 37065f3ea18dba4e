#include "lab.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace zv::test {
namespace {

namespace fs = std::filesystem;

// How long a command of the set-up may take, and how long the lab waits for a switch's tap or
// the server's first line.
constexpr uint32_t kCommandMs = 10000;
constexpr uint32_t kReadyMs = 10000;
constexpr const char* kServerTap = "nfs0";
constexpr const char* kCallerTap = "nfc0";
// The namespaces and the folder of a lab carry these prefixes and the id of the test process.
constexpr const char* kNamePrefix = "zvnf";
constexpr const char* kFolderPrefix = "zvnetfault-";
constexpr const char* kNetnsFolder = "/run/netns";
// The nftables tables of the lab: the ingress filter of each tap, and the cut that an
// enumeration request sets off.
constexpr const char* kFilterTable = "netdev zvnetfault";
constexpr const char* kCutTable = "inet zvnetfault_cut";

void Pause(uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Runs a command of the set-up; false with the command and what it printed in error.
bool Run(const std::vector<std::string>& argv, std::string& error, const std::string& input = {}) {
    std::string output;
    if (RunProgram(argv, input, kCommandMs, output) == 0) {
        return true;
    }
    error.clear();
    for (const std::string& word : argv) {
        error += word + " ";
    }
    error += "failed: " + output;
    return false;
}

bool InPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (access((folder + "/" + program).c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

// The folder of this test program, which also holds the server and the caller's programs.
std::string ProgramFolder() {
    std::error_code error;
    return fs::read_symlink("/proc/self/exe", error).parent_path().string();
}

// True when name is prefix followed by the id of a process that no longer runs: what a run of
// the tests that was killed left.
bool Stale(const std::string& name, const std::string& prefix) {
    if (name.rfind(prefix, 0) != 0) {
        return false;
    }
    const long owner = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
    return owner > 0 && kill(static_cast<pid_t>(owner), 0) != 0;
}

// Removes what an earlier run of the tests left when it was killed: the processes in its
// namespaces (its server), the namespaces and its folders.
void RemoveStaleLabs() {
    std::error_code error;
    for (fs::directory_iterator entry(kNetnsFolder, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (!Stale(name, kNamePrefix)) {
            continue;
        }
        std::string pids;
        static_cast<void>(RunProgram({"ip", "netns", "pids", name}, "", kCommandMs, pids));
        std::istringstream listed(pids);
        for (long pid = 0; listed >> pid;) {
            kill(static_cast<pid_t>(pid), SIGKILL);
        }
        std::string ignored;
        static_cast<void>(Run({"ip", "netns", "delete", name}, ignored));
    }
    for (fs::directory_iterator entry(fs::temp_directory_path(), error), end;
         !error && entry != end; entry.increment(error)) {
        if (Stale(entry->path().filename().string(), kFolderPrefix)) {
            std::error_code ignored;
            fs::remove_all(entry->path(), ignored);
        }
    }
}

// What a child of the set-up that failed has printed.
std::string OutputOf(ChildProcess& child) {
    std::string output;
    while (const std::optional<std::string> line = child.ReadLine(100)) {
        output += *line + "\n";
    }
    return output;
}

// The port of the server's "camera server: listening on A.B.C.D:P" line, else 0.
uint16_t ListeningPort(const std::string& line) {
    const std::string prefix = std::string("camera server: listening on ") + kServerAddress + ":";
    if (line.rfind(prefix, 0) != 0) {
        return 0;
    }
    const long port = std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    return port > 0 && port < 65536 ? static_cast<uint16_t>(port) : 0;
}

}  // namespace

std::string Lab::Unavailable() {
    static const std::string reason = Probe();
    return reason;
}

std::string Lab::Probe() {
    if (geteuid() != 0) {
        return "the network-fault tests build network namespaces, which needs root";
    }
    for (const char* program : {"ip", "nft", "vde_switch", "wirefilter"}) {
        if (!InPath(program)) {
            return std::string("the network-fault tests need ") + program +
                   " in PATH (packages iproute2, nftables, vde-switch, vde-wirefilter)";
        }
    }
    if (access("/dev/net/tun", R_OK | W_OK) != 0) {
        return "the network-fault tests need tap devices (/dev/net/tun)";
    }
    const std::string probe = std::string(kNamePrefix) + std::to_string(getpid()) + "probe";
    std::string error;
    if (!Run({"ip", "netns", "add", probe}, error)) {
        return "this machine allows no network namespaces: " + error;
    }
    std::string reason;
    if (!Run({"ip", "netns", "exec", probe, "nft", "-f", "-"}, error,
             "table netdev zvnetfault_probe {}\n")) {
        reason = "this machine's kernel takes no nftables rules: " + error;
    }
    static_cast<void>(Run({"ip", "netns", "delete", probe}, error));
    return reason;
}

Lab::Lab() {
    std::string pattern =
        (fs::temp_directory_path() / (kFolderPrefix + std::to_string(getpid()) + "-XXXXXX"))
            .string();
    if (mkdtemp(pattern.data()) != nullptr) {
        folder_ = pattern;
        std::error_code made;
        fs::create_directories(StorageFolder(), made);
    }
}

Lab::~Lab() {
    if (server_) {
        server_->Signal(SIGTERM);
        if (!server_->Wait(5000)) {
            server_->Kill();
        }
    }
    // The switches and the wire end with their input.
    for (std::unique_ptr<ChildProcess>* child : {&wire_, &serverSwitch_, &callerSwitch_}) {
        if (*child) {
            (*child)->CloseInput();
            if (!(*child)->Wait(5000)) {
                (*child)->Kill();
            }
        }
    }
    std::string ignored;
    for (const std::string& space : spaces_) {
        static_cast<void>(Run({"ip", "netns", "delete", space}, ignored));
    }
    if (!folder_.empty()) {
        std::error_code error;
        fs::remove_all(folder_, error);
    }
}

bool Lab::Start(const LinkShape& shape, const std::string& serverConfig, std::string& error) {
    shape_ = shape;
    if (folder_.empty()) {
        error = "cannot make a temporary folder";
        return false;
    }
    RemoveStaleLabs();

    static int labs = 0;
    const std::string name = kNamePrefix + std::to_string(getpid()) + "-" + std::to_string(++labs);
    serverSpace_ = name + "s";
    callerSpace_ = name + "c";
    for (const std::string& space : {serverSpace_, callerSpace_}) {
        if (!Run({"ip", "netns", "add", space}, error)) {
            return false;
        }
        spaces_.push_back(space);
        if (!Run({"ip", "-n", space, "link", "set", "lo", "up"}, error)) {
            return false;
        }
    }
    if (!StartSwitch(serverSpace_, kServerTap, serverSwitch_, error) ||
        !StartSwitch(callerSpace_, kCallerTap, callerSwitch_, error)) {
        return false;
    }
    std::vector<std::string> wire = {
        "wirefilter", "-v",
        folder_ + "/" + serverSpace_ + ".switch:" + folder_ + "/" + callerSpace_ + ".switch"};
    if (shape.delayMs > 0) {
        wire.insert(wire.end(), {"-d", std::to_string(shape.delayMs)});
    }
    wire_ = std::make_unique<ChildProcess>();
    if (!wire_->Start(wire, {}, error, ChildProcess::kJoinError)) {
        return false;
    }
    if (!Address(serverSpace_, kServerTap, kServerAddress, error) ||
        !Address(callerSpace_, kCallerTap, kCallerAddress, error) || !Heal(error)) {
        return false;
    }
    if (wire_->Wait(0)) {
        error = "the wirefilter ended at once: " + OutputOf(*wire_);
        return false;
    }
    return StartServer(serverConfig, error);
}

bool Lab::StartSwitch(const std::string& space, const std::string& tap,
                      std::unique_ptr<ChildProcess>& child, std::string& error) {
    const std::string socket = folder_ + "/" + space + ".switch";
    child = std::make_unique<ChildProcess>();
    if (!child->Start({"ip", "netns", "exec", space, "vde_switch", "-t", tap, "-s", socket}, {},
                      error, ChildProcess::kJoinError)) {
        return false;
    }
    const int64_t deadline = NowMs() + kReadyMs;
    std::string ignored;
    while (!fs::exists(socket + "/ctl") ||
           !Run({"ip", "-n", space, "link", "show", "dev", tap}, ignored)) {
        if (NowMs() >= deadline || child->Wait(0)) {
            error = "the switch of " + space + " did not come up: " + ignored + OutputOf(*child);
            return false;
        }
        Pause(20);
    }
    return true;
}

bool Lab::Address(const std::string& space, const std::string& tap, const std::string& address,
                  std::string& error) {
    return Run({"ip", "-n", space, "address", "add", address + "/24", "dev", tap}, error) &&
           Run({"ip", "-n", space, "link", "set", tap, "up"}, error);
}

bool Lab::StartServer(const std::string& serverConfig, std::string& error) {
    const std::string config = folder_ + "/camera_server.cfg";
    std::ofstream(config) << serverConfig;
    server_ = std::make_unique<ChildProcess>();
    if (!server_->Start(
            {"ip", "netns", "exec", serverSpace_, ProgramFolder() + "/REZORUZO", "--listen",
             std::string(kServerAddress) + ":0"},
            {"ZIVODIZU_SERVER_CONFIG=" + config, "ZIVODIZU_RUNTIME_DIR=" + folder_ + "/run"},
            error)) {
        return false;
    }
    const std::optional<std::string> line = server_->ReadLine(kReadyMs);
    const uint16_t port = line ? ListeningPort(*line) : 0;
    if (port == 0) {
        error = "the server did not listen: " + line.value_or("(no output)");
        return false;
    }
    return LayOutCaller(port, error);
}

bool Lab::LayOutCaller(uint16_t port, std::string& error) {
    const std::string caller = folder_ + "/caller";
    std::error_code failed;
    fs::create_directories(caller, failed);
    // The library under its soname, the name the programs load it by: their run path looks in
    // their own folder first, and the build folder's copy would read the build folder's settings.
    for (const char* file :
         {"libzivodizu.so.1", "lmCamDat.so", "lmCamDat.dat", "netfault_caller", "vxcam"}) {
        if (!failed) {
            fs::copy_file(ProgramFolder() + "/" + file, caller + "/" + file, failed);
        }
    }
    std::ofstream(caller + "/DUVAVAZI.INI")
        << "[Communication]\nAddress=" << kServerAddress << "\nPortNumber=" << port << "\n";
    if (failed) {
        error = "cannot lay out " + caller + ": " + failed.message();
        return false;
    }
    return true;
}

bool Lab::Filter(const std::string& space, const std::string& tap, bool partitioned,
                 std::string& error) {
    std::string rules = std::string("table ") + kFilterTable + "\ndelete table " + kFilterTable +
                        "\ntable " + kFilterTable + " {\n  chain ingress {\n" +
                        "    type filter hook ingress device \"" + tap +
                        "\" priority 0; policy accept;\n";
    if (partitioned) {
        rules += "    drop\n";
    } else if (shape_.lossPercent > 0) {
        // Counted, so that the loss can be told: every frame, then the dropped ones.
        rules += "    counter\n    numgen random mod 100 < " + std::to_string(shape_.lossPercent) +
                 " counter drop\n";
    }
    rules += "  }\n}\n";
    return Run({"ip", "netns", "exec", space, "nft", "-f", "-"}, error, rules);
}

bool Lab::CountFrames(uint64_t& seen, uint64_t& dropped, std::string& error) const {
    seen = 0;
    dropped = 0;
    for (const std::string& space : {serverSpace_, callerSpace_}) {
        std::string listing;
        if (RunProgram({"ip", "netns", "exec", space, "nft", "list", "table", kFilterTable}, "",
                       kCommandMs, listing) != 0) {
            error = "cannot list the rules of " + space + ": " + listing;
            return false;
        }
        std::vector<uint64_t> counters;
        for (size_t at = listing.find("packets "); at != std::string::npos;
             at = listing.find("packets ", at + 1)) {
            counters.push_back(std::strtoull(listing.c_str() + at + 8, nullptr, 10));
        }
        if (counters.size() != 2) {
            error = "unexpected rules in " + space + ": " + listing;
            return false;
        }
        seen += counters[0];
        dropped += counters[1];
    }
    return true;
}

bool Lab::Partition(std::string& error) {
    return Filter(callerSpace_, kCallerTap, true, error) &&
           Filter(serverSpace_, kServerTap, true, error);
}

bool Lab::Heal(std::string& error) {
    const std::string noCut =
        std::string("table ") + kCutTable + "\ndelete table " + kCutTable + "\n";
    return Filter(serverSpace_, kServerTap, false, error) &&
           Filter(callerSpace_, kCallerTap, false, error) &&
           Run({"ip", "netns", "exec", serverSpace_, "nft", "-f", "-"}, error, noCut);
}

bool Lab::PartitionAtEnumeration(std::string& error) {
    // The request message: its length 47 (bytes 0 to 3, little-endian) and its operation code
    // 0x9D10 (bytes 9 and 10) at the start of the segment's payload.
    const std::string rules =
        std::string("table ") + kCutTable + "\ndelete table " + kCutTable + "\ntable " + kCutTable +
        " {\n"
        "  set cut { type ipv4_addr; flags dynamic; }\n"
        "  chain input {\n"
        "    type filter hook input priority 0; policy accept;\n"
        "    ip saddr @cut drop\n"
        "    meta l4proto tcp @ih,0,32 0x2f000000 @ih,72,16 0x109d add @cut { ip saddr } drop\n"
        "  }\n"
        "}\n";
    return Run({"ip", "netns", "exec", serverSpace_, "nft", "-f", "-"}, error, rules);
}

void Lab::RemoveServerHost() {
    // The link goes first, so that nothing the ending server sends reaches the caller (a
    // wirefilter whose far switch has gone would spin).
    for (ChildProcess* child : {wire_.get(), serverSwitch_.get()}) {
        child->CloseInput();
        if (!child->Wait(5000)) {
            child->Kill();
        }
    }
    server_->Kill();
    std::string ignored;
    if (Run({"ip", "netns", "delete", serverSpace_}, ignored)) {
        std::erase(spaces_, serverSpace_);
    }
}

bool Lab::StartCallerProgram(ChildProcess& child, const std::string& program,
                             const std::vector<std::string>& arguments,
                             const std::vector<std::string>& environment,
                             std::string& error) const {
    std::vector<std::string> argv = {"ip", "netns", "exec", callerSpace_,
                                     folder_ + "/caller/" + program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // Named objects (the machine-wide enumeration lock among them) in a folder of the lab's own,
    // so that no other program of this user meets the lab's callers.
    std::vector<std::string> variables = {"ZIVODIZU_RUNTIME_DIR=" + folder_ + "/run"};
    variables.insert(variables.end(), environment.begin(), environment.end());
    return child.Start(argv, variables, error);
}

}  // namespace zv::test
