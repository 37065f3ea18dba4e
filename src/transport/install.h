// Where the camera server lives and how the named objects of the local transport are named.
//
// A private installation keeps the servers beside the library; it then names its objects after
// its own folder, so that it never meets the shared installation's server. The shared
// installation lives in the program-files folder under Velmora/TOVLIB.
#pragma once

#include <string>

namespace zv {

inline constexpr const char* kControlBlockSuffix = "_MAP_FL";
inline constexpr const char* kControlMutexSuffix = "_MAP_MX";
inline constexpr const char* kInterlockMutexSuffix = "_INT_MX";
// The rendezvous' wake-up event, which the server sets after it writes a slot that a client
// waits for.
inline constexpr const char* kWakeEventSuffix = "_MAP_EV";

inline constexpr const char* kControlServerName = "REZORUZO";
inline constexpr const char* kSessionServerName = "RAVUZE";

// 1 when the library runs from a private installation (REZORUZO beside it, in a folder other
// than the shared installation's), another value otherwise. The answer is kept for the life of
// the process once it is 0 or 1.
[[nodiscard]] int IsPrivateInstall();

// The program-files folder; false when it cannot be found.
[[nodiscard]] bool GetProgramFilesDir(std::string& folder);
// Makes GetProgramFilesDir fail as on a machine without a program-files folder (true), or look
// again (false). For tests: the POSIX lookup always finds one.
void SetProgramFilesMissingForTesting(bool missing);

// The file name of a server executable with its platform's extension (".EXE" on Windows).
[[nodiscard]] std::string ServerFileName(const std::string& server);
// The server's path in the shared installation: programFiles/Velmora/TOVLIB/server.
[[nodiscard]] std::string SharedServerPath(const std::string& programFiles,
                                           const std::string& server);

// The naming rule for the current installation (see BuildObjectName).
[[nodiscard]] std::string GetObjectNamePrefix(const std::string& channelName);
[[nodiscard]] std::string GetNameSuffixPart(const std::string& channelName, const char* suffix);
[[nodiscard]] std::string GetControlBlockName(const std::string& channelName);
[[nodiscard]] std::string GetControlMutexName(const std::string& channelName);
[[nodiscard]] std::string GetWakeEventName(const std::string& channelName);

// The naming rule itself. Prefix: in a private installation the folder of modulePath without
// its trailing separators, each separator replaced by '_' and each ':' removed; else the channel
// name. Suffix part: in a private installation the last five characters of the channel name and
// suffix; else suffix alone. The name is prefix and suffix part, or empty when the prefix is.
[[nodiscard]] std::string ObjectNamePrefix(bool privateInstall, const std::string& modulePath,
                                           const std::string& channelName);
[[nodiscard]] std::string NameSuffixPart(bool privateInstall, const std::string& channelName,
                                         const char* suffix);
[[nodiscard]] std::string JoinObjectName(const std::string& prefix, const std::string& suffixPart);

}  // namespace zv
