#include "core/session.h"

#include <algorithm>

#include "core/server_core.h"
#include "platform/time.h"

namespace zv::server {

bool SessionNameOfRequest(const RequestMessage& request, std::string& name) {
    const auto end = std::find(request.data.begin(), request.data.end(), uint8_t{0});
    if (end == request.data.end() || end == request.data.begin()) {
        return false;
    }
    name.assign(request.data.begin(), end);
    return true;
}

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
        return ResultAnswer(request, config.closeResult);
    }
    if (!opened_) {
        return FailureResponse(request.operationCode, kPtpSessionNotOpen);
    }
    switch (request.operationCode) {
        case kOpGetDevicePropValue:
            return PropertyValueOf(request);
        case kOpDescriptorCount: {
            ResponseMessage response = AnswerTo(request);
            response.parameters[0] = config.descriptorCount;
            return response;
        }
        case kOpReadBlock:
            return DescriptorBlockOf(request);
        default:
            return FailureResponse(request.operationCode, kPtpOperationNotSupported);
    }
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
