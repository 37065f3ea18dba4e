// One line of a client, as this server sees it: a handshake first, then the messages of the
// line's role. The front end hands over each whole message it receives, calls OnIdle between
// messages, and sends what comes back through a ReplySink; the conversation checks every message
// and answers malformed ones instead of acting on them.
//
// A line is either a control line (requests to the core; it may open sessions) or one of a
// session's two lines, whose handshake must carry the session's name and command line id.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "core/event_line.h"
#include "core/line.h"
#include "core/server_core.h"
#include "core/session.h"

namespace zv::server {

class LineConversation {
  public:
    using Outcome = LineOutcome;

    // A line handed out on the main mailslot. commandLineId: the id that the client's handshake
    // must carry (a command line's own id), or 0 when any id is accepted (an event line whose
    // command line is not known). lines makes the lines of the sessions that it opens (null: it
    // opens none).
    LineConversation(ServerCore& core, LineRole role, uint32_t commandLineId, LineFactory* lines)
        : core_(core), role_(role), commandLineId_(commandLineId), lines_(lines) {}
    // One of a session's lines.
    LineConversation(ServerCore& core, LineRole role, std::shared_ptr<Session> session);
    // Whether a handshake's identity belongs on the line.
    using IdentityCheck = std::function<bool(const HandshakeMessage& handshake)>;
    // One of a session's lines whose clients identify themselves in a way of their own (a network
    // client by its address and the port of its command connection): check decides instead of
    // the session's name and command line id.
    LineConversation(ServerCore& core, LineRole role, std::shared_ptr<Session> session,
                     IdentityCheck check);

    [[nodiscard]] Outcome OnMessage(std::span<const uint8_t> message, ReplySink& reply);
    // Between messages: a session's event line sends its events from here.
    [[nodiscard]] Outcome OnIdle(ReplySink& reply);
    // How long the front end may wait for a message before it calls OnIdle again.
    [[nodiscard]] uint32_t PollMs() const;

    // True once the client's handshake was accepted.
    [[nodiscard]] bool Connected() const { return connected_; }

  private:
    [[nodiscard]] Outcome OnHandshake(std::span<const uint8_t> message, ReplySink& reply);
    [[nodiscard]] Outcome OnCommand(std::span<const uint8_t> message, ReplySink& reply);
    [[nodiscard]] bool IdentityAccepted(const HandshakeMessage& handshake) const;

    ServerCore& core_;
    LineRole role_;
    uint32_t commandLineId_;
    LineFactory* lines_ = nullptr;
    std::shared_ptr<Session> session_;
    IdentityCheck check_;                // empty: the session's name and command line id decide
    std::unique_ptr<EventLine> events_;  // a session's event line
    bool connected_ = false;
};

}  // namespace zv::server
