// What this server answers, whatever carries the messages (mailslots now, sockets later): the
// handshake policy and the operations of its lines. The front ends own the lines and call in
// here; the core is shared by all their threads and keeps no per-line state.
#pragma once

#include <cstdint>

#include "wire/handshake_message.h"
#include "wire/request_message.h"
#include "wire/response_message.h"

namespace zv::server {

// The client version this server speaks with; clients below it are refused with status 6.
inline constexpr uint32_t kProtocolVersion = 0x01000001u;

// Handshake statuses.
inline constexpr uint32_t kHandshakeAccepted = 0;
inline constexpr uint32_t kHandshakeMalformed = 2;
inline constexpr uint32_t kHandshakeRefused = 6;

// PTP response codes that this server uses as results.
inline constexpr uint16_t kPtpOk = 0x2001;
inline constexpr uint16_t kPtpGeneralError = 0x2002;
inline constexpr uint16_t kPtpOperationNotSupported = 0x2005;
inline constexpr uint16_t kPtpInvalidParameter = 0x201D;

// Operations answered so far.
inline constexpr uint16_t kOpEnumerateSources = 0x9D10;

struct CoreSettings {
    uint32_t handshakeVersion = kProtocolVersion;
    uint32_t handshakeStatus = kHandshakeAccepted;
};

class ServerCore {
  public:
    explicit ServerCore(const CoreSettings& settings) : settings_(settings) {}

    // The status to answer a well-formed handshake with.
    [[nodiscard]] uint32_t HandshakeStatus(const HandshakeMessage& handshake) const;
    [[nodiscard]] uint32_t HandshakeVersion() const { return settings_.handshakeVersion; }

    // The answer to a well-formed request on a command line.
    [[nodiscard]] ResponseMessage Execute(const RequestMessage& request) const;

  private:
    CoreSettings settings_;
};

// A response that carries a failure: the code is both the result and the ResponseCode.
[[nodiscard]] ResponseMessage FailureResponse(uint16_t operationCode, uint16_t code);

}  // namespace zv::server
