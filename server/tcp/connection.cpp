#include "tcp/connection.h"

#include <algorithm>

#include "platform/errors.h"
#include "platform/time.h"

namespace zv::server {
namespace {

// The smallest message of the protocol: a length and a type byte.
constexpr uint32_t kSmallestMessage = 5;
// The most a single read asks for.
constexpr uint32_t kReadChunk = 64 * 1024;

uint32_t LengthOf(const std::vector<uint8_t>& bytes) {
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

uint32_t Remaining(uint32_t start, uint32_t budget) {
    const uint32_t elapsed = platform::TickCount() - start;
    return elapsed >= budget ? 0 : budget - elapsed;
}

}  // namespace

TcpConnection::Status TcpConnection::Receive(std::vector<uint8_t>& message, uint32_t timeoutMs) {
    const uint32_t start = platform::TickCount();
    for (;;) {
        if (woken_) {
            return Status::kClosed;
        }
        const size_t have = pending_.size();
        uint32_t wanted = 4 - static_cast<uint32_t>(std::min<size_t>(have, 4));
        if (have >= 4) {
            const uint32_t expected = LengthOf(pending_);
            if (expected < kSmallestMessage || expected > kTcpMessageLimit) {
                return Status::kFailed;
            }
            if (have >= expected) {
                message.assign(pending_.begin(), pending_.begin() + expected);
                pending_.clear();
                return Status::kMessage;
            }
            wanted = std::min<uint32_t>(expected - static_cast<uint32_t>(have), kReadChunk);
        }
        // The buffer grows with what arrives, never with what a length field claims.
        pending_.resize(have + wanted);
        uint32_t received = 0;
        const uint32_t error =
            platform::ReceiveSocket(socket_.Get(), pending_.data() + have, wanted, &received);
        pending_.resize(have + (error == platform::kOk ? received : 0));
        if (error == platform::kOk) {
            if (received == 0) {
                return Status::kClosed;
            }
            continue;
        }
        if (error != platform::kWsaWouldBlock) {
            return Status::kFailed;
        }
        const uint32_t left = Remaining(start, timeoutMs);
        if (left == 0) {
            return Status::kTimeout;
        }
        platform::NetworkEvents events;
        const uint32_t waited = platform::WaitSocketEvents(
            socket_.Get(), platform::kSocketRead | platform::kSocketClose, left, &events);
        if (waited == platform::kErrorWaitTimeout) {
            return Status::kTimeout;
        }
        if (waited == platform::kErrorOperationAborted) {
            return Status::kClosed;
        }
        if (waited != platform::kOk) {
            return Status::kFailed;
        }
        if ((events.reported & platform::kSocketClose) != 0 &&
            events.errors[platform::kSocketCloseBit] != 0) {
            return Status::kFailed;
        }
    }
}

bool TcpConnection::Send(std::span<const uint8_t> message, uint32_t timeoutMs) {
    const uint32_t start = platform::TickCount();
    while (!message.empty()) {
        if (woken_) {
            return false;
        }
        uint32_t sent = 0;
        const uint32_t error = platform::SendSocket(
            socket_.Get(), message.data(),
            static_cast<uint32_t>(std::min<size_t>(message.size(), kTcpMessageLimit)), &sent);
        if (error == platform::kOk) {
            message = message.subspan(sent);
            continue;
        }
        if (error != platform::kWsaWouldBlock) {
            return false;
        }
        const uint32_t left = Remaining(start, timeoutMs);
        if (left == 0) {
            return false;
        }
        platform::NetworkEvents events;
        const uint32_t waited = platform::WaitSocketEvents(
            socket_.Get(), platform::kSocketWrite | platform::kSocketClose, left, &events);
        if (waited != platform::kOk || (events.reported & platform::kSocketClose) != 0) {
            return false;
        }
    }
    return true;
}

void TcpConnection::Wake() {
    woken_ = true;
    static_cast<void>(platform::WakeSocket(socket_.Get()));
}

void TcpConnection::Shutdown() {
    static_cast<void>(platform::ShutdownSocket(socket_.Get(), platform::ShutdownDirection::kSend));
}

}  // namespace zv::server
