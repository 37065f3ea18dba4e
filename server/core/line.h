// What every line of a client has, whatever carries it: where its answers go and how a message
// leaves it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace zv::server {

class PieceSource;

enum class LineRole {
    kCommand,  // requests in, responses out
    kEvent,    // acknowledgements in, events out
};

enum class LineOutcome {
    kContinue,
    kClose,  // the line is finished: refused, ended, or its client can no longer be reached
};

// Where a conversation's answers go: the client's end of the line.
class ReplySink {
  public:
    // False when the answer could not be delivered.
    [[nodiscard]] virtual bool Send(std::span<const uint8_t> message) = 0;
    // Room for the next answer, of size bytes, built in place where the line sends it from, so
    // that its bytes are not copied again; empty when the line lends none of that size (the
    // answer is then built elsewhere and given to Send). Valid until the next call.
    [[nodiscard]] virtual std::span<uint8_t> Room(size_t size) {
        static_cast<void>(size);
        return {};
    }
    // Sends the first size bytes of the last room as one answer; false when it could not be
    // delivered.
    [[nodiscard]] virtual bool SendRoom(size_t size) {
        static_cast<void>(size);
        return false;
    }
    // Whether the line sends an answer whose data a source gives by SendInPieces (rather than
    // from a room of the answer's size).
    [[nodiscard]] virtual bool SendsInPieces() const { return false; }
    // Sends one answer: head, then size bytes that source gives, in pieces as the line sees fit
    // (from its own room, or straight from the file that source reads). False when it could not
    // be delivered or source failed; a line that has sent part of an answer sends nothing more
    // (every later send fails).
    [[nodiscard]] virtual bool SendInPieces(std::span<const uint8_t> head, size_t size,
                                            PieceSource& source) {
        static_cast<void>(head);
        static_cast<void>(size);
        static_cast<void>(source);
        return false;
    }

  protected:
    ~ReplySink() = default;
};

// The ids of a session's two lines, as OpenSession answers them (mailslot line ids; TCP ports in
// network mode).
struct LinePair {
    uint32_t command = 0;
    uint32_t event = 0;
};

class Session;

// Makes the lines of new sessions; each front end implements it for its transport.
class LineFactory {
  public:
    using SessionMaker = std::function<std::shared_ptr<Session>(const LinePair& ids)>;

    // Creates a command line and an event line with fresh ids, so that a client can attach to
    // them as soon as this returns; makeSession(ids) gives the session they serve, and both are
    // served from then on. False when the lines could not be made (nothing is left behind).
    [[nodiscard]] virtual bool OpenSessionLines(const SessionMaker& makeSession, LinePair& ids) = 0;
    // Two ids that no line has and that no line will be given while this server runs.
    [[nodiscard]] virtual LinePair UnusedLineIds() = 0;

  protected:
    ~LineFactory() = default;
};

}  // namespace zv::server
