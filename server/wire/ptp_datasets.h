// The ISO 15740 datasets as PTP itself carries them (the server's PTP/IP face sends and receives
// these): DeviceInfo, StorageInfo, ObjectInfo, DevicePropDesc and property values, with their
// building blocks.
//
// Every field is little-endian. A string is a count of UTF-16 units including the terminating NUL
// (at most 255; 0 for the empty string, which then has no units), then the units. An array is a
// u32 count, then the elements. A value is as wide as its data type; a string value is a string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "backend/object_model.h"
#include "wire/byte_reader.h"
#include "wire/byte_writer.h"

namespace zv::server {

// The most units a string holds, its NUL included.
inline constexpr size_t kPtpStringUnits = 255;

// Text longer than 254 UTF-16 units is cut there (never inside a surrogate pair). Text that is
// not UTF-8 goes as one unit per byte.
void WritePtpString(ByteWriter& out, std::string_view text);
// The string's text as UTF-8, up to its first NUL; the reader fails when its units run past the
// end.
[[nodiscard]] std::string ReadPtpString(ByteReader& in);
void WriteU16Array(ByteWriter& out, std::span<const uint16_t> values);

[[nodiscard]] std::vector<uint8_t> PtpDeviceInfo(const DeviceInfo& info);
// The fields of StorageInfo and of ObjectInfo before their strings, which the server's own fixed
// records lay out alike. ObjectCompressedSize is 0xFFFFFFFF for an object of 4 GiB or more.
void WriteStorageInfoFields(ByteWriter& out, const StorageInfo& info);
void WriteObjectInfoFields(ByteWriter& out, const ObjectInfo& info);
void ReadObjectInfoFields(ByteReader& in, ObjectInfo& info);
[[nodiscard]] std::vector<uint8_t> PtpStorageInfo(const StorageInfo& info);
// ObjectCompressedSize is 0xFFFFFFFF for an object of 4 GiB or more.
[[nodiscard]] std::vector<uint8_t> PtpObjectInfo(const ObjectInfo& info);
// False when the dataset ends early, a string runs past it, or bytes follow its last field.
[[nodiscard]] bool ParsePtpObjectInfo(std::span<const uint8_t> dataset, ObjectInfo& info);

// The value in the type's width (a string as a string); the definition must be one that
// CheckPropertyDefinition accepts.
[[nodiscard]] std::vector<uint8_t> PtpPropValue(uint16_t dataType, const PropValue& value);
// False when the bytes are not exactly one value of the type.
[[nodiscard]] bool ParsePtpPropValue(uint16_t dataType, std::span<const uint8_t> bytes,
                                     PropValue& value);
// Code, data type, GetSet, factory default, current value, form flag and the form (minimum,
// maximum and step; or a u16 count and the values).
[[nodiscard]] std::vector<uint8_t> PtpDevicePropDesc(const PropertyDefinition& definition);

}  // namespace zv::server
