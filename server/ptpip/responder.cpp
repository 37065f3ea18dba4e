#include "ptpip/responder.h"

#include <algorithm>
#include <new>

#include "backend/property_records.h"
#include "backend/standard_operations.h"
#include "wire/ptp_datasets.h"

namespace zv::server {
namespace {

// Transaction ID of an event that no transaction caused.
constexpr uint32_t kNoTransaction = 0xFFFFFFFF;
// The largest area for object data kept from one answer to the next.
constexpr size_t kKeptRoom = 16u * 1024u * 1024u;

// The operations this face serves, in the order DeviceInfo lists them, and the operation of the
// camera's list that each needs (GetPartialObject: the camera's partial reads).
constexpr struct {
    uint16_t face;
    uint16_t camera;
} kServed[] = {
    {ptp_op::kGetDeviceInfo, ptp_op::kGetDeviceInfo},
    {ptp_op::kOpenSession, ptp_op::kOpenSession},
    {ptp_op::kCloseSession, ptp_op::kCloseSession},
    {ptp_op::kGetStorageIds, ptp_op::kGetStorageIds},
    {ptp_op::kGetStorageInfo, ptp_op::kGetStorageInfo},
    {ptp_op::kGetNumObjects, ptp_op::kGetNumObjects},
    {ptp_op::kGetObjectHandles, ptp_op::kGetObjectHandles},
    {ptp_op::kGetObjectInfo, ptp_op::kGetObjectInfo},
    {ptp_op::kGetObject, ptp_op::kGetObject},
    {ptp_op::kGetThumb, ptp_op::kGetThumb},
    {ptp_op::kDeleteObject, ptp_op::kDeleteObject},
    {ptp_op::kSendObjectInfo, ptp_op::kSendObjectInfo},
    {ptp_op::kSendObject, ptp_op::kSendObject},
    {ptp_op::kInitiateCapture, ptp_op::kInitiateCapture},
    {ptp_op::kFormatStore, ptp_op::kFormatStore},
    {ptp_op::kSetObjectProtection, ptp_op::kSetObjectProtection},
    {ptp_op::kGetDevicePropDesc, ptp_op::kGetDevicePropDesc},
    {ptp_op::kGetDevicePropValue, ptp_op::kGetDevicePropValue},
    {ptp_op::kSetDevicePropValue, ptp_op::kSetDevicePropValue},
    {kOpGetPartialObject, ptp_op::kGetObjectChunk},
};

PtpipAnswer Answer(uint16_t code) {
    PtpipAnswer answer;
    answer.code = code;
    return answer;
}

// A value as ISO 15740 carries it, whose text fits in what the camera holds: at most
// kTaggedStringSize - 1 bytes, without a NUL.
bool ParseHeldValue(uint16_t dataType, std::span<const uint8_t> bytes, PropValue& value) {
    return ParsePtpPropValue(dataType, bytes, value) && value.text.size() < kTaggedStringSize;
}

// The ISO 15740 datasets.
constexpr DatasetEncoding kIsoDatasets{PtpStorageInfo,    PtpObjectInfo, ParsePtpObjectInfo,
                                       PtpDevicePropDesc, PtpPropValue,  ParseHeldValue};

}  // namespace

// The events of the connection's session, kept for the event connection.
class PtpipResponder::Events final : public EventSink {
  public:
    void Post(const PtpEvent& event) override {
        PtpipEvent sent;
        sent.code = event.code;
        sent.transactionId = kNoTransaction;
        sent.parameters = event.parameters;
        // CaptureComplete tells the capture's transaction in the field for it.
        if (event.code == ptp_event::kCaptureComplete && !event.parameters.empty()) {
            sent.transactionId = event.parameters[0];
            sent.parameters.clear();
        }
        const std::lock_guard lock(mutex_);
        events_.push_back(std::move(sent));
    }

    [[nodiscard]] std::vector<PtpipEvent> Take() {
        const std::lock_guard lock(mutex_);
        std::vector<PtpipEvent> taken(std::make_move_iterator(events_.begin()),
                                      std::make_move_iterator(events_.end()));
        events_.clear();
        return taken;
    }

