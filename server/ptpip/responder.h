// One PTP/IP connection's camera: the PTP session that the connection opens on it, the operations
// it answers with the ISO 15740 datasets (built from the backend's object model), and the events
// for the event connection. The command connection's thread runs the operations; the event
// connection's thread takes the events.
//
// Served: GetDeviceInfo (also outside a session), OpenSession, CloseSession, GetStorageIDs,
// GetStorageInfo, GetNumObjects, GetObjectHandles, GetObjectInfo, GetObject, GetThumb,
// GetPartialObject (0x101B), DeleteObject, SendObjectInfo, SendObject, InitiateCapture,
// FormatStore, SetObjectProtection, GetDevicePropDesc, GetDevicePropValue, SetDevicePropValue.
// Anything else answers 0x2005.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "backend/backend.h"
#include "backend/ptp.h"
#include "ptpip/packet.h"

namespace zv::server {

// GetPartialObject: handle, offset, most bytes; the bytes sent in Parameter1.
inline constexpr uint16_t kOpGetPartialObject = 0x101B;

// An event as PTP/IP sends it.
struct PtpipEvent {
    uint16_t code = 0;
    uint32_t transactionId = 0;
    std::vector<uint32_t> parameters;  // at most three
};

// What an operation answers: its data phase (when it has one), then its response.
struct PtpipAnswer {
    uint16_t code = ptp_rc::kOk;
    std::array<uint32_t, 5> parameters{};
    uint32_t numParameters = 0;
    // Views the responder's own memory until its next call; none: no data phase.
    std::optional<std::span<const uint8_t>> data;
};

// The data an initiator sends for an operation goes to the responder as it arrives: SendObject's
// piece by piece to the camera, any other operation's gathered up to kGatheredDataLimit.
inline constexpr size_t kGatheredDataLimit = 1024u * 1024u;

class PtpipResponder {
  public:
    // camera must outlive the responder.
    explicit PtpipResponder(CameraBackend& camera);
    // Ends the session, as CloseSession does.
    ~PtpipResponder();
    // Ends the session: its connections are closing. Every operation then answers 0x2003.
    void EndSession();
    PtpipResponder(const PtpipResponder&) = delete;
    PtpipResponder& operator=(const PtpipResponder&) = delete;

    // An operation whose data phase begins; then each piece of its data as it arrives.
    void BeginData(const ptpip::OperationRequest& request);
    void DataPiece(std::span<const uint8_t> piece);
    // Runs the operation: after its data phase (complete says whether every byte the initiator
    // announced came), or at once when it has none.
    [[nodiscard]] PtpipAnswer Execute(const ptpip::OperationRequest& request, bool complete = true);

    // The events that came since the last call, in order: those the camera posted while it ran
    // this connection's operations, and, while a session is open, those it raised itself (an
    // object that appeared in its storage).
    [[nodiscard]] std::vector<PtpipEvent> TakeEvents();

  private:
    class Events;
    class Room;

    [[nodiscard]] PtpipAnswer Dispatch(const ptpip::OperationRequest& request);
    [[nodiscard]] PtpipAnswer Open(uint32_t sessionId);
    [[nodiscard]] PtpipAnswer DeviceInfoAnswer();
    [[nodiscard]] PtpipAnswer PartialRead(const ptpip::OperationRequest& request);
    [[nodiscard]] PtpipAnswer Upload();
    [[nodiscard]] PtpipAnswer Data(std::vector<uint8_t> bytes);

    CameraBackend& camera_;
    std::unique_ptr<Events> events_;
    std::unique_ptr<Room> room_;
    std::mutex mutex_;  // the session and its watch: both connections' threads
    uint32_t sessionId_ = 0;
    std::unique_ptr<BackendSession> session_;
    std::unique_ptr<EventWatch> watch_;
    // The data phase in progress (command connection only): what has been gathered, and
    // whether more came than is gathered. SendObject's pieces go to the camera instead.
    std::vector<uint8_t> gathered_;
    bool overflow_ = false;
    bool streaming_ = false;
    // The upload that SendObjectInfo announced (command connection only): its size, what has
    // come, and the first failure of its pieces.
    struct Announced {
        uint64_t size = 0;
        uint64_t written = 0;
        uint16_t failure = ptp_rc::kOk;
    };
    std::optional<Announced> upload_;
    std::vector<uint8_t> data_;  // the data of the last answer that is not an object's
};

}  // namespace zv::server
