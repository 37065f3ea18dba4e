#include "core/server_core.h"

namespace zv::server {
namespace {

ResponseMessage AnswerTo(const RequestMessage& request) {
    ResponseMessage response;
    response.operationCode = request.operationCode;
    response.responseCode = kPtpOk;
    response.sessionId = request.sessionId;
    response.transactionId = request.transactionId;
    return response;
}

}  // namespace

uint32_t ServerCore::HandshakeStatus(const HandshakeMessage& handshake) const {
    if (settings_.handshakeStatus != kHandshakeAccepted) {
        return settings_.handshakeStatus;
    }
    return handshake.version < kProtocolVersion ? kHandshakeRefused : kHandshakeAccepted;
}

ResponseMessage ServerCore::Execute(const RequestMessage& request) const {
    if (request.numParameters > request.parameters.size()) {
        return FailureResponse(request.operationCode, kPtpInvalidParameter);
    }
    switch (request.operationCode) {
        case kOpEnumerateSources: {
            // Parameter1 is the number of source records that follow as data; none yet.
            ResponseMessage response = AnswerTo(request);
            response.parameters[0] = 0;
            return response;
        }
        default: {
            ResponseMessage response = AnswerTo(request);
            response.result = kPtpOperationNotSupported;
            response.responseCode = kPtpOperationNotSupported;
            return response;
        }
    }
}

ResponseMessage FailureResponse(uint16_t operationCode, uint16_t code) {
    ResponseMessage response;
    response.operationCode = operationCode;
    response.result = code;
    response.responseCode = code;
    return response;
}

}  // namespace zv::server
