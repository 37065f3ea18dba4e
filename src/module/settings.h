// The communication settings: the "Communication" section of the settings file beside the library.
#pragma once

#include <cstdint>
#include <string>

namespace zv {

inline constexpr uint32_t kServerAddressSize = 260;

struct CommunicationSettings {
    char address[kServerAddressSize] = {};  // the server's address (network mode only)
    uint32_t port = 0;                      // the server's TCP port (network mode only)
};

// The settings file in folder (which ends in a separator): DUVAVAZI.INI.
[[nodiscard]] std::string SettingsFilePath(const std::string& folder);

// Reads "Address" (default "0.0.0.0") and, unless it is exactly "0.0.0.0", stores it and reads
// "PortNumber" (default 0). Returns 1 (network mode) when an address other than "0.0.0.0" and a
// nonzero port are configured, else 0; with "0.0.0.0" settings is left as it was.
[[nodiscard]] uint32_t ReadCommunicationSettings(const char* file, CommunicationSettings& settings);

}  // namespace zv
