// The communication settings that the client's initialisation reads: where the server is in
// network mode.
#pragma once

#include <cstdint>
#include <string>

namespace zv {

inline constexpr uint32_t kServerAddressSize = 260;

struct CommunicationSettings {
    char address[kServerAddressSize] = {};  // the server's address (network mode only)
    uint32_t port = 0;                      // the server's TCP port (network mode only)
};

// Reads the settings file in folder (which ends in a separator) into settings: 1 when it selects
// network mode, else 0. The module's ReadSettingsFile (module/settings.h) is the library's.
using SettingsReader = uint32_t (*)(const std::string& folder, CommunicationSettings& settings);

}  // namespace zv
