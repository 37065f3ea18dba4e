#include "core/line_threads.h"

#include <system_error>

namespace zv::server {

bool LineThread::Start(std::function<void()> serve, std::function<void()> wake) {
    wake_ = std::move(wake);
    try {
        thread_ = std::thread([this, serve = std::move(serve)] {
            serve();
            finished_ = true;
        });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void LineThread::Stop() {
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

LineOutcome ServeLinePass(LineConversation& conversation, Arrival arrival,
                          std::span<const uint8_t> message, ReplySink& reply) {
    if (arrival == Arrival::kMessage) {
        if (conversation.OnMessage(message, reply) == LineOutcome::kClose) {
            return LineOutcome::kClose;
        }
    } else if (arrival == Arrival::kEnded) {
        return LineOutcome::kClose;
    }
    return conversation.OnIdle(reply);
}

}  // namespace zv::server
