#include "tcp/connection.h"

#include <algorithm>
#include <new>

#include "platform/errors.h"
#include "platform/time.h"
#include "wire/wire_types.h"

namespace zv::server {
namespace {

// The smallest message of the protocol: a length and a type byte.
constexpr uint32_t kSmallestMessage = 5;
// The most room a message gets before its bytes arrive: a longer one's room doubles with what has
// arrived, so that a length field alone never makes the server hold much memory, whatever it
// claims.
constexpr size_t kRoomInAdvance = 64u * 1024u;
// The most room a connection keeps between messages: enough for the messages of a transfer in
// chunks of 1 MiB (the cameras' default), without holding on to what a longer one needed.
constexpr size_t kRoomKept = 2u * 1024u * 1024u;

uint32_t LengthOf(const std::vector<uint8_t>& bytes) {
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

uint32_t Remaining(uint32_t start, uint32_t budget) {
    const uint32_t elapsed = platform::TickCount() - start;
    return elapsed >= budget ? 0 : budget - elapsed;
}

}  // namespace

// The message in two reads: its length field, then the rest as the field gives its size. A wait
// comes first only where the socket may well have nothing: before a message (the client sends
// the next one once this one is answered) and after a read that brought less than asked for.
TcpConnection::Status TcpConnection::Receive(std::span<const uint8_t>& message,
                                             uint32_t timeoutMs) {
    message = {};
    const uint32_t start = platform::TickCount();
    bool mayHaveMore = received_ != 0 && readable_;
    for (;;) {
        if (woken_) {
            return Status::kClosed;
        }
        size_t end = 4;
        if (received_ >= 4) {
            const uint32_t expected = LengthOf(buffer_);
            if (expected < kSmallestMessage || expected > kMessageLimit) {
                return Status::kFailed;
            }
            if (received_ == expected) {
                message = std::span<const uint8_t>(buffer_.data(), expected);
                received_ = 0;
                readable_ = false;
                return Status::kMessage;
            }
            end = expected;
        } else if (received_ == 0 && buffer_.size() > kRoomKept) {
            buffer_ = {};  // a long message's room is given back before the next one
        }
        if (!mayHaveMore) {
            const Status waited = WaitReadable(start, timeoutMs);
            if (waited != Status::kMessage) {
                readable_ = false;
                return waited;
            }
        }
        const size_t room = std::min(end, std::max(kRoomInAdvance, 2 * received_));
        if (buffer_.size() < room) {
            buffer_.resize(room);
        }
        const auto wanted = static_cast<uint32_t>(std::min(end, buffer_.size()) - received_);
        uint32_t received = 0;
        const auto error =
            platform::ReceiveSocket(socket_.Get(), buffer_.data() + received_, wanted, &received);
        if (error == platform::kOk) {
            if (received == 0) {
                return Status::kClosed;
            }
            received_ += received;
            // What the socket held is taken when it gave less than asked for.
            mayHaveMore = received == wanted;
            readable_ = mayHaveMore;
            continue;
        }
        if (error != platform::kWsaWouldBlock) {
            return Status::kFailed;
        }
        mayHaveMore = false;
    }
}

TcpConnection::Status TcpConnection::WaitReadable(uint32_t start, uint32_t timeoutMs) {
    // With no time left the wait still looks once, without waiting.
    platform::NetworkEvents events;
    const auto waited =
        platform::WaitSocketEvents(socket_.Get(), platform::kSocketRead | platform::kSocketClose,
                                   Remaining(start, timeoutMs), &events);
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
        events.errors[platform::kSocketCloseBit] != platform::kOk) {
        return Status::kFailed;
    }
    // Data, or an orderly close that the read then meets.
    return Status::kMessage;
}

bool TcpConnection::Send(std::span<const uint8_t> message, uint32_t timeoutMs) {
    if (cutShort_) {
        return false;
    }
    const uint32_t start = platform::TickCount();
    while (!message.empty()) {
        if (woken_) {
            return false;
        }
        uint32_t sent = 0;
        const auto error = platform::SendSocket(
            socket_.Get(), message.data(),
            static_cast<uint32_t>(std::min<size_t>(message.size(), kMessageLimit)), &sent);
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
        const auto waited = platform::WaitSocketEvents(
            socket_.Get(), platform::kSocketWrite | platform::kSocketClose, left, &events);
        if (waited != platform::kOk || (events.reported & platform::kSocketClose) != 0) {
            return false;
        }
    }
    return true;
}

std::span<uint8_t> TcpConnection::Room(size_t size) {
    if (size > kSendRoomKept) {
        return {};
    }
    if (out_.size() < size) {
        try {
            out_.resize(size);
        } catch (const std::bad_alloc&) {
            return {};
        }
    }
    return {out_.data(), size};
}

bool TcpConnection::SendRoom(size_t size, uint32_t timeoutMs) {
    return size <= out_.size() && Send({out_.data(), size}, timeoutMs);
}

bool TcpConnection::SendInPieces(std::span<const uint8_t> head, size_t size, PieceSource& source,
                                 uint32_t timeoutMs) {
    // The message's length field is 32 bits.
    if (cutShort_ || head.size() > UINT32_MAX || size > UINT32_MAX - head.size()) {
        return false;
    }
    intptr_t file = -1;
    uint64_t start = 0;
    bool headSent = false;
    if (size >= kSendFromFileLeast && source.InFile(file, start)) {
        if (!Send(head, timeoutMs)) {
            cutShort_ = true;
            return false;
        }
        bool fromFile = false;
        const bool sent = SendFromFile(file, start, size, timeoutMs, fromFile);
        if (fromFile) {
            cutShort_ = !sent;
            return sent;
        }
        // Not a file that the socket sends from: the data follows the head through the room.
        head = {};
        headSent = true;
    }
    // A message that fits the room goes out in one send.
    const size_t whole = head.size() + size;
    const size_t piece = whole <= kSendRoomKept ? whole : std::min(size, kSendPiece);
    if (Room(piece).size() != piece) {
        cutShort_ = headSent;
        return false;
    }
    if (whole <= kSendRoomKept) {
        std::copy(head.begin(), head.end(), out_.begin());
        const bool sent = source.Fill(0, std::span<uint8_t>(out_).subspan(head.size(), size)) &&
                          Send({out_.data(), whole}, timeoutMs);
        cutShort_ = !sent;
        return sent;
    }
    bool sent = Send(head, timeoutMs);
    for (size_t done = 0; sent && done < size; done += piece) {
        const std::span<uint8_t> area(out_.data(), std::min(piece, size - done));
        sent = source.Fill(done, area) && Send(area, timeoutMs);
    }
    cutShort_ = !sent;
    return sent;
}

bool TcpConnection::SendFromFile(intptr_t file, uint64_t start, size_t size, uint32_t timeoutMs,
                                 bool& fromFile) {
    fromFile = true;
    const uint32_t began = platform::TickCount();
    size_t done = 0;
    while (done < size) {
        if (woken_) {
            return false;
        }
        uint32_t sent = 0;
        const auto error = platform::SendFileOnSocket(
            socket_.Get(), file, start + done,
            static_cast<uint32_t>(std::min<size_t>(size - done, kMessageLimit)), &sent);
        if (error == platform::kOk) {
            if (sent == 0) {
                return false;  // the file ended early
            }
            done += sent;
            continue;
        }
        if (error != platform::kWsaWouldBlock) {
            // When nothing was sent yet, the caller sends the bytes through its room instead.
            fromFile = done != 0;
            return false;
        }
        const uint32_t left = Remaining(began, timeoutMs);
        platform::NetworkEvents events;
        if (left == 0 ||
            platform::WaitSocketEvents(socket_.Get(),
                                       platform::kSocketWrite | platform::kSocketClose, left,
                                       &events) != platform::kOk ||
            (events.reported & platform::kSocketClose) != 0) {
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
