// The PTP operations that every face of the server answers alike: each is asked of the session's
// camera through the backend interface and answered in the face's own encoding of the datasets
// (the server's fixed records, or the ISO 15740 datasets). What differs between the faces stays
// with them: the session itself, the device information, partial reads and uploads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "backend/backend.h"
#include "backend/ptp.h"

namespace zv::server {

// How a face encodes the datasets it sends and receives.
struct DatasetEncoding {
    std::vector<uint8_t> (*storageInfo)(const StorageInfo& info);
    std::vector<uint8_t> (*objectInfo)(const ObjectInfo& info);
    // False when the bytes are not one ObjectInfo.
    bool (*parseObjectInfo)(std::span<const uint8_t> bytes, ObjectInfo& info);
    std::vector<uint8_t> (*propertyDesc)(const PropertyDefinition& definition);
    std::vector<uint8_t> (*propertyValue)(uint16_t dataType, const PropValue& value);
    // False when the bytes are not one value of the type.
    bool (*parsePropertyValue)(uint16_t dataType, std::span<const uint8_t> bytes, PropValue& value);
};

// What a standard operation answers. A failure has no parameters and no data.
struct StandardAnswer {
    uint16_t code = ptp_rc::kOk;
    std::array<uint32_t, 5> parameters{};
    uint32_t numParameters = 0;
    // The data phase when the operation has one: bytes of its own, or (an object read) the
    // first inRoom bytes of the room it was read to.
    std::optional<std::vector<uint8_t>> data;
    std::optional<size_t> inRoom;
    // SendObjectInfo announced an object whose data is to come: its size.
    std::optional<uint64_t> announced;
};

// The answer to the request when its operation is one of the standard ones (GetStorageIDs,
// GetStorageInfo, GetNumObjects, GetObjectHandles, GetObjectInfo, GetObject, GetThumb,
// DeleteObject, SetObjectProtection, FormatStore, InitiateCapture, SendObjectInfo,
// GetDevicePropDesc, GetDevicePropValue, SetDevicePropValue), else none. The request's data is
// its data phase; an object is read to room.
[[nodiscard]] std::optional<StandardAnswer> AnswerStandard(BackendSession& camera,
                                                           const DatasetEncoding& encoding,
                                                           const PtpRequest& request,
                                                           DataRoom& room);

}  // namespace zv::server
