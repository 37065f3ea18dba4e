// Device properties of the object model: whether a definition can be served,
// whether a value lies in its form, and the forms the server's own protocol
// carries: a value in the packed encoding (scalars as little-endian bytes, a
// string as a length byte, its text and a NUL), and a description as a run of
// tagged records (tag, count, element size, then the value; a string in a
// zero-filled 260-byte area).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "backend/object_model.h"

namespace zv::server {

inline constexpr uint16_t kPropTypeString = 0xFFFF;
inline constexpr size_t kTaggedStringSize = 260;

// Bytes per element of a scalar type (1 for the string type), 0 for a type not
// served.
[[nodiscard]] size_t PropElementSize(uint16_t dataType);

// Empty when the definition is one a camera can serve (its type served, every
// value fitting the type, the current and default values within the form); else
// why not.
[[nodiscard]] std::string CheckPropertyDefinition(const PropertyDefinition& definition);

[[nodiscard]] std::vector<uint8_t> PackedValue(uint16_t dataType, const PropValue& value);
// The whole description: nine records for a range form, six plus one plus one
// per value for an enumeration, six for no form.
[[nodiscard]] std::vector<uint8_t> TaggedDescription(const PropertyDefinition& definition);

// Reads a value in the packed encoding that is exactly the bytes given; false
// when they are not one value of the type.
[[nodiscard]] bool ParsePackedValue(uint16_t dataType, std::span<const uint8_t> bytes,
                                    PropValue& value);
// True when the value lies in the definition's form (always for no form).
[[nodiscard]] bool InForm(const PropertyDefinition& definition, const PropValue& value);

}  // namespace zv::server
