/*
 * Works out whether the running module belongs to a private or the shared installation, and
 * derives server paths and the names of shared objects from the answer. IsPrivateInstall compares
 * the module's path, or that of a server beside it, with the path SharedServerPath builds under
 * the program-files folder, and keeps the first definite answer. The Get...Name functions join a
 * prefix and a suffix part that both depend on that answer, so processes meet only when they reach
 * the same one.
 */
#include "transport/install.h"

#include <atomic>
#include <cctype>
#include <mutex>
#include <utility>

#include "platform/module.h"

namespace zv {
namespace {

constexpr const char* kVendorFolder = "Velmora";
constexpr const char* kProductFolder = "TOVLIB";

// Windows executables carry ".EXE"; the POSIX servers have no extension. The platform's path
// separator tells the two apart.
bool WindowsPaths() {
    return platform::PathSeparator() == '\\';
}

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// Cuts the folder first, so a dot in a folder name does no harm, then the last extension:
// "C:\X\RAVUZE.EXE" gives "RAVUZE".
std::string BaseNameOf(const std::string& path) {
    size_t start = path.size();
    while (start > 0 && !IsSeparator(path[start - 1])) {
        --start;
    }
    std::string base = path.substr(start);
    const size_t dot = base.rfind('.');
    if (dot != std::string::npos) {
        base.resize(dot);
    }
    return base;
}

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        // toupper is undefined for negative values, which a plain char above 0x7F can be; hence
        // the casts.
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

bool StartsWithIgnoringCase(const std::string& text, const std::string& start) {
    return text.size() >= start.size() && EqualIgnoringCase(text.substr(0, start.size()), start);
}

// -1 means not decided yet. Relaxed order is enough because no other data is published with the
// value; threads that race here each work the answer out.
std::atomic<int> keptPrivate{-1};
std::atomic<bool> programFilesMissing{false};

// -1 when the answer cannot be given now (it is worked out again on the next call).
int WorkOutPrivateInstall() {
    std::string modulePath;
    if (!platform::GetOwnModulePath(modulePath)) {
        return -1;
    }
    const std::string base = BaseNameOf(modulePath);
    // Only the start of the name has to match, and the comparison below uses the module's own base
    // name rather than the constant.
    if (StartsWithIgnoringCase(base, kSessionServerName) ||
        StartsWithIgnoringCase(base, kControlServerName)) {
        // This code runs inside a server: private unless it is the shared installation's.
        std::string programFiles;
        if (!GetProgramFilesDir(programFiles)) {
            return -1;
        }
        return EqualIgnoringCase(modulePath, SharedServerPath(programFiles, base)) ? 0 : 1;
    }
    const std::string beside = platform::FolderOf(modulePath) + ServerFileName(kControlServerName);
    if (!platform::FileExists(beside)) {
        return 0;
    }
    // A library in the shared installation's own folder belongs to it: the server there counts
    // itself as the shared one, and both sides must name their objects alike.
    std::string programFiles;
    // When the program-files folder cannot be found there is nothing to compare with, so a server
    // beside the library alone makes the installation private.
    return GetProgramFilesDir(programFiles) &&
                   EqualIgnoringCase(beside, SharedServerPath(programFiles, kControlServerName))
               ? 0
               : 1;
}

bool PrivateNow() {
    return IsPrivateInstall() == 1;
}

// The module's path does not change while it is loaded: it is looked up until it is found once,
// then kept (every object name of a private installation starts with its folder).
std::string OwnModulePath() {
    static std::mutex lock;
    static std::string kept;
    const std::lock_guard<std::mutex> hold(lock);
    // An empty string marks a lookup that has not succeeded, so a failure is tried again on the
    // next call.
    if (kept.empty()) {
        std::string path;
        if (platform::GetOwnModulePath(path)) {
            kept = std::move(path);
        }
    }
    return kept;
}

}  // namespace

int IsPrivateInstall() {
    const int kept = keptPrivate.load(std::memory_order_relaxed);
    if (kept == 0 || kept == 1) {
        return kept;
    }
    const int answer = WorkOutPrivateInstall();
    if (answer == 0 || answer == 1) {
        keptPrivate.store(answer, std::memory_order_relaxed);
        return answer;
    }
    // An undecided answer is reported as not private but is not stored, so a later call may still
    // return 1.
    return 0;
}

bool GetProgramFilesDir(std::string& folder) {
    if (programFilesMissing.load(std::memory_order_relaxed)) {
        return false;
    }
    // An empty folder counts as missing; SharedServerPath would otherwise build a path that starts
    // at the root.
    return platform::GetProgramFilesFolder(folder) && !folder.empty();
}

void SetProgramFilesMissingForTesting(bool missing) {
    programFilesMissing.store(missing, std::memory_order_relaxed);
}

std::string ServerFileName(const std::string& server) {
    return WindowsPaths() ? server + ".EXE" : server;
}

std::string SharedServerPath(const std::string& programFiles, const std::string& server) {
    const char separator = platform::PathSeparator();
    std::string folder = programFiles;
    // Trailing separators go so that none is doubled: "C:\Programs\" and "C:\Programs" give the
    // same path, which the comparisons in WorkOutPrivateInstall rely on.
    while (!folder.empty() && IsSeparator(folder.back())) {
        folder.pop_back();
    }
    return folder + separator + kVendorFolder + separator + kProductFolder + separator +
           ServerFileName(server);
}

std::string ObjectNamePrefix(bool privateInstall, const std::string& modulePath,
                             const std::string& channelName) {
    if (!privateInstall) {
        return channelName;
    }
    size_t end = modulePath.size();
    while (end > 0 && !IsSeparator(modulePath[end - 1])) {
        --end;
    }
    std::string folder = modulePath.substr(0, end);
    while (!folder.empty() && IsSeparator(folder.back())) {
        folder.pop_back();
    }
    // For "C:\Apps\Cam\zv.dll" the folder is now "C:\Apps\Cam" and the prefix becomes
    // "C_Apps_Cam". A path without a folder leaves the prefix empty.
    std::string prefix;
    for (const char c : folder) {
        if (IsSeparator(c)) {
            prefix += '_';
        } else if (c != ':') {
            prefix += c;
        }
    }
    return prefix;
}

std::string NameSuffixPart(bool privateInstall, const std::string& channelName,
                           const char* suffix) {
    if (!privateInstall) {
        return suffix;
    }
    // "channel12" with "_MAP_FL" gives "nel12_MAP_FL"; a name shorter than five characters is kept
    // whole.
    const size_t keep = channelName.size() < 5 ? channelName.size() : 5;
    return channelName.substr(channelName.size() - keep) + suffix;
}

std::string JoinObjectName(const std::string& prefix, const std::string& suffixPart) {
    // Without a prefix the bare suffix would be a name common to unrelated installations, so the
    // result is empty instead.
    return prefix.empty() ? std::string() : prefix + suffixPart;
}

std::string GetObjectNamePrefix(const std::string& channelName) {
    // Asked once, so that the flag and the path passed with it agree.
    const bool isPrivate = PrivateNow();
    return ObjectNamePrefix(isPrivate, isPrivate ? OwnModulePath() : std::string(), channelName);
}

std::string GetNameSuffixPart(const std::string& channelName, const char* suffix) {
    return NameSuffixPart(PrivateNow(), channelName, suffix);
}

std::string GetControlBlockName(const std::string& channelName) {
    return JoinObjectName(GetObjectNamePrefix(channelName),
                          GetNameSuffixPart(channelName, kControlBlockSuffix));
}

std::string GetControlMutexName(const std::string& channelName) {
    return JoinObjectName(GetObjectNamePrefix(channelName),
                          GetNameSuffixPart(channelName, kControlMutexSuffix));
}

std::string GetWakeEventName(const std::string& channelName) {
    return JoinObjectName(GetObjectNamePrefix(channelName),
                          GetNameSuffixPart(channelName, kWakeEventSuffix));
}

}  // namespace zv
