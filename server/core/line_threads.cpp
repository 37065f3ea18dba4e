/*
 * Gives the lines of a front end their threads, time limits and slots, and runs one pass of a
 * line's loop. Stopping a thread raises its flag and then wakes its wait; joining does both before
 * it blocks.
 */
#include "core/line_threads.h"

#include <new>
#include <system_error>

#include "core/server_log.h"
#include "platform/time.h"

namespace zv::server {

bool LineThread::Start(std::function<void()> serve, std::function<void()> wake) {
    wake_ = std::move(wake);
    try {
        thread_ = std::thread([this, serve = std::move(serve)] {
            serve();
            // Set after serve has returned, so whoever sees it and joins has next to nothing left
            // to wait for.
            finished_ = true;
        });
    } catch (const std::system_error&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void LineThread::Stop() {
    // Raised before the wake, so that a wait that returns finds it set.
    stop_ = true;
    if (wake_) {
        wake_();
    }
}

void LineThread::Join() {
    if (thread_.joinable()) {
        Stop();
        thread_.join();
    }
}

LineTimer::LineTimer(uint32_t handshakeWaitMs, uint32_t idleMs)
    : handshakeWaitMs_(handshakeWaitMs),
      idleMs_(idleMs),
      opened_(platform::TickCount()),
      lastMessage_(opened_) {}

void LineTimer::Answered() {
    lastMessage_ = platform::TickCount();
}

bool LineTimer::Expired(bool connected) const {
    const uint32_t now = platform::TickCount();
    if (!connected) {
        // Unsigned subtraction survives the tick count's wrap: opened at 0xFFFFFFF0, now 0x10,
        // gives 32 ms.
        return now - opened_ >= handshakeWaitMs_;
    }
    return idleMs_ != 0 && now - lastMessage_ >= idleMs_;
}

LineSlots::Slot LineSlots::Take() {
    const std::lock_guard lock(mutex_);
    if (taken_ < most_) {
        ++taken_;
        return Slot(this);
    }
    // Logged once per full spell; giving a slot back arms the message again.
    if (!refusing_) {
        refusing_ = true;
        LogLine("serving " + std::to_string(most_) + " " + what_ +
                " already, the most it is configured for: refusing more");
    }
    return Slot();
}

void LineSlots::Give() {
    const std::lock_guard lock(mutex_);
    --taken_;
    refusing_ = false;
}

void LineSlots::Slot::Reset() {
    if (owner_ != nullptr) {
        // The owner is cleared first, so a slot is given back once however often it is reset.
        std::exchange(owner_, nullptr)->Give();
    }
}

LineOutcome ServeLinePass(LineConversation& conversation, Arrival arrival,
                          std::span<const uint8_t> message, ReplySink& reply) {
    if (arrival == Arrival::kMessage) {
        if (conversation.OnMessage(message, reply) == LineOutcome::kClose) {
            return LineOutcome::kClose;
        }
    } else if (arrival == Arrival::kEnded) {
        return LineOutcome::kClose;
    }
    // Runs after a message too, so a busy client does not hold up the events due.
    return conversation.OnIdle(reply);
}

}  // namespace zv::server
