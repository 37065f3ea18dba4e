// The server's configuration: a small text file.
//
// The file is named by the environment variable ZIVODIZU_SERVER_CONFIG, else it is
// "camera_server.cfg" beside the executable; a file beside the executable may be missing (every
// setting then has its default), a file named by the variable must exist.
//
// Format: one "key = value" per line; blank lines and lines starting with '#' or ';' are ignored;
// blanks around keys and values are trimmed. A line "[server]" opens the server's section, which
// is also where keys before any section header belong. Numbers are decimal or hexadecimal with
// "0x" and fit in 32 bits; switches are "yes" or "no". Unknown sections, unknown keys, repeated
// keys and malformed values are errors, reported with their line number.
//
// [server] keys:
//   publish-delay-ms   ms to wait after start before publishing the main mailslot id (0)
//   publish            "no": never publish the main mailslot id (yes)
//   server-error       a ServerError value to publish, 0 for none (0)
//   server-error-at    "start": publish it instead of the main mailslot id, after the publish
//                      delay; "line-request": publish the id, then answer every line request
//                      with it instead of a line id (start)
//   handshake-version  the version this server answers in every handshake (0x01000001)
//   handshake-status   the status it answers: 0 accepts, 6 refuses the client (0)
//   exit-after-ms      end this many ms after start, 0 for no limit (0)
//   idle-exit-ms       end once no client line has been open for this many ms, 0 never (60000)
//   ack-timeout-ms     Windows 9x family: how long a chunk written to a client waits for the
//                      client's acknowledgement (60000)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zv::server {

inline constexpr const char* kConfigVariable = "ZIVODIZU_SERVER_CONFIG";
inline constexpr const char* kConfigFileName = "camera_server.cfg";

enum class ServerErrorTrigger { kStart, kLineRequest };

struct ServerConfig {
    uint32_t publishDelayMs = 0;
    bool publish = true;
    uint32_t serverError = 0;
    ServerErrorTrigger serverErrorAt = ServerErrorTrigger::kStart;
    uint32_t handshakeVersion = 0x01000001u;
    uint32_t handshakeStatus = 0;
    uint32_t exitAfterMs = 0;
    uint32_t idleExitMs = 60000;
    uint32_t ackTimeoutMs = 60000;
};

// Parses the text of a configuration file; on failure error says which line and why.
[[nodiscard]] bool ParseServerConfig(std::string_view text, ServerConfig& config,
                                     std::string& error);
// Reads the file at path; a missing file is an error only when required.
[[nodiscard]] bool LoadServerConfig(const std::string& path, bool required, ServerConfig& config,
                                    std::string& error);

}  // namespace zv::server
