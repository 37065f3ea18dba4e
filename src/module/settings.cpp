/*
 * Chooses between local and network mode from an INI file: the folder becomes a file path, and the
 * address read there decides whether the port is read at all.
 */
#include "module/settings.h"

#include <cstring>

#include "module/strings.h"
#include "platform/module.h"

namespace zv {

std::string SettingsFilePath(const std::string& folder) {
    return folder + kSettingsBaseName + kSettingsExtension;
}

uint32_t ReadCommunicationSettings(const char* file, CommunicationSettings& settings) {
    char address[kServerAddressSize] = {};
    (void)platform::ReadProfileString(kSettingsSection, kAddressKey, kLocalModeAddress, address,
                                      sizeof address, file);
    if (std::strcmp(address, kLocalModeAddress) == 0) {
        return 0;
    }
    std::memcpy(settings.address, address, sizeof address);
    settings.port = platform::ReadProfileInt(kSettingsSection, kPortNumberKey, 0, file);
    // With port 0 this returns 0 although settings already holds the new address, so the return
    // value, not settings, tells the mode.
    return settings.port != 0 ? 1 : 0;
}

uint32_t ReadSettingsFile(const std::string& folder, CommunicationSettings& settings) {
    return ReadCommunicationSettings(SettingsFilePath(folder).c_str(), settings);
}

}  // namespace zv
