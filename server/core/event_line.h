// A session's event line, after its handshake: the registration that the client sends on it,
// the events it sends one at a time (each waiting for the client's reply), and the end marker
// that answers CloseSession. Driven by one thread: OnMessage for each message that arrives,
// OnIdle between them.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>

#include "backend/backend.h"
#include "core/line.h"
#include "core/session.h"
#include "wire/event_message.h"

namespace zv::server {

class EventLine {
  public:
    explicit EventLine(std::shared_ptr<Session> session);

    [[nodiscard]] LineOutcome OnMessage(std::span<const uint8_t> message, ReplySink& reply);
    // Sends the next event that is due, when no reply is awaited.
    [[nodiscard]] LineOutcome OnIdle(ReplySink& reply);
    // How long the line may wait for a message before OnIdle is to run again.
    [[nodiscard]] uint32_t PollMs() const;

  private:
    [[nodiscard]] LineOutcome Answer(const ResponseMessage& response, ReplySink& reply);
    // Queues the events that the camera posted for the session and those its watch saw.
    void CollectCameraEvents();
    // The next event due, if any, taken off its queue.
    [[nodiscard]] std::optional<EventScript> NextEvent(uint32_t now);

    std::shared_ptr<Session> session_;
    bool registered_ = false;
    bool gaveUp_ = false;  // a reply did not come in time: no more events
    uint32_t registeredAt_ = 0;
    size_t nextScript_ = 0;
    uint32_t scriptRepeats_ = 0;  // how often the next scripted event has been sent
    std::deque<EventScript> cameraEvents_;
    std::unique_ptr<EventWatch> watch_;    // from the registration on
    std::optional<uint32_t> awaitedCode_;  // the code of the event sent and not yet answered
    uint32_t sentAt_ = 0;
};

}  // namespace zv::server
