// The communication settings: the "Communication" section of the settings file beside the library.
#pragma once

#include <cstdint>
#include <string>

#include "client/communication_settings.h"

namespace zv {

// The settings file in folder (which ends in a separator): DUVAVAZI.INI.
[[nodiscard]] std::string SettingsFilePath(const std::string& folder);

// Reads "Address" (default "0.0.0.0") and, unless it is exactly "0.0.0.0", stores it and reads
// "PortNumber" (default 0). Returns 1 (network mode) when an address other than "0.0.0.0" and a
// nonzero port are configured, else 0; with "0.0.0.0" settings is left as it was.
[[nodiscard]] uint32_t ReadCommunicationSettings(const char* file, CommunicationSettings& settings);

// ReadCommunicationSettings of the settings file in folder: the client's SettingsReader.
[[nodiscard]] uint32_t ReadSettingsFile(const std::string& folder, CommunicationSettings& settings);

}  // namespace zv
