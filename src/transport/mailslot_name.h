// The names of the mailslots of the protocol and of the events beside them.
#pragma once

#include <cstdint>
#include <string>

namespace zv {

// Kinds of the mailslots of the protocol.
inline constexpr uint32_t kMailslotCommandResponses = 0;  // read by the library
inline constexpr uint32_t kMailslotCommandRequests = 1;   // read by the server
inline constexpr uint32_t kMailslotEvents = 2;            // read by the library
inline constexpr uint32_t kMailslotEventReplies = 3;      // read by the server
inline constexpr uint32_t kMailslotServerMain = 4;        // read by the server

// The short name of a mailslot: the id as a signed decimal of at least 10 characters
// ("%010d"), a dot after the eighth character, then the kind: id 42, kind 0 give "00000000.420".
[[nodiscard]] std::string MakeMailslotName(uint32_t id, uint32_t kind);
// The name of the event beside a mailslot on the Windows 9x family.
[[nodiscard]] std::string MakeMailslotEventName(uint32_t id, uint32_t kind);

}  // namespace zv
