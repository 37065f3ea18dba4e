// How a camera answers the vendor operations 0x9001 to 0x9027, 0x9A01 to 0x9A19 and 0x9D01 to
// 0x9D0B: from the camera's [vendor] sections, else by the few answers that the client's own
// flows rely on. The step exchanges (0x9D06, 0x9D09, 0x9D0A, 0x9D0C) are step_exchange.h's.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "server_config.h"
#include "wire/request_message.h"
#include "wire/response_message.h"

namespace zv::server {

// Operation codes the client's own flows send.
inline constexpr uint16_t kOpVendorNoOperation = 0x9003;  // a simple round trip
inline constexpr uint16_t kOpVendorStatus = 0x9D05;       // with Parameter1 10: the status record
inline constexpr uint32_t kStatusRecordSubCode = 10;
inline constexpr uint16_t kOpVendorSendObjectInfo = 0x9024;  // twins of 0x100C and 0x100D
inline constexpr uint16_t kOpVendorSendObject = 0x9025;

// The bytes of a data-size answer: byte i is i % 251, so that a misplaced or repeated chunk of
// any power-of-two size shows.
[[nodiscard]] std::vector<uint8_t> PatternData(size_t size);

// The most data bytes that the client's method for this request takes in: the announced size
// when the request carries one, else what the method of its code leaves room for (Parameter1,
// Parameter2 or Parameter3 for the block and buffer methods, a fixed size or maxIncoming for the
// stream methods, 0 for the methods without incoming data). None for 0x9021 (unbounded) and the
// codes the client has no method of its own for.
[[nodiscard]] std::optional<uint32_t> DataCapacity(const RequestMessage& request,
                                                   uint32_t maxIncoming);

// The [vendor] section for the request's code, or null.
[[nodiscard]] const VendorScript* VendorScriptFor(const CameraConfig& camera, uint16_t code);

// The answer of a [vendor] section: its result, its parameters and its data (no more than the
// request leaves room for unless the section says clip = no).
[[nodiscard]] ResponseMessage VendorAnswer(const VendorScript& script,
                                           const RequestMessage& request, uint32_t maxIncoming);

// The answers for codes without a section that the client's flows need: 0x9003 succeeds,
// 0x9D05 with Parameter1 10 sends the status record (at most Parameter3 bytes). None for others.
[[nodiscard]] std::optional<ResponseMessage> BuiltInVendorAnswer(const CameraConfig& camera,
                                                                 const RequestMessage& request);

}  // namespace zv::server
