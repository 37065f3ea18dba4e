/*
 * Answers the requests of control lines: which cameras there are, and a new session on one of
 * them. Execute picks the operation; Enumerate lists cameras through Listed, and OpenSession finds
 * one through Named and has the LineFactory make the lines and the Session behind them. Cameras of
 * named sections are made in the constructor and cameras_ stays as it is from then on, so it is
 * read without a lock. Detected cameras are added later under detectedMutex_ and are not removed,
 * so the raw pointers handed out stay valid as long as the core lives.
 */
#include "core/server_core.h"

#include <algorithm>

#include "core/session.h"
#include "device/device_backend.h"
#include "platform/time.h"
#include "wire/byte_writer.h"
#include "wire/source_record.h"
#include "wire/utf16.h"

namespace zv::server {
namespace {

// OpenSession's answer: 13 data bytes, the line ids at 5 and 9.
constexpr size_t kOpenSessionUnused = 5;

}  // namespace

ServerCore::ServerCore(const CoreSettings& settings, std::vector<CameraConfig> cameras)
    : settings_(settings), configs_(std::move(cameras)) {
    // A detecting section gets a null entry rather than none, so that an index means the same
    // section in cameras_ and configs_; Listed depends on that.
    for (const CameraConfig& config : configs_) {
        cameras_.push_back(DetectsCameras(config) ? nullptr
                                                  : std::make_unique<Camera>(config, files_));
    }
}

uint32_t ServerCore::HandshakeStatus(const HandshakeMessage& handshake) const {
    // A configured status wins before the version is looked at. Otherwise a client of version
    // 0x01000000 gets 6 and one of 0x01000001 gets 0.
    if (settings_.handshakeStatus != kHandshakeAccepted) {
        return settings_.handshakeStatus;
    }
    return handshake.version < kProtocolVersion ? kHandshakeRefused : kHandshakeAccepted;
}

ResponseMessage ServerCore::Execute(const RequestMessage& request, LineFactory* lines) {
    // The count is checked against the array before any operation runs, so that no operation works
    // with more parameters than the array holds.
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

std::vector<Camera*> ServerCore::NamedCameras() const {
    std::vector<Camera*> named;
    for (const auto& camera : cameras_) {
        if (camera) {
            named.push_back(camera.get());
        }
    }
    return named;
}

std::vector<Camera*> ServerCore::Listed() {
    std::vector<Camera*> listed;
    const bool detects = std::any_of(configs_.begin(), configs_.end(), DetectsCameras);
    // Detection runs before the lock is taken, so that a thread in Named does not wait for it, and
    // it is skipped when no section detects.
    const std::vector<DetectedCamera> attached =
        detects ? DetectCameras() : std::vector<DetectedCamera>{};
    const std::lock_guard lock(detectedMutex_);
    for (size_t section = 0; section < configs_.size(); ++section) {
        if (cameras_[section]) {
            listed.push_back(cameras_[section].get());
            continue;
        }
        for (const DetectedCamera& found : attached) {
            CameraConfig config = configs_[section];
            // Cuts the model at its first zero byte or at kModelNameMax, whichever comes first.
            // Without a zero byte find returns npos, so the minimum is kModelNameMax, and substr
            // stops at the end of a shorter name.
            config.model = found.model.substr(0, std::min(found.model.find('\0'), kModelNameMax));
            config.devicePort = found.port;
            if (!Utf8ToUtf16(found.port, config.port) || config.port.empty() ||
                config.port.size() > kPortNameMax) {
                continue;  // a port that no source record can name
            }
            // A detected camera is the same one when section, port and model all agree. Unplugged
            // and attached again, it gets its earlier Camera back; another model on the same port
            // gets a new one.
            const auto same = [&](const auto& made) {
                return made.first == section && made.second->Config().devicePort == found.port &&
                       made.second->Config().model == config.model;
            };
            auto known = std::find_if(detected_.begin(), detected_.end(), same);
            if (known == detected_.end()) {
                // The configuration goes into the deque first and the Camera is made from that
                // stored element, since push_back on a deque leaves references to earlier elements
                // valid. config is moved from here, so the lambda same, which reads it, must not
                // be called after this line.
                detectedConfigs_.push_back(std::move(config));
                detected_.emplace_back(section,
                                       std::make_unique<Camera>(detectedConfigs_.back(), files_));
                known = detected_.end() - 1;
            }
            listed.push_back(known->second.get());
        }
    }
    return listed;
}

// Cameras of named sections are searched first, so one of them wins over a detected camera with
// the same session name. The lock ends with the return, but the pointer stays good because
// detected_ owns the Camera until the core goes.
Camera* ServerCore::Named(const std::string& name) {
    for (const auto& camera : cameras_) {
        if (camera && camera->SessionName() == name) {
            return camera.get();
        }
    }
    const std::lock_guard lock(detectedMutex_);
    for (const auto& [section, camera] : detected_) {
        if (camera->SessionName() == name) {
            return camera.get();
        }
    }
    return nullptr;
}

ResponseMessage ServerCore::Enumerate(const RequestMessage& request) {
    const std::vector<Camera*> cameras = Listed();
    ResponseMessage response = AnswerTo(request);
    response.parameters[0] = static_cast<uint32_t>(cameras.size());
    ByteWriter records(kSourceRecordSize * cameras.size());
    for (const Camera* camera : cameras) {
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
    Camera* camera = Named(name);
    // Detection is repeated only when the name is unknown and some section detects; Listed adds
    // what it finds to detected_, where the second Named call sees it.
    if (camera == nullptr &&
        std::find_if(configs_.begin(), configs_.end(), DetectsCameras) != configs_.end()) {
        // A camera attached since the last enumeration (or before this server started).
        static_cast<void>(Listed());
        camera = Named(name);
    }
    if (camera == nullptr) {
        return FailureResponse(request.operationCode, kPtpInvalidParameter);
    }
    const CameraConfig& config = camera->Config();
    // The delay holds up the calling thread alone: Named and Listed have released their lock by
    // now.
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
    // On this branch no Session is made, yet the client gets a successful answer carrying the ids
    // from UnusedLineIds.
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

// Only the ids and the success code are set; callers add result, parameters and data. Session also
// hands this answer to its ResponseBuffer as the one to expect.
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
    // The result itself is passed on unchanged. For example, 0x2003 gives ResponseCode 0x2003,
    // while 5 or 0x80000005 gives 0x2002; 0 leaves the OK that AnswerTo set.
    if (result != 0) {
        response.responseCode =
            result >= 0x2000 && result <= 0xFFFF ? static_cast<uint16_t>(result) : kPtpGeneralError;
    }
    return response;
}

// Takes just an operation code, so that it also serves messages that could not be parsed; the
// session and transaction ids are not filled in from a request.
ResponseMessage FailureResponse(uint16_t operationCode, uint16_t code) {
    ResponseMessage response;
    response.operationCode = operationCode;
    response.result = code;
    response.responseCode = code;
    return response;
}

}  // namespace zv::server
