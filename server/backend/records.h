// The datasets of the server's own protocol, built from the object model: StorageInfoRecord (548
// bytes) and ObjectInfoRecord (582 bytes), laid out after PTP's StorageInfo and ObjectInfo
// datasets with fixed-size text fields, and the DeviceInfo dataset in PTP's own layout.
// server/camera/README.md gives every offset; the SDK's public decoders read this layout, so every
// backend's answers reach the client in it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "backend/object_model.h"

namespace zv::server {

inline constexpr size_t kStorageInfoSize = 548;
inline constexpr size_t kObjectInfoSize = 582;

[[nodiscard]] std::vector<uint8_t> BuildStorageInfo(const StorageInfo& info);
[[nodiscard]] std::vector<uint8_t> BuildObjectInfo(const ObjectInfo& info);
// False when the record is not 582 bytes or a text field has no NUL within it.
[[nodiscard]] bool ParseObjectInfo(std::span<const uint8_t> record, ObjectInfo& info);
[[nodiscard]] std::vector<uint8_t> BuildDeviceInfo(const DeviceInfo& info);

}  // namespace zv::server
