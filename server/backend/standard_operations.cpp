/*
 * Answers PTP operations for a caller that brings its own dataset encoding: AnswerStandard picks
 * the operation by request code, asks the camera for an object-model value and encodes datasets
 * through the caller's DatasetEncoding. A failure travels as a bare response code. GetObject alone
 * puts its bytes into the caller's DataRoom instead of the answer. No state is kept here: an
 * announced upload is handed back in the answer for the caller to track, and a request code
 * outside the switch yields nullopt, which leaves the reply to the caller.
 */
#include "backend/standard_operations.h"

#include "backend/property_records.h"
#include "wire/byte_writer.h"

namespace zv::server {

namespace {

// Leaves data, inRoom and announced unset, so it serves failures and also successes that have no
// data phase.
StandardAnswer Result(uint16_t code) {
    StandardAnswer answer;
    answer.code = code;
    return answer;
}

// Keeps the default code kOk, so it is for successes only. An empty vector still sets data, which
// marks a data phase of zero bytes.
StandardAnswer Data(std::vector<uint8_t> bytes) {
    StandardAnswer answer;
    answer.data = std::move(bytes);
    return answer;
}

// The count goes first, then the values: two handles take 4 + 4 * 2 = 12 bytes, and an empty list
// is just the count 0.
std::vector<uint8_t> U32Array(const std::vector<uint32_t>& values) {
    ByteWriter out(4 + 4 * values.size());
    out.U32(static_cast<uint32_t>(values.size()));
    for (const uint32_t value : values) {
        out.U32(value);
    }
    return out.Take();
}

// Property codes are 16 bits: a wider parameter names no property.
uint16_t FindProperty(BackendSession& camera, uint32_t code, PropertyDefinition& property) {
    // The range test must come before the cast, which would turn 0x15001 into 0x5001 and reach
    // another property.
    return code > 0xFFFF ? ptp_rc::kDevicePropNotSupported
                         : camera.GetPropertyDesc(static_cast<uint16_t>(code), property);
}

// Parameters: storage (0xFFFFFFFF all), format (0 all), parent (0 all objects, 0xFFFFFFFF the
// root only, else a folder's children).
StandardAnswer Handles(BackendSession& camera, const PtpRequest& request, bool countOnly) {
    std::vector<uint32_t> handles;
    const uint16_t code =
        camera.GetObjectHandles(request.parameters[0], static_cast<uint16_t>(request.parameters[1]),
                                request.parameters[2], handles);
    if (code != ptp_rc::kOk) {
        return Result(code);
    }
    if (!countOnly) {
        return Data(U32Array(handles));
    }
    // The count comes from the same query as the list, so GetNumObjects and GetObjectHandles share
    // their filters and failure codes. It travels as a parameter, with no data phase.
    StandardAnswer answer;
    answer.parameters[0] = static_cast<uint32_t>(handles.size());
    answer.numParameters = 1;
    return answer;
}

// Parameters: storage (0: the camera's choice), parent (0 or 0xFFFFFFFF: the root); data: the
// ObjectInfo. Answers the storage, the parent (0 for the root) and the new handle.
StandardAnswer Announce(BackendSession& camera, const DatasetEncoding& encoding,
                        const PtpRequest& request) {
    ObjectInfo info;
    // Parsing comes first, so the camera is not asked to place an object whose record is
    // malformed.
    if (!encoding.parseObjectInfo(request.data, info)) {
        return Result(ptp_rc::kInvalidParameter);
    }
    ObjectPlace place;
    const uint16_t code =
        camera.SendObjectInfo(request.parameters[0], request.parameters[1], info, place);
    if (code != ptp_rc::kOk) {
        return Result(code);
    }
    StandardAnswer answer;
    answer.parameters = {place.storageId, place.parent, place.handle, 0, 0};
    answer.numParameters = 3;
    // A folder has no data to follow, so announced stays unset. For other formats even a size of 0
    // sets it, and the caller then expects an upload.
    if (info.objectFormat != ptp_format::kAssociation) {
        answer.announced = info.objectSize;
    }
    return answer;
}

// Both property reads fetch the full definition, since the current value is part of it; the
// request code decides whether the description or just the value is encoded.
StandardAnswer Property(BackendSession& camera, const DatasetEncoding& encoding,
                        const PtpRequest& request) {
    PropertyDefinition property;
    const uint16_t found = FindProperty(camera, request.parameters[0], property);
    if (found != ptp_rc::kOk) {
        return Result(found);
    }
    return Data(request.code == ptp_op::kGetDevicePropDesc
                    ? encoding.propertyDesc(property)
                    : encoding.propertyValue(property.dataType, property.current));
}

// Parameter: the property code; data: the value.
StandardAnswer SetProperty(BackendSession& camera, const DatasetEncoding& encoding,
                           const PtpRequest& request) {
    // The definition is needed before the checks: settable first, then the data type that tells
    // how to parse the bytes, then the form that limits the value. The first check to fail decides
    // the code, and the camera is asked to change the property only when they have all passed.
    PropertyDefinition property;
    const uint16_t found = FindProperty(camera, request.parameters[0], property);
    if (found != ptp_rc::kOk) {
        return Result(found);
    }
    if (!property.settable) {
        return Result(ptp_rc::kAccessDenied);
    }
    PropValue value;
    if (!encoding.parsePropertyValue(property.dataType, request.data, value)) {
        return Result(ptp_rc::kInvalidDevicePropFormat);
    }
    if (!InForm(property, value)) {
        return Result(ptp_rc::kInvalidDevicePropValue);
    }
    return Result(camera.SetPropertyValue(property.code, value));
}

}  // namespace

// The encoding's six function pointers are called without a null test, so a caller must fill them
// all.
std::optional<StandardAnswer> AnswerStandard(BackendSession& camera,
                                             const DatasetEncoding& encoding,
                                             const PtpRequest& request, DataRoom& room) {
    const auto& p = request.parameters;
    switch (request.code) {
        case ptp_op::kGetStorageIds: {
            std::vector<uint32_t> ids;
            const uint16_t code = camera.GetStorageIds(ids);
            return code == ptp_rc::kOk ? Data(U32Array(ids)) : Result(code);
        }
        case ptp_op::kGetStorageInfo: {
            StorageInfo info;
            const uint16_t code = camera.GetStorageInfo(p[0], info);
            return code == ptp_rc::kOk ? Data(encoding.storageInfo(info)) : Result(code);
        }
        case ptp_op::kGetNumObjects:
            return Handles(camera, request, true);
        case ptp_op::kGetObjectHandles:
            return Handles(camera, request, false);
        case ptp_op::kGetObjectInfo: {
            ObjectInfo info;
            const uint16_t code = camera.GetObjectInfo(p[0], info);
            return code == ptp_rc::kOk ? Data(encoding.objectInfo(info)) : Result(code);
        }
        case ptp_op::kGetObject: {
            size_t count = 0;
            const uint16_t code = camera.ReadObject(p[0], room, count);
            StandardAnswer answer = Result(code);
            // Set only on success, so inRoom tells the caller that the first count bytes of the
            // room are the object; after a failure the room's contents are no part of the answer.
            if (code == ptp_rc::kOk) {
                answer.inRoom = count;
            }
            return answer;
        }
        case ptp_op::kGetThumb: {
            std::vector<uint8_t> thumb;
            const uint16_t code = camera.GetThumb(p[0], thumb);
            return code == ptp_rc::kOk ? Data(std::move(thumb)) : Result(code);
        }
        case ptp_op::kDeleteObject:
            return Result(camera.DeleteObject(p[0], static_cast<uint16_t>(p[1])));
        case ptp_op::kSetObjectProtection:
            // Only 0 and 1 are statuses; a wider parameter is none of them.
            return Result(p[1] > 0xFFFF
                              ? ptp_rc::kInvalidParameter
                              : camera.SetObjectProtection(p[0], static_cast<uint16_t>(p[1])));
        case ptp_op::kFormatStore:
            return Result(camera.FormatStore(p[0], static_cast<uint16_t>(p[1])));
        // In PTP, the events of a capture name the transaction that began it, so the camera needs
        // this request's ID.
        case ptp_op::kInitiateCapture:
            return Result(
                camera.InitiateCapture(p[0], static_cast<uint16_t>(p[1]), request.transactionId));
        case ptp_op::kSendObjectInfo:
            return Announce(camera, encoding, request);
        case ptp_op::kGetDevicePropDesc:
        case ptp_op::kGetDevicePropValue:
            return Property(camera, encoding, request);
        case ptp_op::kSetDevicePropValue:
            return SetProperty(camera, encoding, request);
        default:
            return std::nullopt;
    }
}

}  // namespace zv::server
