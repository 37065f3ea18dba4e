#include "backend/ptp_operations.h"

#include <algorithm>
#include <new>

#include "backend/property_records.h"
#include "backend/records.h"
#include "backend/standard_operations.h"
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

PtpResponse Answer(uint16_t code) {
    return code == ptp_rc::kOk ? Ok() : Fail(code);
}

// The server's own records: the fixed-size StorageInfo and ObjectInfo records, the tagged
// property descriptions and the packed values.
constexpr DatasetEncoding kRecords{BuildStorageInfo,  BuildObjectInfo, ParseObjectInfo,
                                   TaggedDescription, PackedValue,     ParsePackedValue};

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
    switch (request.code) {
        case ptp_op::kGetDeviceInfo: {
            DeviceInfo info;
            const uint16_t code = camera_->GetDeviceInfo(info);
            return code == ptp_rc::kOk ? Ok(BuildDeviceInfo(info)) : Fail(code);
        }
        case ptp_op::kGetObjectChunk:
            return PartialRead(request);
        case ptp_op::kSendObject:
            return WholeUpload(request);
        case ptp_op::kSendObjectChunk:
            return ChunkUpload(request);
        default:
            break;
    }
    // An object read goes to the request's room when it has one, else into the response's data.
    VectorRoom own;
    std::optional<StandardAnswer> answer =
        AnswerStandard(*camera_, kRecords, request, request.room != nullptr ? *request.room : own);
    if (!answer) {
        return Fail(ptp_rc::kOperationNotSupported);
    }
    if (answer->code != ptp_rc::kOk) {
        return Fail(answer->code);
    }
    if (answer->announced) {
        upload_ = Upload{*answer->announced, 0, false};
    }
    PtpResponse response = answer->inRoom
                               ? ReadAnswer(request, own, *answer->inRoom)
                               : Ok(std::move(answer->data).value_or(std::vector<uint8_t>{}));
    response.parameters = answer->parameters;
    return response;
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

}  // namespace zv::server
