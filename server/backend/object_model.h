// The object model of a camera as every backend reports it and every face of the server carries
// it: device, storage and object information, device properties and events, as plain structures.
// Each face builds its own datasets from them: the server's own protocol its fixed-field records
// (backend/records.h, backend/property_records.h), PTP/IP the datasets of PTP itself. Texts are
// 8-bit (UTF-8 where a camera reports more than ASCII).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zv::server {

struct DeviceInfo {
    uint16_t standardVersion = 100;  // 1.00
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

struct StorageInfo {
    uint16_t storageType = 0x0003;     // fixed RAM
    uint16_t filesystemType = 0x0002;  // generic hierarchical
    uint16_t accessCapability = 0;     // 0 read-write, 1 read-only, 2 read-only with deletion
    uint64_t maxCapacity = 0;
    uint64_t freeSpaceInBytes = 0;
    uint32_t freeSpaceInImages = 0xFFFFFFFF;  // not used
    std::string storageDescription;
    std::string volumeLabel;
};

struct ObjectInfo {
    uint32_t storageId = 0;
    uint16_t objectFormat = 0;
    uint16_t protectionStatus = 0;  // 0 none, 1 read-only
    uint64_t objectSize = 0;        // the datasets carry 0xFFFFFFFF from 4 GiB up
    uint16_t thumbFormat = 0;       // 0: no thumbnail
    uint32_t thumbCompressedSize = 0;
    uint32_t thumbPixWidth = 0;
    uint32_t thumbPixHeight = 0;
    uint32_t imagePixWidth = 0;
    uint32_t imagePixHeight = 0;
    uint32_t imageBitDepth = 0;
    uint32_t parentObject = 0;     // the folder's handle, 0 in a storage's root
    uint16_t associationType = 0;  // 0x0001 for a folder
    uint32_t associationDesc = 0;
    uint32_t sequenceNumber = 0;
    std::string filename;
    std::string captureDate;  // "YYYYMMDDThhmmss", UTC
    std::string modificationDate;
    std::string keywords;
};

// A property value: a number in the type's width (the raw bits, zero-extended; signed types are
// compared as signed) or, for the string type, text.
struct PropValue {
    uint64_t number = 0;
    std::string text;
    bool operator==(const PropValue&) const = default;
};

enum class PropertyForm : uint8_t { kNone = 0, kRange = 1, kEnumeration = 2 };

// A device property: the fields of PTP's DevicePropDesc dataset.
struct PropertyDefinition {
    uint16_t code = 0;
    uint16_t dataType = 0;  // 0x0001 to 0x0008 (INT8 to UINT64) or 0xFFFF (string)
    bool settable = false;  // GetSet: 1 when SetDevicePropValue may change it
    PropValue factoryDefault;
    PropValue current;
    PropertyForm form = PropertyForm::kNone;
    PropValue minimum;  // kRange
    PropValue maximum;
    PropValue step;                      // 0: any value between minimum and maximum
    std::vector<PropValue> enumeration;  // kEnumeration, at most 65535 values
};

// A camera event: its PTP event code and up to three parameters (ObjectAdded: the handle;
// CaptureComplete: the capture's transaction ID; DevicePropChanged: the property code).
struct PtpEvent {
    uint16_t code = 0;
    std::vector<uint32_t> parameters;
    bool operator==(const PtpEvent&) const = default;
};

// "YYYYMMDDThhmmss" of a time in seconds since 1970-01-01 UTC.
[[nodiscard]] std::string DateText(int64_t seconds);
// The object format that a file's name suggests (by its extension, in any case).
[[nodiscard]] uint16_t FormatOfName(const std::string& name);

}  // namespace zv::server
