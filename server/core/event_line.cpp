#include "core/event_line.h"

#include "core/server_core.h"
#include "platform/time.h"
#include "wire/byte_reader.h"
#include "wire/byte_writer.h"
#include "wire/event_reply_message.h"
#include "wire/request_message.h"
#include "wire/response_message.h"

namespace zv::server {
namespace {

// How often a registered line looks for due events, and how often one that sends none yet
// looks at all.
constexpr uint32_t kActivePollMs = 10;
constexpr uint32_t kQuietPollMs = 100;

}  // namespace

EventLine::EventLine(std::shared_ptr<Session> session) : session_(std::move(session)) {}

uint32_t EventLine::PollMs() const {
    return registered_ && !gaveUp_ ? kActivePollMs : kQuietPollMs;
}

LineOutcome EventLine::Answer(const ResponseMessage& response, ReplySink& reply) {
    return reply.Send(BuildResponse(response)) ? LineOutcome::kContinue : LineOutcome::kClose;
}

LineOutcome EventLine::OnMessage(std::span<const uint8_t> message, ReplySink& reply) {
    EventReplyMessage acknowledgement;
    if (ParseEventReply(message, acknowledgement) == WireError::kNone) {
        // A reply to anything but the event awaited is stale: taken without effect.
        if (awaitedCode_ && *awaitedCode_ == acknowledgement.code) {
            awaitedCode_.reset();
        }
        return LineOutcome::kContinue;
    }
    RequestMessage request;
    if (ParseRequest(message, request) != WireError::kNone) {
        return Answer(FailureResponse(static_cast<uint16_t>(PeekU32(message, 9)), kPtpGeneralError),
                      reply);
    }
    if (request.operationCode == kOpCloseSession) {
        if (session_->GetCamera().Config().endMarker) {
            static_cast<void>(reply.Send(BuildEndMarker()));
        }
        return LineOutcome::kClose;  // nothing more is sent on this line
    }
    if (request.operationCode != kOpOpenSession) {
        return Answer(FailureResponse(request.operationCode, kPtpOperationNotSupported), reply);
    }
    std::string name;
    if (!SessionNameOfRequest(request, name) || name != session_->Name() ||
        request.parameters[4] != kRegisterEventLine) {
        return Answer(FailureResponse(request.operationCode, kPtpInvalidParameter), reply);
    }
    if (registered_) {
        return Answer(FailureResponse(request.operationCode, kPtpSessionAlreadyOpen), reply);
    }
    const CameraConfig& config = session_->GetCamera().Config();
    // The watch knows the storage's objects before the client learns that the line is
    // registered: a request the client sends next cannot come first.
    if (config.registerResult == 0) {
        registered_ = true;
        registeredAt_ = platform::TickCount();
        watch_ = session_->GetCamera().Backend().WatchEvents(session_->Events());
    }
    return Answer(ResultAnswer(request, config.registerResult), reply);
}

void EventLine::CollectCameraEvents() {
    watch_->Poll();
    // What the camera posted goes out in the order posted.
    EventScript posted;
    while (session_->TakeEvent(posted)) {
        cameraEvents_.push_back(std::move(posted));
    }
}

std::optional<EventScript> EventLine::NextEvent(uint32_t now) {
    const std::vector<EventScript>& scripts = session_->GetCamera().Config().events;
    if (nextScript_ < scripts.size() && now - registeredAt_ >= scripts[nextScript_].afterMs) {
        const EventScript& script = scripts[nextScript_];
        if (++scriptRepeats_ >= script.repeat) {
            ++nextScript_;
            scriptRepeats_ = 0;
        }
        return script;
    }
    if (!cameraEvents_.empty()) {
        EventScript event = std::move(cameraEvents_.front());
        cameraEvents_.pop_front();
        return event;
    }
    return std::nullopt;
}

LineOutcome EventLine::OnIdle(ReplySink& reply) {
    if (!registered_ || gaveUp_ || session_->Closing()) {
        return LineOutcome::kContinue;
    }
    const uint32_t now = platform::TickCount();
    if (awaitedCode_) {
        if (now - sentAt_ >= session_->GetCamera().Config().eventReplyTimeoutMs) {
            gaveUp_ = true;
        }
        return LineOutcome::kContinue;
    }
    CollectCameraEvents();
    const std::optional<EventScript> event = NextEvent(now);
    if (!event) {
        return LineOutcome::kContinue;
    }
    std::vector<uint8_t> message;
    if (!BuildEvent({kTypeServerReply, event->code, event->data}, message)) {
        return LineOutcome::kContinue;  // the configuration caps the data: not reached
    }
    if (event->length) {
        // A lying length: the client is not expected to answer such an event.
        ByteWriter patched;
        patched.Bytes(message);
        patched.PatchU32(0, *event->length);
        message = patched.Take();
    } else {
        awaitedCode_ = event->code;
        sentAt_ = now;
    }
    return reply.Send(message) ? LineOutcome::kContinue : LineOutcome::kClose;
}

}  // namespace zv::server
