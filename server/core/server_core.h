// What this server answers, whatever carries the messages (mailslots or sockets): the
// handshake policy, the cameras, and the operations of control lines. The front ends own the
// lines and call in here; the core is shared by all their threads.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "camera/file_system.h"
#include "core/camera.h"
#include "core/line.h"
#include "server_config.h"
#include "wire/handshake_message.h"
#include "wire/request_message.h"
#include "wire/response_message.h"

namespace zv::server {

// The client version this server speaks with; clients below it are refused with status 6.
inline constexpr uint32_t kProtocolVersion = 0x01000001u;

// Handshake statuses.
inline constexpr uint32_t kHandshakeAccepted = 0;
inline constexpr uint32_t kHandshakeMalformed = 2;
inline constexpr uint32_t kHandshakeRefused = 6;

// PTP response codes that this server uses as results.
inline constexpr uint16_t kPtpOk = 0x2001;
inline constexpr uint16_t kPtpGeneralError = 0x2002;
inline constexpr uint16_t kPtpSessionNotOpen = 0x2003;
inline constexpr uint16_t kPtpOperationNotSupported = 0x2005;
inline constexpr uint16_t kPtpDevicePropNotSupported = 0x200A;
inline constexpr uint16_t kPtpInvalidParameter = 0x201D;
inline constexpr uint16_t kPtpSessionAlreadyOpen = 0x201E;

// Operations.
inline constexpr uint16_t kOpOpenSession = 0x1002;
inline constexpr uint16_t kOpCloseSession = 0x1003;
inline constexpr uint16_t kOpGetDevicePropDesc = 0x1014;
inline constexpr uint16_t kOpGetDevicePropValue = 0x1015;
inline constexpr uint16_t kOpReadBlock = 0x9D03;
inline constexpr uint16_t kOpDescriptorCount = 0x9D08;
inline constexpr uint16_t kOpEnumerateSources = 0x9D10;

// Parameter1 of 0x9D03 that asks for the descriptor block.
inline constexpr uint32_t kBlockDescriptor = 9;
// Parameter5 of OpenSession that registers an event line.
inline constexpr uint32_t kRegisterEventLine = 1;

// Why a front end stopped serving.
enum class StopReason {
    kIdle,         // no client line was open for the idle time
    kExitAfter,    // the configured lifetime passed
    kRequested,    // the process was asked to stop
    kOtherServer,  // another server already serves this channel
    kFailed,       // the rendezvous or the listening port could not be set up
};

struct CoreSettings {
    uint32_t handshakeVersion = kProtocolVersion;
    uint32_t handshakeStatus = kHandshakeAccepted;
};

class ServerCore {
  public:
    ServerCore(const CoreSettings& settings, std::vector<CameraConfig> cameras);
    ServerCore(const ServerCore&) = delete;
    ServerCore& operator=(const ServerCore&) = delete;

    // The status to answer a well-formed handshake with.
    [[nodiscard]] uint32_t HandshakeStatus(const HandshakeMessage& handshake) const;
    [[nodiscard]] uint32_t HandshakeVersion() const { return settings_.handshakeVersion; }

    // The answer to a well-formed request on a control line. lines makes the lines of the
    // sessions it opens; null where sessions cannot be opened.
    [[nodiscard]] ResponseMessage Execute(const RequestMessage& request, LineFactory* lines);

    // The cameras that the configuration's sections name, in their order, without the sections
    // that stand for the cameras the device backend detects (for front ends that serve cameras
    // without enumeration).
    [[nodiscard]] std::vector<Camera*> NamedCameras() const;

  private:
    [[nodiscard]] ResponseMessage Enumerate(const RequestMessage& request);
    [[nodiscard]] ResponseMessage OpenSession(const RequestMessage& request, LineFactory* lines);
    // The cameras as enumeration lists them now, in the order of the configuration: a section
    // that detects cameras stands for those attached now.
    [[nodiscard]] std::vector<Camera*> Listed();
    // The camera whose session name this is, among those made so far; null when none is.
    [[nodiscard]] Camera* Named(const std::string& name);

    CoreSettings settings_;
    const std::vector<CameraConfig> configs_;
    StdFileSystem files_;                           // every camera's storage folders
    std::vector<std::unique_ptr<Camera>> cameras_;  // one per section; null where it detects
    std::mutex detectedMutex_;
    // The cameras detected so far, each made from its section with the detected model and port;
    // kept for the server's life, so that their handles stay.
    std::deque<CameraConfig> detectedConfigs_;
    std::vector<std::pair<size_t, std::unique_ptr<Camera>>> detected_;  // section, camera
};

// A successful answer to request: the operation, ResponseCode OK, the request's ids.
[[nodiscard]] ResponseMessage AnswerTo(const RequestMessage& request);
// An answer with this result (0 for success); the ResponseCode is the result where it is a PTP
// response code, else General Error.
[[nodiscard]] ResponseMessage ResultAnswer(const RequestMessage& request, uint32_t result);
// A response that carries a failure: the code is both the result and the ResponseCode.
[[nodiscard]] ResponseMessage FailureResponse(uint16_t operationCode, uint16_t code);

}  // namespace zv::server
