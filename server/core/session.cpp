#include "core/session.h"

#include <algorithm>

#include "camera/ptp.h"
#include "core/server_core.h"
#include "platform/time.h"
#include "wire/byte_reader.h"

namespace zv::server {

bool SessionNameOfRequest(const RequestMessage& request, std::string& name) {
    const auto end = std::find(request.data.begin(), request.data.end(), uint8_t{0});
    if (end == request.data.end() || end == request.data.begin()) {
        return false;
    }
    name.assign(request.data.begin(), end);
    return true;
}

void SessionEvents::Post(uint32_t code, std::vector<uint8_t> data) {
    if (code == ptp_event::kObjectAdded && data.size() == 4) {
        camera_.MarkMadeItself(PeekU32(data, 0));
    }
    const std::lock_guard lock(mutex_);
    EventScript event;
    event.code = code;
    event.data = std::move(data);
    events_.push_back(std::move(event));
}

bool SessionEvents::Take(EventScript& event) {
    const std::lock_guard lock(mutex_);
    if (events_.empty()) {
        return false;
    }
    event = std::move(events_.front());
    events_.pop_front();
    return true;
}

Session::Session(Camera& camera, std::string name, const LinePair& ids)
    : camera_(camera),
      name_(std::move(name)),
      ids_(ids),
      events_(camera),
      backend_(std::make_unique<VirtualCameraSession>(camera.Backend(), events_)) {}

ResponseMessage Session::Execute(const RequestMessage& request) {
    const CameraConfig& config = camera_.Config();
    if (config.responseDelayMs != 0) {
        platform::SleepMs(config.responseDelayMs);
    }
    if (request.numParameters > request.parameters.size()) {
        return FailureResponse(request.operationCode, kPtpInvalidParameter);
    }
    if (request.operationCode == kOpOpenSession) {
        std::string name;
        if (!SessionNameOfRequest(request, name) || name != name_) {
            return FailureResponse(request.operationCode, kPtpInvalidParameter);
        }
        if (opened_ || closing_) {
            return FailureResponse(request.operationCode, kPtpSessionAlreadyOpen);
        }
        opened_ = true;
        return ResultAnswer(request, config.sessionOpenResult);
    }
    if (closing_) {
        return FailureResponse(request.operationCode, kPtpSessionNotOpen);
    }
    // A session whose open went wrong halfway is still closed on request.
    if (request.operationCode == kOpCloseSession) {
        closing_ = true;
        backend_.reset();  // a chunked read lets its object go, an unfinished upload is removed
        return ResultAnswer(request, config.closeResult);
    }
    if (!opened_) {
        return FailureResponse(request.operationCode, kPtpSessionNotOpen);
    }
    switch (request.operationCode) {
        case kOpGetDevicePropValue:
            // The transfer limits and flags that the client reads while it opens the session.
            if (request.parameters[0] > 0xFFFF || request.parameters[0] == kPropMaxIncoming ||
                request.parameters[0] == kPropMaxOutgoing ||
                request.parameters[0] == kPropVersionAndFlags) {
                return PropertyValueOf(request);
            }
            return BackendAnswer(request);
        case kOpDescriptorCount: {
            ResponseMessage response = AnswerTo(request);
            response.parameters[0] = config.descriptorCount;
            return response;
        }
        case kOpReadBlock:
            return DescriptorBlockOf(request);
        default:
            return BackendAnswer(request);
    }
}

ResponseMessage Session::BackendAnswer(const RequestMessage& request) {
    PtpRequest ptp;
    ptp.code = request.operationCode;
    ptp.transactionId = request.transactionId;
    ptp.parameters = request.parameters;
    ptp.numParameters = request.numParameters;
    ptp.dataPhase = request.dataPhase;
    ptp.data = request.data;
    const bool makes = request.operationCode == ptp_op::kInitiateCapture ||
                       request.operationCode == ptp_op::kSendObjectInfo ||
                       request.operationCode == ptp_op::kSendObject ||
                       request.operationCode == ptp_op::kSendObjectChunk;
    PtpResponse answer;
    {
        std::unique_lock<std::mutex> storage;
        if (makes) {
            storage = camera_.HoldStorage();
        }
        answer = backend_->Execute(ptp);
        if (request.operationCode == ptp_op::kSendObjectInfo && answer.result == 0) {
            camera_.MarkMadeItself(answer.parameters[2]);  // the new object's handle
        }
    }
    ResponseMessage response = AnswerTo(request);
    response.result = answer.result;
    response.responseCode = answer.responseCode;
    response.parameters = answer.parameters;
    response.data = std::move(answer.data);
    return response;
}

ResponseMessage Session::PropertyValueOf(const RequestMessage& request) const {
    const uint32_t code = request.parameters[0];
    const PropertyValue* property =
        code <= 0xFFFF ? camera_.Property(static_cast<uint16_t>(code)) : nullptr;
    if (property == nullptr) {
        return FailureResponse(request.operationCode, kPtpDevicePropNotSupported);
    }
    ResponseMessage response = AnswerTo(request);
    response.data = property->bytes;
    return response;
}

ResponseMessage Session::DescriptorBlockOf(const RequestMessage& request) const {
    if (request.parameters[0] != kBlockDescriptor) {
        return FailureResponse(request.operationCode, kPtpInvalidParameter);
    }
    // At most the size the client asked for: its buffer holds no more.
    const std::vector<uint8_t>& block = camera_.DescriptorBlock();
    const size_t size = std::min<size_t>(block.size(), request.parameters[1]);
    ResponseMessage response = AnswerTo(request);
    response.data.assign(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(size));
    return response;
}

}  // namespace zv::server
