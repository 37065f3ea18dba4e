/*
 * Takes a line from its handshake to the messages of its role. Until a handshake is accepted,
 * other messages are dropped; after that each one goes to the session's event line, to the session
 * itself on its command line, or to the core on a line without a session. The outcome tells the
 * caller whether to keep the line, and a reply that cannot be delivered ends it.
 */
#include "core/line_conversation.h"

#include "wire/event_reply_message.h"
#include "wire/handshake_message.h"
#include "wire/request_message.h"
#include "wire/response_message.h"
#include "wire/wire_types.h"

namespace zv::server {
namespace {

// Offsets of the request message that a malformed one may still reach.
constexpr size_t kTypeOffset = 4;
constexpr size_t kOperationCodeOffset = 9;
// How often a line without events of its own comes back from waiting.
constexpr uint32_t kPollMs = 100;

uint16_t OperationCodeOf(std::span<const uint8_t> message) {
    // Both bytes of the code must be present: a message under 11 bytes gives 0, so the failure
    // answer then carries operation code 0.
    if (message.size() < kOperationCodeOffset + 2) {
        return 0;
    }
    // Low byte first: 0x02 followed by 0x10 gives 0x1002.
    return static_cast<uint16_t>(message[kOperationCodeOffset] |
                                 (message[kOperationCodeOffset + 1] << 8));
}

}  // namespace

// The session must not be null, as its ids are read here. It is copied into the member because the
// body may still move the parameter into the event line.
LineConversation::LineConversation(ServerCore& core, LineRole role,
                                   std::shared_ptr<Session> session)
    : core_(core), role_(role), commandLineId_(session->Ids().command), session_(session) {
    if (role == LineRole::kEvent) {
        events_ = std::make_unique<EventLine>(std::move(session));
    }
}

LineConversation::LineConversation(ServerCore& core, LineRole role,
                                   std::shared_ptr<Session> session, IdentityCheck check)
    : LineConversation(core, role, std::move(session)) {
    check_ = std::move(check);
}

LineConversation::Outcome LineConversation::OnMessage(std::span<const uint8_t> message,
                                                      ReplySink& reply) {
    // The type byte alone decides, whatever the line's state, so a connected client may send a
    // handshake again and is checked again.
    const bool handshake = message.size() > kTypeOffset && message[kTypeOffset] == kTypeHandshake;
    if (handshake) {
        return OnHandshake(message, reply);
    }
    if (!connected_) {
        return Outcome::kContinue;  // nothing may precede the handshake: dropped unanswered
    }
    if (events_) {
        return events_->OnMessage(message, reply);
    }
    // An event line without a session has no event object. Its acknowledgements need no answer,
    // and whatever else arrives is treated as a command below.
    if (role_ == LineRole::kEvent) {
        EventReplyMessage acknowledgement;
        if (message.size() > kTypeOffset && message[kTypeOffset] == kTypeEventReply &&
            ParseEventReply(message, acknowledgement) == WireError::kNone) {
            return Outcome::kContinue;
        }
    }
    return OnCommand(message, reply);
}

LineConversation::Outcome LineConversation::OnIdle(ReplySink& reply) {
    return connected_ && events_ ? events_->OnIdle(reply) : Outcome::kContinue;
}

uint32_t LineConversation::PollMs() const {
    return connected_ && events_ ? events_->PollMs() : kPollMs;
}

bool LineConversation::IdentityAccepted(const HandshakeMessage& handshake) const {
    // A check given by the front end replaces both comparisons below, not just one of them.
    if (check_) {
        return check_(handshake);
    }
    if (commandLineId_ != 0 && handshake.lineId != commandLineId_) {
        return false;
    }
    return !session_ || handshake.name == session_->Name();
}

LineConversation::Outcome LineConversation::OnHandshake(std::span<const uint8_t> message,
                                                        ReplySink& reply) {
    HandshakeMessage answer;
    answer.version = core_.HandshakeVersion();
    HandshakeMessage handshake;
    // The identity is looked at after parsing has succeeded. A refusal here leaves the answer's
    // name and line id at their defaults.
    if (ParseHandshake(message, handshake) != WireError::kNone || !IdentityAccepted(handshake)) {
        answer.status = kHandshakeMalformed;
    } else {
        answer.name = handshake.name;
        answer.lineId = handshake.lineId;
        answer.status = core_.HandshakeStatus(handshake);
    }
    // The answer is sent even when it refuses, so the client learns the status before the line
    // closes.
    if (!reply.Send(BuildHandshake(answer)) || answer.status != kHandshakeAccepted) {
        return Outcome::kClose;
    }
    connected_ = true;
    return Outcome::kContinue;
}

LineConversation::Outcome LineConversation::OnCommand(std::span<const uint8_t> message,
                                                      ReplySink& reply) {
    // A session's command line: the session logs and answers, step exchanges included.
    if (session_) {
        return session_->OnCommandMessage(message, reply) ? Outcome::kContinue : Outcome::kClose;
    }
    RequestMessage request;
    ResponseMessage response;
    if (ParseRequest(message, request) != WireError::kNone) {
        // The request did not parse, so the code to echo is taken from the raw bytes.
        response = FailureResponse(OperationCodeOf(message), kPtpGeneralError);
    } else {
        response = core_.Execute(request, lines_);
    }
    return reply.Send(BuildResponse(response)) ? Outcome::kContinue : Outcome::kClose;
}

}  // namespace zv::server
