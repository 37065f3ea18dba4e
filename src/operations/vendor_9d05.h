// Vendor operation 0x9D05: request data out and a fixed-size answer back in one exchange; the
// camera's status record is read with it.
#pragma once

#include <cstdint>

#include "session/session_table.h"
#include "streams/result.h"

namespace zv {

inline constexpr uint16_t kOpVendor9D05 = 0x9D05;
// The status record: 0x9D05 with Parameter1 10, no request data, 48 bytes back.
inline constexpr uint32_t kStatusRecordKind = 10;
inline constexpr uint32_t kStatusRecordSize = 48;

// Sends 0x9D05 (Parameter1 a, Parameter2 requestLength, Parameter3 bufferSize, DATA_IN) with
// requestLength bytes of requestData, and on success copies exactly bufferSize bytes of the
// answer into buffer (zeros where fewer arrived), inside the session's operation lock. 96 for a
// null pointer with a nonzero length, 3 when memory is short, 2 when the answer is shorter than
// the response record; else the exchange's result.
[[nodiscard]] Result RunVendorOp9D05(SessionTable& table, SessionHandle session, uint32_t a,
                                     uint32_t requestLength, const void* requestData,
                                     uint32_t bufferSize, void* buffer);

// Reads the camera's status record on a session that the caller holds, with its operation lock.
[[nodiscard]] Result FetchStatusRecord(SessionRecord& session,
                                       uint8_t (&record)[kStatusRecordSize]);

}  // namespace zv
