// One camera source as enumeration sends it (328 bytes; the source list is these back to back).
//
//   0   64   model name, NUL-terminated within the first 32 bytes, zero-padded
//   64  u32  portKind
//   68  u32  portParameter
//   72  256  port name, UTF-16 little-endian, NUL-terminated, zero-padded
#pragma once

#include <cstdint>
#include <string_view>

#include "wire/byte_writer.h"

namespace zv::server {

inline constexpr size_t kSourceRecordSize = 328;
inline constexpr size_t kSourceModelField = 64;
inline constexpr size_t kSourceModelMax = 31;
inline constexpr size_t kSourcePortUnits = 128;  // the NUL included

// Appends the record; a model or a port that does not fit is cut so that its field keeps a NUL.
void AppendSourceRecord(ByteWriter& writer, std::string_view model, uint32_t portKind,
                        uint32_t portParameter, std::u16string_view port);

}  // namespace zv::server
