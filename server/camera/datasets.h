// The datasets a virtual camera sends and receives: StorageInfoRecord (548
// bytes) and ObjectInfoRecord (582 bytes), laid out after the StorageInfo and
// ObjectInfo datasets of PTP with fixed-size text fields, and the DeviceInfo
// dataset in PTP's own layout. server/camera/README.md gives every offset.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zv::server {

inline constexpr size_t kStorageInfoSize = 548;
inline constexpr size_t kObjectInfoSize = 582;

struct StorageInfo {
    uint16_t storageType = 0x0003;     // fixed RAM
    uint16_t filesystemType = 0x0002;  // generic hierarchical
    uint16_t accessCapability = 0;     // 0 read-write, 1 read-only without deletion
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
    uint32_t objectCompressedSize = 0;
    uint16_t thumbFormat = 0;
    uint32_t thumbCompressedSize = 0;
    uint32_t thumbPixWidth = 0;
    uint32_t thumbPixHeight = 0;
    uint32_t imagePixWidth = 0;
    uint32_t imagePixHeight = 0;
    uint32_t imageBitDepth = 0;
    uint32_t parentObject = 0;
    uint16_t associationType = 0;  // 0x0001 for a folder
    uint32_t associationDesc = 0;
    uint32_t sequenceNumber = 0;
    std::string filename;
    std::string captureDate;  // "YYYYMMDDThhmmss", UTC
    std::string modificationDate;
    std::string keywords;
};

struct DeviceInfo {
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

[[nodiscard]] std::vector<uint8_t> BuildStorageInfo(const StorageInfo& info);
[[nodiscard]] std::vector<uint8_t> BuildObjectInfo(const ObjectInfo& info);
// False when the record is not 582 bytes or a text field has no NUL within it.
[[nodiscard]] bool ParseObjectInfo(std::span<const uint8_t> record, ObjectInfo& info);
[[nodiscard]] std::vector<uint8_t> BuildDeviceInfo(const DeviceInfo& info);

// "YYYYMMDDThhmmss" of a time in seconds since 1970-01-01 UTC.
[[nodiscard]] std::string DateText(int64_t seconds);
// The object format that a file's name suggests (by its extension, in any
// case).
[[nodiscard]] uint16_t FormatOfName(const std::string& name);

}  // namespace zv::server
