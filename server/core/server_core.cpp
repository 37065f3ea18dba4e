#include "core/server_core.h"

#include <algorithm>

#include "core/session.h"
#include "platform/time.h"
#include "wire/byte_writer.h"
#include "wire/source_record.h"

namespace zv::server {
namespace {

// OpenSession's answer: 13 data bytes, the line ids at 5 and 9.
constexpr size_t kOpenSessionUnused = 5;

}  // namespace

ServerCore::ServerCore(const CoreSettings& settings, std::vector<CameraConfig> cameras)
    : settings_(settings), configs_(std::move(cameras)) {
    for (const CameraConfig& config : configs_) {
        cameras_.push_back(std::make_unique<Camera>(config, files_));
    }
}

uint32_t ServerCore::HandshakeStatus(const HandshakeMessage& handshake) const {
    if (settings_.handshakeStatus != kHandshakeAccepted) {
        return settings_.handshakeStatus;
    }
    return handshake.version < kProtocolVersion ? kHandshakeRefused : kHandshakeAccepted;
}

ResponseMessage ServerCore::Execute(const RequestMessage& request, LineFactory* lines) {
    if (request.numParameters > request.parameters.size()) {
        return FailureResponse(request.operationCode, kPtpInvalidParameter);
    }
    switch (request.operationCode) {
        case kOpEnumerateSources:
            return Enumerate(request);
        case kOpOpenSession:
            return OpenSession(request, lines);
        default:
            return FailureResponse(request.operationCode, kPtpOperationNotSupported);
    }
}

ResponseMessage ServerCore::Enumerate(const RequestMessage& request) const {
    ResponseMessage response = AnswerTo(request);
    response.parameters[0] = static_cast<uint32_t>(cameras_.size());
    ByteWriter records(kSourceRecordSize * cameras_.size());
    for (const auto& camera : cameras_) {
        const CameraConfig& config = camera->Config();
        AppendSourceRecord(records, config.model, config.portKind, config.portParameter,
                           config.port);
    }
    response.data = records.Take();
    return response;
}

ResponseMessage ServerCore::OpenSession(const RequestMessage& request, LineFactory* lines) {
    std::string name;
    if (!SessionNameOfRequest(request, name)) {
        return FailureResponse(request.operationCode, kPtpInvalidParameter);
    }
    const auto found = std::find_if(
        cameras_.begin(), cameras_.end(),
        [&](const std::unique_ptr<Camera>& camera) { return camera->SessionName() == name; });
    if (found == cameras_.end()) {
        return FailureResponse(request.operationCode, kPtpInvalidParameter);
    }
    Camera* camera = found->get();
    const CameraConfig& config = camera->Config();
    if (config.openDelayMs != 0) {
        platform::SleepMs(config.openDelayMs);
    }
    if (config.openResult != 0) {
        return ResultAnswer(request, config.openResult);
    }
    if (lines == nullptr) {
        return FailureResponse(request.operationCode, kPtpOperationNotSupported);
    }
    LinePair ids;
    if (camera->TakeLinesFault()) {
        ids = lines->UnusedLineIds();
    } else if (!lines->OpenSessionLines(
                   [&](const LinePair& made) {
                       return std::make_shared<Session>(*camera, name, made);
                   },
                   ids)) {
        return FailureResponse(request.operationCode, kPtpGeneralError);
    }
    ResponseMessage response = AnswerTo(request);
    ByteWriter data(kOpenSessionUnused + 8);
    data.Zeros(kOpenSessionUnused);
    data.U32(ids.command);
    data.U32(ids.event);
    response.data = data.Take();
    return response;
}

ResponseMessage AnswerTo(const RequestMessage& request) {
    ResponseMessage response;
    response.operationCode = request.operationCode;
    response.responseCode = kPtpOk;
    response.sessionId = request.sessionId;
    response.transactionId = request.transactionId;
    return response;
}

ResponseMessage ResultAnswer(const RequestMessage& request, uint32_t result) {
    ResponseMessage response = AnswerTo(request);
    response.result = result;
    if (result != 0) {
        response.responseCode =
            result >= 0x2000 && result <= 0xFFFF ? static_cast<uint16_t>(result) : kPtpGeneralError;
    }
    return response;
}

ResponseMessage FailureResponse(uint16_t operationCode, uint16_t code) {
    ResponseMessage response;
    response.operationCode = operationCode;
    response.result = code;
    response.responseCode = code;
    return response;
}

}  // namespace zv::server
