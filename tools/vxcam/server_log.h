// What vxcam adds to a failure that the camera server may explain: in local mode the server's
// own log lines of the moment (server/README.md says where the log lies; vxcam finds it by that
// rule), in network mode the address that the library talks to (from DUVAVAZI.INI beside the
// library, read as the library reads it).
#pragma once

#include <cstdint>
#include <string>

namespace vxcam {

// The server's log by the documented rule: POSIX $XDG_STATE_HOME/zivodizu/server.log (an unset
// or relative XDG_STATE_HOME: $HOME/.local/state), Win32 %LOCALAPPDATA%\zivodizu\server.log;
// empty when the variables are unset.
[[nodiscard]] std::string ServerLogPath();

// The time now as the server's log writes it ("2025-01-31T09:15:02.153Z"): lines that sort at or
// after it were written since.
[[nodiscard]] std::string LogTime();

// Remembers a library result that the server's side may explain: 2 (communication failed), 6
// (incompatible server), 7 (entry point missing) and the launch failure 0x0C00008B.
void NoteResult(uint32_t result);
// Whether such a result has been noted.
[[nodiscard]] bool ServerMayExplain();

// For a failure the server may explain: in network mode "vxcam: the library talks to the camera
// server at ADDRESS:PORT (FILE)"; in local mode the last lines of the server's log written since
// (at most 10), under "vxcam: the camera server's log (FILE) says:"; nothing when there are none.
void ShowServerSide(const std::string& since);

// Prints the server's log lines written since on standard error (vxcam --debug, after the
// command), under the same heading.
void ShowServerLogSince(const std::string& since);

// vxcam --debug: the library logs on standard error (unless ZIVODIZU_LOG names an output
// already).
void LogLibraryToStandardError();

// vxcam log: prints the whole server log on standard output.
[[nodiscard]] int PrintServerLog();

}  // namespace vxcam
