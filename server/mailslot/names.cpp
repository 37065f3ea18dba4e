/*
 * Turns the Windows version, the executable's path, a channel name and mailslot ids into the names
 * under which kernel objects are made and found. The functions keep no state, so equal inputs give
 * equal names, which lets two processes meet without exchanging them. Only the control block, its
 * mutexes and its wake event depend on the installation; a mailslot's name comes from its id and
 * kind alone.
 */
#include "mailslot/names.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/module.h"
#include "platform/version.h"

namespace zv::server {
namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/' || c == platform::PathSeparator();
}

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string FileNameOf(const std::string& path) {
    // base() of a reverse iterator points just past the separator found; without a separator it is
    // the start, so the whole path comes back.
    const auto separator = std::find_if(path.rbegin(), path.rend(), IsSeparator);
    return std::string(separator.base(), path.end());
}

std::string FolderPrefix(const std::string& modulePath) {
    std::string folder = platform::FolderOf(modulePath);
    // A trailing separator would otherwise end the prefix with an extra underscore.
    while (!folder.empty() && IsSeparator(folder.back())) {
        folder.pop_back();
    }
    std::string prefix;
    for (const char c : folder) {
        if (c == ':') {
            continue;
        }
        prefix.push_back(IsSeparator(c) ? '_' : c);
    }
    return prefix;
}

}  // namespace

int32_t OsFamily() {
    const auto version = platform::QueryOsVersion();
    if (!version) {
        return 0;
    }
    // Both families can report major version 4, so the platform id has to be tested first.
    if (version->platformId == platform::kPlatformWindowsNt) {
        if (version->major <= 4) {
            return 1;
        }
        if (version->major == 5 && version->minor <= 1) {
            return version->minor == 0 ? 2 : 3;
        }
        return 0;
    }
    if (version->major == 4) {
        switch (version->minor) {
            case 0:
                return -3;
            case 10:
                return -2;
            case 90:
                return -1;
            default:
                return 0;
        }
    }
    return 0;
}

bool IsPrivateInstall(const std::string& modulePath) {
    std::string programFiles;
    if (!platform::GetProgramFilesFolder(programFiles)) {
        return false;
    }
    // Without this, a trailing separator would be doubled below and the comparison could not
    // match.
    while (!programFiles.empty() && IsSeparator(programFiles.back())) {
        programFiles.pop_back();
    }
    const char separator = platform::PathSeparator();
    const std::string shared = programFiles + separator + "Velmora" + separator + "TOVLIB" +
                               separator + FileNameOf(modulePath);
    return !EqualIgnoringCase(modulePath, shared);
}

ObjectNames MakeObjectNames(const std::string& modulePath, bool privateInstall,
                            const std::string& channelName) {
    std::string prefix = channelName;
    std::string tail;
    if (privateInstall) {
        prefix = FolderPrefix(modulePath);
        // The minimum keeps substr in range for names shorter than five characters. For
        // C:\Apps\Cam\x.exe and VXSDK_COM_MAIN the control block becomes C_Apps_Cam_MAIN_MAP_FL.
        tail = channelName.substr(channelName.size() - std::min<size_t>(5, channelName.size()));
    }
    // Tested before the tail is added, so a tail alone never makes a name.
    if (prefix.empty()) {
        return {};
    }
    return {prefix + tail + "_MAP_FL", prefix + tail + "_MAP_MX", prefix + tail + "_INT_MX",
            prefix + tail + "_MAP_EV"};
}

std::string MakeMailslotName(uint32_t id, uint32_t kind) {
    char digits[16];
    // Ids from 0x80000000 up print as negative numbers, the sign counting towards the width:
    // 0xFFFFFFFE with kind 1 ends as "-0000000.021".
    std::snprintf(digits, sizeof digits, "%010d", static_cast<int32_t>(id));
    std::string name(digits);
    name.insert(8, 1, '.');
    return name + std::to_string(kind);
}

std::string MakeEventName(const std::string& mailslotName) {
    return mailslotName + "_EVENT";
}

}  // namespace zv::server
