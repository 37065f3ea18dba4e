// One open session: the camera it is on, its name and lines, and what its command line answers.
// The session's two lines share it (the command line's thread calls Execute, the event line's
// thread asks Closing and takes the camera's events); it lives as long as either line.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "backend/backend.h"
#include "backend/ptp.h"
#include "backend/ptp_operations.h"
#include "core/camera.h"
#include "core/line.h"
#include "exchanges/step_exchange.h"
#include "wire/request_message.h"
#include "wire/response_message.h"

namespace zv::server {

// The events that the camera posts for a session (while it runs the session's requests, and those
// its event watch sees), kept for the session's event line. Each goes out with its parameters as
// its data, u32 each.
class SessionEvents final : public EventSink {
  public:
    void Post(const PtpEvent& event) override;
    // The oldest event not yet taken; false when there is none.
    [[nodiscard]] bool Take(EventScript& event);

  private:
    std::mutex mutex_;
    std::deque<EventScript> events_;
};

// The message that a session's answer is built in when its data is read in place: the response's
// 41 bytes, then the room for its data. It is the line's own room where the line lends one (a
// mailslot's next message), so that the data is read straight to where it is sent from; else a
// buffer of the session's, kept from answer to answer, so that a run of chunks allocates once.
// Nothing of it is cleared before it is overwritten.
class ResponseBuffer final : public DataRoom {
  public:
    // Where the rooms of the answer to come are asked for first (null: none).
    void Use(ReplySink* line) {
        line_ = line;
        expected_.reset();
        sentInPieces_ = false;
    }
    // The answer to come when its data is taken whole: a line that sends a large answer in
    // pieces sends its header first.
    void Expect(const ResponseMessage& response) { expected_ = response; }
    [[nodiscard]] std::span<uint8_t> Reserve(size_t size) override;
    [[nodiscard]] bool Take(size_t size, PieceSource& source) override;
    // Sends the response with dataSize bytes of data, which the last Reserve's area holds (or
    // which the line has sent already, the response being the one expected).
    [[nodiscard]] bool Send(const ResponseMessage& response, size_t dataSize, ReplySink& reply);
    // Lets go of a room much larger than a run of chunks needs (that of a whole large object).
    void Trim();

  private:
    ReplySink* line_ = nullptr;
    std::span<uint8_t> lent_;  // the line's room that the last Reserve gave out, if it did
    std::optional<ResponseMessage> expected_;
    bool sentInPieces_ = false;  // the last Take's answer went out in pieces
    std::unique_ptr<uint8_t[]> bytes_;
    size_t capacity_ = 0;
};

class Session {
  public:
    Session(Camera& camera, std::string name, const LinePair& ids);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    [[nodiscard]] Camera& GetCamera() const { return camera_; }
    [[nodiscard]] const std::string& Name() const { return name_; }
    [[nodiscard]] const LinePair& Ids() const { return ids_; }

    // A message that arrived on the session's command line: logged, then answered through reply.
    // False when the answer could not be delivered.
    [[nodiscard]] bool OnCommandMessage(std::span<const uint8_t> message, ReplySink& reply);

    // True once CloseSession has arrived on the command line: no further events start.
    [[nodiscard]] bool Closing() const { return closing_; }

    // Where the camera posts the session's events, and the oldest one that the event line has not
    // taken.
    [[nodiscard]] EventSink& Events() { return events_; }
    [[nodiscard]] bool TakeEvent(EventScript& event) { return events_.Take(event); }

    // The largest message the session's lines carry (0: no limit): the transfer limits that it
    // announces (0xD02E, 0xD02F) leave room for their message's header within it. Before its
    // lines start.
    void LimitMessages(uint32_t cap) { messageCap_ = cap; }

  private:
    // OnCommandMessage, with the line's rooms in use for the answer.
    [[nodiscard]] bool Answer(std::span<const uint8_t> message, ReplySink& reply);
    // The answer to a well-formed request on the session's command line, step exchanges aside.
    // Its data may have been put in the session's response buffer (placed_ says so).
    [[nodiscard]] ResponseMessage Execute(const RequestMessage& request);
    // Sends the answer that Execute gave, from the response buffer when its data lies there.
    [[nodiscard]] bool SendAnswer(const ResponseMessage& response, ReplySink& reply);
    // A message that arrives while a step exchange runs, most likely the reply to its last step.
    [[nodiscard]] bool OnStepReply(std::span<const uint8_t> message, ReplySink& reply);
    // True with exchange set for a request that a step exchange answers; else response holds
    // the answer.
    [[nodiscard]] bool StartsExchange(const RequestMessage& request,
                                      std::unique_ptr<StepExchange>& exchange,
                                      ResponseMessage& response);
    [[nodiscard]] ResponseMessage PropertyValueOf(const RequestMessage& request) const;
    // The description of a transfer limit (0xD02E, 0xD02F) with the value the session announces.
    [[nodiscard]] ResponseMessage PropertyDescriptionOf(const RequestMessage& request) const;
    [[nodiscard]] ResponseMessage DescriptorBlockOf(const RequestMessage& request) const;
    // The camera's largest incoming transfer (0xD02E), which bounds the stream methods' data.
    [[nodiscard]] uint32_t MaxIncoming() const;
    // A request that the camera answers, through its backend.
    [[nodiscard]] ResponseMessage BackendAnswer(const RequestMessage& request);

    // A transfer limit's value (0xD02E, 0xD02F) as this session announces it: value, or less
    // where the session's lines carry less.
    [[nodiscard]] uint64_t AnnouncedLimit(uint16_t code, uint64_t value) const;

    Camera& camera_;
    uint32_t messageCap_ = 0;
    const std::string name_;
    const LinePair ids_;
    SessionEvents events_;
    // The session on the camera, with its transfers in progress; ended by CloseSession (command
    // line only).
    std::unique_ptr<PtpOperations> operations_;
    std::unique_ptr<StepExchange> exchange_;  // the step exchange running (command line only)
    // Where object data is read to be sent (command line only), and the size of the data that the
    // answer being sent has there.
    ResponseBuffer out_;
    std::optional<size_t> placed_;
    bool opened_ = false;  // the repeated OpenSession has been answered (command line only)
    std::atomic<bool> closing_{false};
};

// The session name that an OpenSession request carries: its data up to the first NUL, which must
// lie within the data. False for a request without one.
[[nodiscard]] bool SessionNameOfRequest(const RequestMessage& request, std::string& name);

}  // namespace zv::server
