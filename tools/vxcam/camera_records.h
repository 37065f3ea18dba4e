// What the camera's datasets and records hold, as the camera server lays them out: device
// information, storage and object information, property descriptions and property values.
//
// Every parser reads only the bytes it is given; a record cut short or with a count that runs
// past its end is refused, never read beyond.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zivodizu/records.h"

namespace vxcam {

using Bytes = std::vector<unsigned char>;

struct DeviceInfo {
    uint16_t standardVersion = 0;
    uint32_t vendorExtensionId = 0;
    uint16_t vendorExtensionVersion = 0;
    std::string vendorExtensionDesc;
    uint16_t functionalMode = 0;
    std::vector<uint16_t> operations;
    std::vector<uint16_t> events;
    std::vector<uint16_t> properties;
    std::vector<uint16_t> captureFormats;
    std::vector<uint16_t> imageFormats;
    std::string manufacturer;
    std::string model;
    std::string deviceVersion;
    std::string serialNumber;
};

// The DeviceInfo dataset (operation 0x1001); false when it is malformed.
[[nodiscard]] bool ParseDeviceInfo(const Bytes& data, DeviceInfo& info);

struct StorageInfo {
    uint16_t storageType = 0;
    uint16_t filesystemType = 0;
    uint16_t accessCapability = 0;  // 0 read-write, 1 read-only
    uint64_t maxCapacity = 0;
    uint64_t freeSpace = 0;
    uint32_t freeImages = 0;
    std::string description;
    std::string volumeLabel;
};

[[nodiscard]] StorageInfo ParseStorageInfo(const StorageInfoRecord& record);

inline constexpr uint16_t kFormatAssociation = 0x3001;  // a folder
inline constexpr uint16_t kFormatUndefined = 0x3000;

struct ObjectInfo {
    uint32_t storageId = 0;
    uint16_t format = 0;
    uint16_t protection = 0;  // 0 none, 1 read-only
    uint32_t size = 0;        // 0xFFFFFFFF from 4 GiB up
    uint16_t thumbFormat = 0;
    uint32_t thumbSize = 0;
    uint32_t parent = 0;  // 0 in the storage's root
    uint16_t associationType = 0;
    std::string filename;
    std::string captureDate;  // "YYYYMMDDThhmmss"
    std::string modificationDate;
};

[[nodiscard]] ObjectInfo ParseObjectInfo(const ObjectInfoRecord& record);
// The record SendObjectInfo announces a new object with; a file name longer than the record
// holds is cut.
[[nodiscard]] ObjectInfoRecord BuildObjectInfo(const ObjectInfo& info);

// The object format a file name's extension stands for, as the camera gives it.
[[nodiscard]] uint16_t FormatOfFileName(const std::string& name);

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
