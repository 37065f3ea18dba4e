// Property descriptions and property values as the camera server lays them out, and values to
// and from text. (Device, storage and object information come from the SDK's decoders in
// zivodizu/datasets.h.)
//
// Every parser reads only the bytes it is given; a record cut short or with a count that runs
// past its end is refused, never read beyond.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zivodizu/datasets.h"

namespace vxcam {

using Bytes = std::vector<unsigned char>;

// The camera's datasets, as the SDK's public decoders give them.
using zivodizu::DeviceInfo;
using zivodizu::kFormatAssociation;
using zivodizu::ObjectInfo;
using zivodizu::StorageInfo;

// A property value in the packed encoding: a scalar's bytes, an array's u32 count and elements,
// a string's u8 length, text and NUL.
struct PropertyValue {
    uint16_t type = 0;
    Bytes packed;
};

inline constexpr uint8_t kFormNone = 0;
inline constexpr uint8_t kFormRange = 1;
inline constexpr uint8_t kFormEnumeration = 2;
inline constexpr uint16_t kTypeString = 0xFFFF;

struct PropertyDescription {
    uint16_t code = 0;
    uint16_t type = 0;
    uint8_t getSet = 0;  // 0 read-only, 1 settable
    PropertyValue factoryDefault;
    PropertyValue current;
    uint8_t form = kFormNone;
    PropertyValue minimum;
    PropertyValue maximum;
    PropertyValue step;
    std::vector<PropertyValue> enumeration;
};

// A description as a sequence of tagged records (GetDevicePropDesc's stream); false when it is
// malformed or its type is unknown.
[[nodiscard]] bool ParseDescription(const Bytes& data, PropertyDescription& description);

// The element size of a data type, 0 for an unknown one; arrays give their element's size.
[[nodiscard]] uint32_t ElementSize(uint16_t type);

// A value as text: numbers in decimal (INT128 and UINT128 in hexadecimal), an array as
// "[1, 2, 3]", a string in double quotes. A value that does not match its type is "?".
[[nodiscard]] std::string ValueText(const PropertyValue& value);

// The value that text stands for in the type: a decimal or 0x-prefixed number within the type's
// range (a minus sign for the signed types), for an array the numbers separated by commas, for a
// string the text itself (at most 254 bytes). False when text does not fit the type.
[[nodiscard]] bool ParseValue(uint16_t type, const std::string& text, PropertyValue& value);

}  // namespace vxcam
