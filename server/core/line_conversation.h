// One line of a client, as this server sees it: a handshake first, then the messages of the
// line's role. The front end hands over each whole message it receives and sends what comes back
// through a ReplySink; the conversation checks every message and answers malformed ones instead
// of acting on them.
#pragma once

#include <cstdint>
#include <span>

#include "core/server_core.h"

namespace zv::server {

enum class LineRole {
    kCommand,  // requests in, responses out
    kEvent,    // acknowledgements in, events out
};

// Where a conversation's answers go: the client's end of the line.
class ReplySink {
  public:
    // False when the answer could not be delivered.
    [[nodiscard]] virtual bool Send(std::span<const uint8_t> message) = 0;

  protected:
    ~ReplySink() = default;
};

class LineConversation {
  public:
    // commandLineId: the id that the client's handshake must carry (a command line's own id), or
    // 0 when any id is accepted (an event line whose command line is not known).
    LineConversation(const ServerCore& core, LineRole role, uint32_t commandLineId)
        : core_(core), role_(role), commandLineId_(commandLineId) {}

    enum class Outcome {
        kContinue,
        kClose,  // the line is finished: refused, or its client can no longer be reached
    };
    [[nodiscard]] Outcome OnMessage(std::span<const uint8_t> message, ReplySink& reply);

    // True once the client's handshake was accepted.
    [[nodiscard]] bool Connected() const { return connected_; }

  private:
    [[nodiscard]] Outcome OnHandshake(std::span<const uint8_t> message, ReplySink& reply);
    [[nodiscard]] Outcome OnCommand(std::span<const uint8_t> message, ReplySink& reply);

    const ServerCore& core_;
    LineRole role_;
    uint32_t commandLineId_;
    bool connected_ = false;
};

}  // namespace zv::server
