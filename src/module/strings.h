// The library's string resources and the fixed names of its files.
#pragma once

namespace zv {

// String resources 1 to 4: the settings file's base name, its section and its two keys.
inline constexpr const char kSettingsBaseName[] = "DUVAVAZI";
inline constexpr const char kSettingsSection[] = "Communication";
inline constexpr const char kPortNumberKey[] = "PortNumber";
inline constexpr const char kAddressKey[] = "Address";

inline constexpr const char kSettingsExtension[] = ".INI";
// The "Address" default, which selects local mode.
inline constexpr const char kLocalModeAddress[] = "0.0.0.0";

}  // namespace zv
