#include "backend/ptp_operations.h"

#include <algorithm>
#include <new>

#include "backend/property_records.h"
#include "backend/records.h"
#include "wire/byte_writer.h"
#include "zivodizu/codes.h"

namespace zv::server {

namespace {

// A chunk upload's closing step: CHUNK_LAST, no data, and a length of 1.
constexpr uint32_t kClosingStepLength = 1;

PtpResponse Fail(uint16_t code) {
    PtpResponse response;
    response.result = code;
    response.responseCode = code;
    return response;
}

PtpResponse Ok(std::vector<uint8_t> data = {}) {
    PtpResponse response;
    response.data = std::move(data);
    return response;
}

PtpResponse Answer(uint16_t code, std::vector<uint8_t> data = {}) {
    return code == ptp_rc::kOk ? Ok(std::move(data)) : Fail(code);
}

std::vector<uint8_t> U32Array(const std::vector<uint32_t>& values) {
    ByteWriter out(4 + 4 * values.size());
    out.U32(static_cast<uint32_t>(values.size()));
    for (const uint32_t value : values) {
        out.U32(value);
    }
    return out.Take();
}

// Where object data goes when the request brings no room of its own: the response's data.
class VectorRoom final : public DataRoom {
  public:
    [[nodiscard]] std::span<uint8_t> Reserve(size_t size) override {
        try {
            bytes.resize(size);
        } catch (const std::bad_alloc&) {
            return {};
        }
        return bytes;
    }
    std::vector<uint8_t> bytes;
};

// The answer to a read of count bytes: they are in the request's room when it has one, else in
// own, which becomes the response's data.
PtpResponse ReadAnswer(const PtpRequest& request, VectorRoom& own, size_t count) {
    PtpResponse response = Ok();
    if (request.room != nullptr) {
        response.inRoom = count;
    } else {
        own.bytes.resize(count);
        response.data = std::move(own.bytes);
    }
    return response;
}

}  // namespace

PtpOperations::PtpOperations(std::unique_ptr<BackendSession> camera, OperationLimits limits)
    : camera_(std::move(camera)), limits_(limits) {}

PtpResponse PtpOperations::Execute(const PtpRequest& request) {
    const auto& p = request.parameters;
    switch (request.code) {
        case ptp_op::kGetDeviceInfo: {
            DeviceInfo info;
            const uint16_t code = camera_->GetDeviceInfo(info);
            return code == ptp_rc::kOk ? Ok(BuildDeviceInfo(info)) : Fail(code);
        }
        case ptp_op::kGetStorageIds: {
            std::vector<uint32_t> ids;
            const uint16_t code = camera_->GetStorageIds(ids);
            return code == ptp_rc::kOk ? Ok(U32Array(ids)) : Fail(code);
        }
        case ptp_op::kGetStorageInfo: {
            StorageInfo info;
            const uint16_t code = camera_->GetStorageInfo(p[0], info);
            return code == ptp_rc::kOk ? Ok(BuildStorageInfo(info)) : Fail(code);
        }
        case ptp_op::kGetNumObjects:
            return Handles(request, true);
        case ptp_op::kGetObjectHandles:
            return Handles(request, false);
        case ptp_op::kGetObjectInfo: {
            ObjectInfo info;
            const uint16_t code = camera_->GetObjectInfo(p[0], info);
            return code == ptp_rc::kOk ? Ok(BuildObjectInfo(info)) : Fail(code);
        }
        case ptp_op::kGetObject:
            return WholeRead(request);
        case ptp_op::kGetThumb: {
            std::vector<uint8_t> thumb;
            const uint16_t code = camera_->GetThumb(p[0], thumb);
            return Answer(code, std::move(thumb));
        }
        case ptp_op::kGetObjectChunk:
            return PartialRead(request);
        case ptp_op::kDeleteObject:
            return Answer(camera_->DeleteObject(p[0], static_cast<uint16_t>(p[1])));
        case ptp_op::kSetObjectProtection:
            // Only 0 and 1 are statuses; a wider parameter is none of them.
            return Answer(p[1] > 0xFFFF
                              ? ptp_rc::kInvalidParameter
                              : camera_->SetObjectProtection(p[0], static_cast<uint16_t>(p[1])));
        case ptp_op::kFormatStore:
            return Answer(camera_->FormatStore(p[0], static_cast<uint16_t>(p[1])));
        case ptp_op::kInitiateCapture:
            return Answer(
                camera_->InitiateCapture(p[0], static_cast<uint16_t>(p[1]), request.transactionId));
        case ptp_op::kSendObjectInfo:
            return AnnounceObject(request);
        case ptp_op::kSendObject:
            return WholeUpload(request);
        case ptp_op::kSendObjectChunk:
            return ChunkUpload(request);
        case ptp_op::kGetDevicePropDesc:
            return PropertyDesc(p[0]);
        case ptp_op::kGetDevicePropValue:
            return PropertyValue(p[0]);
        case ptp_op::kSetDevicePropValue:
            return SetProperty(request);
        default:
            return Fail(ptp_rc::kOperationNotSupported);
    }
}

// Parameters: storage (0xFFFFFFFF all), format (0 all), parent (0 all objects, 0xFFFFFFFF the
// root only, else a folder's children).
PtpResponse PtpOperations::Handles(const PtpRequest& request, bool countOnly) {
    std::vector<uint32_t> handles;
    const uint16_t code = camera_->GetObjectHandles(request.parameters[0],
                                                    static_cast<uint16_t>(request.parameters[1]),
                                                    request.parameters[2], handles);
    if (code != ptp_rc::kOk) {
        return Fail(code);
    }
    if (countOnly) {
        PtpResponse response = Ok();
        response.parameters[0] = static_cast<uint32_t>(handles.size());
        return response;
    }
    return Ok(U32Array(handles));
}

// The object's data goes to the request's room when it has one, else into the response's data.
PtpResponse PtpOperations::WholeRead(const PtpRequest& request) {
    VectorRoom own;
    DataRoom& room = request.room != nullptr ? *request.room : own;
    size_t count = 0;
    const uint16_t code = camera_->ReadObject(request.parameters[0], room, count);
    return code == ptp_rc::kOk ? ReadAnswer(request, own, count) : Fail(code);
}

// Parameters: handle, offset, length, chunk kind. A first chunk (re)opens the object, which stays
// open until the last chunk, or the closing step that ends a transfer early (a CHUNK_LAST request
// too).
PtpResponse PtpOperations::PartialRead(const PtpRequest& request) {
    const uint32_t handle = request.parameters[0];
    const uint32_t offset = request.parameters[1];
    const uint32_t length = std::min(request.parameters[2], limits_.maxPartialRead);
    const uint32_t kind = request.parameters[3];
    if (kind > CHUNK_LAST) {
        return Fail(ptp_rc::kInvalidParameter);
    }
    if (kind == CHUNK_FIRST || kind == CHUNK_ONLY) {
        camera_->EndRead();
    }
    VectorRoom own;
    DataRoom& room = request.room != nullptr ? *request.room : own;
    size_t count = 0;
    const uint16_t code = camera_->ReadObjectPart(handle, offset, length, room, count);
    if (kind == CHUNK_LAST || kind == CHUNK_ONLY) {
        camera_->EndRead();
    }
    return code == ptp_rc::kOk ? ReadAnswer(request, own, count) : Fail(code);
}

// Parameters: storage ID (0: the camera's choice), parent (0 or 0xFFFFFFFF: the root); data: the
// 582-byte ObjectInfoRecord. Answers the storage, the parent (0 for the root) and the new handle.
PtpResponse PtpOperations::AnnounceObject(const PtpRequest& request) {
    ObjectInfo info;
    if (!ParseObjectInfo(request.data, info)) {
        return Fail(ptp_rc::kInvalidParameter);
    }
    ObjectPlace place;
    const uint16_t code =
        camera_->SendObjectInfo(request.parameters[0], request.parameters[1], info, place);
    if (code != ptp_rc::kOk) {
        return Fail(code);
    }
    if (info.objectFormat != ptp_format::kAssociation) {
        upload_ = Upload{info.objectSize, 0, false};
    }
    PtpResponse response = Ok();
    response.parameters = {place.storageId, place.parent, place.handle, 0, 0};
    return response;
}

uint16_t PtpOperations::Write(std::span<const uint8_t> bytes) {
    if (!limits_.discardUploads) {
        const uint16_t code = camera_->WriteObject(bytes);
        if (code != ptp_rc::kOk) {
            upload_.reset();
            return code;
        }
    }
    upload_->started = true;
    upload_->written += bytes.size();
    return ptp_rc::kOk;
}

uint16_t PtpOperations::Finish() {
    upload_.reset();
    if (limits_.discardUploads) {
        camera_->AbandonObject();
        return ptp_rc::kOk;
    }
    return camera_->FinishObject();
}

void PtpOperations::Abandon() {
    upload_.reset();
    camera_->AbandonObject();
}

// Parameters: the length of this piece, 1; data: the piece. The pieces are appended until the
// size that SendObjectInfo announced is reached.
PtpResponse PtpOperations::WholeUpload(const PtpRequest& request) {
    if (!upload_) {
        return Fail(ptp_rc::kNoValidObjectInfo);
    }
    if (request.parameters[0] != request.data.size() ||
        upload_->written + request.data.size() > upload_->declaredSize) {
        Abandon();
        return Fail(ptp_rc::kInvalidParameter);
    }
    const uint16_t code = Write(request.data);
    if (code != ptp_rc::kOk) {
        return Fail(code);
    }
    return Answer(upload_->written == upload_->declaredSize ? Finish() : ptp_rc::kOk);
}

// Parameters: offset, length, chunk kind; data: the chunk. Two requests carry no data: the empty
// object (CHUNK_ONLY, length 0) and the closing step that ends an upload early (CHUNK_LAST,
// length 1), after which nothing of it stays. A chunk out of place ends the upload.
PtpResponse PtpOperations::ChunkUpload(const PtpRequest& request) {
    const uint32_t offset = request.parameters[0];
    const uint32_t length = request.parameters[1];
    const uint32_t kind = request.parameters[2];
    if (kind > CHUNK_LAST) {
        return Fail(ptp_rc::kInvalidParameter);
    }
    if (kind == CHUNK_LAST && request.data.empty() && length == kClosingStepLength) {
        Abandon();
        return Ok();
    }
    if (!upload_) {
        return Fail(ptp_rc::kNoValidObjectInfo);
    }
    const bool starts = kind == CHUNK_FIRST || kind == CHUNK_ONLY;
    const bool empty = kind == CHUNK_ONLY && length == 0;
    if (length != request.data.size() || (starts && upload_->started) ||
        (!starts && (!upload_->started || offset != upload_->written)) ||
        (starts && !empty && offset != 0) || (!empty && length == 0)) {
        Abandon();
        return Fail(ptp_rc::kInvalidParameter);
    }
    const uint16_t code = Write(request.data);
    if (code != ptp_rc::kOk) {
        return Fail(code);
    }
    return Answer(kind == CHUNK_LAST || kind == CHUNK_ONLY ? Finish() : ptp_rc::kOk);
}

// Property codes are 16 bits: a wider parameter names no property.
PtpResponse PtpOperations::PropertyDesc(uint32_t code) {
    PropertyDefinition property;
    const uint16_t result = code > 0xFFFF
                                ? ptp_rc::kDevicePropNotSupported
                                : camera_->GetPropertyDesc(static_cast<uint16_t>(code), property);
    return result == ptp_rc::kOk ? Ok(TaggedDescription(property)) : Fail(result);
}

PtpResponse PtpOperations::PropertyValue(uint32_t code) {
    PropertyDefinition property;
    const uint16_t result = code > 0xFFFF
                                ? ptp_rc::kDevicePropNotSupported
                                : camera_->GetPropertyDesc(static_cast<uint16_t>(code), property);
    return result == ptp_rc::kOk ? Ok(PackedValue(property.dataType, property.current))
                                 : Fail(result);
}

// Parameter: the property code; data: the value in the packed encoding.
PtpResponse PtpOperations::SetProperty(const PtpRequest& request) {
    const uint32_t code = request.parameters[0];
    PropertyDefinition property;
    const uint16_t found = code > 0xFFFF
                               ? ptp_rc::kDevicePropNotSupported
                               : camera_->GetPropertyDesc(static_cast<uint16_t>(code), property);
    if (found != ptp_rc::kOk) {
        return Fail(found);
    }
    if (!property.settable) {
        return Fail(ptp_rc::kAccessDenied);
    }
    PropValue value;
    if (!ParsePackedValue(property.dataType, request.data, value)) {
        return Fail(ptp_rc::kInvalidDevicePropFormat);
    }
    if (!InForm(property, value)) {
        return Fail(ptp_rc::kInvalidDevicePropValue);
    }
    return Answer(camera_->SetPropertyValue(property.code, value));
}

}  // namespace zv::server
