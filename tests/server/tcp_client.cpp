/*
 * Moves length-prefixed messages over one TCP socket and probes loopback ports. Connect replaces
 * the socket the other methods work on, so it comes first. Send, Receive and Ended try the socket
 * at once and turn to Await only when the call would block. Each takes the tick count on entry,
 * and Remaining charges every wait to that one budget, so many small pieces cannot stretch the
 * total waiting.
 */
#include "tcp_client.h"

#include <algorithm>

#include "platform/errors.h"
#include "platform/time.h"

namespace zv::server_test {
namespace {

// Unsigned subtraction keeps the elapsed time right when the tick count wraps. With a budget of
// 5000 and 3000 ms gone, 2000 is left; an overrun gives 0 instead of a huge wrapped value.
uint32_t Remaining(uint32_t start, uint32_t budget) {
    const uint32_t elapsed = platform::TickCount() - start;
    return elapsed >= budget ? 0 : budget - elapsed;
}

}  // namespace

platform::Error TcpClient::Connect(const platform::Ipv4Endpoint& to) {
    Close();
    platform::SocketHandle handle = nullptr;
    auto error = platform::CreateStreamSocket(&handle);
    if (error != platform::kOk) {
        return error;
    }
    socket_.Reset(handle);
    error = platform::ConnectSocket(socket_.Get(), to);
    if (error == platform::kWsaWouldBlock) {
        platform::NetworkEvents events;
        error =
            platform::WaitSocketEvents(socket_.Get(), platform::kSocketConnect, kWaitMs, &events);
        if (error == platform::kOk) {
            // A successful wait only means the connect has finished; whether it was refused stands
            // in the event's own error.
            error = events.errors[platform::kSocketConnectBit];
        }
    }
    return error;
}

uint16_t TcpClient::LocalPort() const {
    platform::Ipv4Endpoint local;
    return platform::GetLocalEndpoint(socket_.Get(), &local) == platform::kOk ? local.port : 0;
}

bool TcpClient::Send(const Bytes& message) {
    size_t done = 0;
    const uint32_t start = platform::TickCount();
    while (done < message.size()) {
        uint32_t sent = 0;
        const auto error =
            platform::SendSocket(socket_.Get(), message.data() + done,
                                 static_cast<uint32_t>(message.size() - done), &sent);
        if (error == platform::kOk) {
            // A send may take only part of the message, so the next one starts after the bytes
            // already taken.
            done += sent;
        } else if (error != platform::kWsaWouldBlock || !Await(platform::kSocketWrite, start)) {
            return false;
        }
    }
    return true;
}

bool TcpClient::Receive(Bytes& message, uint32_t timeoutMs) {
    message.clear();
    const uint32_t start = platform::TickCount();
    // Four bytes are read first, then the length they hold, which counts itself: for 41, another
    // 37 bytes follow. Reading no further leaves a following message in the socket for the next
    // call.
    size_t expected = 4;
    while (message.size() < expected) {
        const size_t have = message.size();
        message.resize(expected);
        uint32_t received = 0;
        const auto error =
            platform::ReceiveSocket(socket_.Get(), message.data() + have,
                                    static_cast<uint32_t>(expected - have), &received);
        // Shrinks the buffer back to the bytes that arrived, since its size is the progress
        // counter.
        message.resize(have + (error == platform::kOk ? received : 0));
        if (error == platform::kOk && received == 0) {
            return false;
        }
        if (error != platform::kOk &&
            (error != platform::kWsaWouldBlock ||
             !Await(platform::kSocketRead | platform::kSocketClose, start, timeoutMs))) {
            return false;
        }
        if (expected == 4 && message.size() == 4) {
            expected = U32At(message, 0);
            // A length below 5 leaves no byte after the length field.
            if (expected < 5) {
                return false;
            }
        }
    }
    return true;
}

bool TcpClient::Ended(uint32_t timeoutMs) {
    const uint32_t start = platform::TickCount();
    for (;;) {
        uint8_t byte = 0;
        uint32_t received = 0;
        const auto error = platform::ReceiveSocket(socket_.Get(), &byte, 1, &received);
        if (error == platform::kOk) {
            // Zero bytes mean an orderly end; a byte that did arrive is consumed and makes the
            // answer false.
            return received == 0;
        }
        if (error != platform::kWsaWouldBlock) {
            return true;  // reset
        }
        if (!Await(platform::kSocketRead | platform::kSocketClose, start, timeoutMs)) {
            return false;
        }
    }
}

bool TcpClient::Await(uint32_t mask, uint32_t start, uint32_t budget) {
    const uint32_t left = Remaining(start, budget);
    platform::NetworkEvents events;
    // A spent budget fails here without another wait.
    return left != 0 &&
           platform::WaitSocketEvents(socket_.Get(), mask, left, &events) == platform::kOk;
}

uint16_t FreePort() {
    platform::SocketHandle handle = nullptr;
    if (platform::CreateStreamSocket(&handle) != platform::kOk) {
        return 0;
    }
    const platform::Socket probe(handle);
    platform::Ipv4Endpoint bound;
    // Port 0 lets the system choose an unused port, which is then read back.
    if (platform::ListenSocket(probe.Get(), {{127, 0, 0, 1}, 0}) != platform::kOk ||
        platform::GetLocalEndpoint(probe.Get(), &bound) != platform::kOk) {
        return 0;
    }
    return bound.port;
}

bool PortClosed(uint16_t port) {
    const uint32_t start = platform::TickCount();
    uint32_t pause = 20;
    for (;;) {
        TcpClient probe;
        if (probe.Connect(port) != platform::kOk) {
            return true;
        }
        probe.Close();
        if (platform::TickCount() - start >= 2 * TcpClient::kWaitMs) {
            return false;
        }
        platform::SleepMs(pause);
        // Pauses run 20, 40, 80 and so on to 640, then stay at 1000 ms.
        pause = std::min<uint32_t>(2 * pause, 1000);
    }
}

}  // namespace zv::server_test