  private:
    std::mutex mutex_;
    std::deque<PtpipEvent> events_;
};

// Where objects are read to be sent from: kept from answer to answer (up to kKeptRoom), so that
// a run of partial reads allocates once; its contents are not cleared before they are written.
class PtpipResponder::Room final : public DataRoom {
  public:
    [[nodiscard]] std::span<uint8_t> Reserve(size_t size) override {
        if (size > capacity_) {
            bytes_.reset();
            capacity_ = 0;
            bytes_.reset(new (std::nothrow) uint8_t[size]);
            if (!bytes_) {
                return {};
            }
            capacity_ = size;
        }
        return {bytes_.get(), size};
    }
    [[nodiscard]] std::span<const uint8_t> First(size_t count) const {
        return {bytes_.get(), count};
    }
    void Trim() {
        if (capacity_ > kKeptRoom) {
            bytes_.reset();
            capacity_ = 0;
        }
    }

  private:
    std::unique_ptr<uint8_t[]> bytes_;
    size_t capacity_ = 0;
};

PtpipResponder::PtpipResponder(CameraBackend& camera)
    : camera_(camera), events_(std::make_unique<Events>()), room_(std::make_unique<Room>()) {}

PtpipResponder::~PtpipResponder() {
    EndSession();
}

void PtpipResponder::EndSession() {
    const std::lock_guard lock(mutex_);
    watch_.reset();
    session_.reset();
    sessionId_ = 0;
}

void PtpipResponder::BeginData(const ptpip::OperationRequest& request) {
    gathered_.clear();
    overflow_ = false;
    streaming_ = request.code == ptp_op::kSendObject && upload_ && upload_->failure == ptp_rc::kOk;
}

void PtpipResponder::DataPiece(std::span<const uint8_t> piece) {
    if (!streaming_) {
        if (piece.size() > kGatheredDataLimit - gathered_.size()) {
            overflow_ = true;
        } else if (!overflow_) {
            gathered_.insert(gathered_.end(), piece.begin(), piece.end());
        }
        return;
    }
    // The object comes to the camera as it arrives; after a failure the rest is dropped.
    if (upload_->failure != ptp_rc::kOk || piece.empty()) {
        return;
    }
    if (piece.size() > upload_->size - upload_->written) {
        upload_->failure = ptp_rc::kInvalidParameter;  // more than SendObjectInfo announced
    } else {
        const std::lock_guard lock(mutex_);
        upload_->failure = session_ ? session_->WriteObject(piece) : ptp_rc::kSessionNotOpen;
        upload_->written += piece.size();
    }
    if (upload_->failure != ptp_rc::kOk) {
        const std::lock_guard lock(mutex_);
        if (session_) {
            session_->AbandonObject();
        }
    }
}

PtpipAnswer PtpipResponder::Execute(const ptpip::OperationRequest& request, bool complete) {
    data_.clear();
    room_->Trim();
    PtpipAnswer answer;
    if (!complete) {
        answer = Answer(ptp_rc::kIncompleteTransfer);
        if (request.code == ptp_op::kSendObject && upload_) {
            const std::lock_guard lock(mutex_);
            if (session_) {
                session_->AbandonObject();
            }
            upload_.reset();
        }
    } else if (overflow_) {
        answer = Answer(ptp_rc::kGeneralError);
    } else {
        answer = Dispatch(request);
    }
    gathered_ = {};
    overflow_ = false;
    streaming_ = false;
    return answer;
}

PtpipAnswer PtpipResponder::Data(std::vector<uint8_t> bytes) {
    data_ = std::move(bytes);
    PtpipAnswer answer;
    answer.data = data_;
    return answer;
}

PtpipAnswer PtpipResponder::Dispatch(const ptpip::OperationRequest& request) {
    const auto& p = request.parameters;
    switch (request.code) {
        case ptp_op::kGetDeviceInfo:
            return DeviceInfoAnswer();
        case ptp_op::kOpenSession:
            return Open(p[0]);
        case ptp_op::kSendObject:
            return Upload();
        default:
            break;
    }
    const std::lock_guard lock(mutex_);
    if (!session_) {
        return Answer(ptp_rc::kSessionNotOpen);
    }
    switch (request.code) {
        case ptp_op::kCloseSession:
            watch_.reset();
            session_.reset();
            sessionId_ = 0;
            upload_.reset();
            return {};
        case kOpGetPartialObject:
            return PartialRead(request);
        case ptp_op::kSendObjectInfo:
            upload_.reset();
            break;
        default:
            break;
    }
    PtpRequest standard;
    standard.code = request.code;
    standard.transactionId = request.transactionId;
    standard.parameters = p;
    standard.numParameters = request.numParameters;
    standard.data = gathered_;
    std::optional<StandardAnswer> outcome =
        AnswerStandard(*session_, kIsoDatasets, standard, *room_);
    if (!outcome) {
        return Answer(ptp_rc::kOperationNotSupported);
    }
    if (outcome->announced) {
        upload_ = Announced{*outcome->announced, 0, ptp_rc::kOk};
    }
    PtpipAnswer answer = outcome->data ? Data(std::move(*outcome->data)) : Answer(outcome->code);
    answer.parameters = outcome->parameters;
    answer.numParameters = outcome->numParameters;
    if (outcome->inRoom) {
        answer.data = room_->First(*outcome->inRoom);
    }
    return answer;
}

PtpipAnswer PtpipResponder::Open(uint32_t sessionId) {
    const std::lock_guard lock(mutex_);
    if (session_) {
        PtpipAnswer answer = Answer(ptp_rc::kSessionAlreadyOpen);
        answer.parameters[0] = sessionId_;
        answer.numParameters = 1;
        return answer;
    }
    if (sessionId == 0) {
        return Answer(ptp_rc::kInvalidParameter);
    }
    // The watch knows what the camera holds before the initiator learns that the session is
    // open: nothing it does next is announced as the camera's own.
    session_ = camera_.OpenSession(*events_);
    watch_ = camera_.WatchEvents(*events_);
    sessionId_ = sessionId;
    return {};
}

// The camera's device information with the operations of this face that the camera serves.
PtpipAnswer PtpipResponder::DeviceInfoAnswer() {
    DeviceInfo info;
    uint16_t code = ptp_rc::kOk;
    {
        const std::lock_guard lock(mutex_);
        if (session_) {
            code = session_->GetDeviceInfo(info);
        } else {
            // Outside a session too, as PTP allows: asked of a session of its own.
            code = camera_.OpenSession(*events_)->GetDeviceInfo(info);
        }
    }
    if (code != ptp_rc::kOk) {
        return Answer(code);
    }
    std::vector<uint16_t> operations;
    for (const auto& served : kServed) {
        if (std::find(info.operations.begin(), info.operations.end(), served.camera) !=
            info.operations.end()) {
            operations.push_back(served.face);
        }
    }
    info.operations = std::move(operations);
    return Data(PtpDeviceInfo(info));
}

// GetPartialObject: the handle, the offset, the most bytes; it answers how many it sent, and
// leaves nothing open (each part is a read of its own).
PtpipAnswer PtpipResponder::PartialRead(const ptpip::OperationRequest& request) {
    size_t count = 0;
    const uint16_t code = session_->ReadObjectPart(request.parameters[0], request.parameters[1],
                                                   request.parameters[2], *room_, count);
    session_->EndRead();
    if (code != ptp_rc::kOk) {
        return Answer(code);
    }
    PtpipAnswer answer;
    answer.data = room_->First(count);
    answer.parameters[0] = static_cast<uint32_t>(count);
    answer.numParameters = 1;
    return answer;
}

// The object that SendObjectInfo announced has come piece by piece; it is made once it has come
// whole.
PtpipAnswer PtpipResponder::Upload() {
    if (!upload_) {
        return Answer(ptp_rc::kNoValidObjectInfo);
    }
    const Announced upload = *upload_;
    upload_.reset();
    const std::lock_guard lock(mutex_);
    if (!session_) {
        return Answer(ptp_rc::kSessionNotOpen);
    }
    if (!streaming_ || upload.failure != ptp_rc::kOk || upload.written != upload.size) {
        session_->AbandonObject();
        return Answer(!streaming_ || upload.failure == ptp_rc::kOk ? ptp_rc::kIncompleteTransfer
                                                                   : upload.failure);
    }
    return Answer(session_->FinishObject());
}

std::vector<PtpipEvent> PtpipResponder::TakeEvents() {
    {
        const std::lock_guard lock(mutex_);
        if (watch_) {
            watch_->Poll();
        }
    }
    return events_->Take();
}

}  // namespace zv::server
