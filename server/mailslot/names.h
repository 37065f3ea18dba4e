// How this server names its kernel objects: the Windows family it runs on, the installation it
// belongs to, and the names of the control block, its mutexes, mailslots and their events. The
// client library computes the same names from its own side; both follow one rule.
#pragma once

#include <cstdint>
#include <string>

namespace zv::server {

// The Windows family: 1, 2 and 3 for the NT family (4 or lower, 5.0, 5.1), -3, -2 and -1 for the
// Windows 9x family (4.0, 4.10, 4.90), 0 for any other version or when it cannot be read.
[[nodiscard]] int32_t OsFamily();

// The channel that REZORUZO serves.
inline constexpr const char* kControlChannelName = "VXSDK_COM_MAIN";

// Mailslot kinds, by the side that creates and reads them.
inline constexpr uint32_t kKindClientCommand = 0;  // responses to the client
inline constexpr uint32_t kKindServerCommand = 1;  // requests to this server
inline constexpr uint32_t kKindClientEvent = 2;    // events to the client
inline constexpr uint32_t kKindServerEvent = 3;    // acknowledgements to this server
inline constexpr uint32_t kKindServerMain = 4;     // line requests to this server
inline constexpr uint32_t kKindProbe = 5;          // this server's probe of its message size

struct ObjectNames {
    std::string controlBlock;    // suffix "_MAP_FL"
    std::string controlMutex;    // suffix "_MAP_MX"
    std::string interlockMutex;  // suffix "_INT_MX"
    std::string wakeEvent;       // suffix "_MAP_EV"
};

// True when the executable at modulePath is not the one of the shared installation (the
// program-files folder, Velmora, TOVLIB, the executable's own file name). False when the
// program-files folder cannot be found.
[[nodiscard]] bool IsPrivateInstall(const std::string& modulePath);

// The names for channelName: in a private installation the executable's folder (separators
// turned into underscores, colons dropped) and the channel name's last five characters before
// each suffix; otherwise the channel name and the suffix. Empty names when the prefix is empty.
[[nodiscard]] ObjectNames MakeObjectNames(const std::string& modulePath, bool privateInstall,
                                          const std::string& channelName);

// The short name of a mailslot: the id as a signed decimal, zero-padded to ten characters, a dot
// after the eighth character, then the kind ("00000000.420" for id 42, kind 0).
[[nodiscard]] std::string MakeMailslotName(uint32_t id, uint32_t kind);
// The Windows 9x family's event beside a mailslot.
[[nodiscard]] std::string MakeEventName(const std::string& mailslotName);

}  // namespace zv::server
