// Real loopback connections for the targets that drive code which reads a socket: a listener on a
// free port of 127.0.0.1, a bounded wait for a network event, and a send of a whole buffer.
#pragma once

#include <cstdint>
#include <span>

#include "platform/errors.h"
#include "platform/socket.h"

namespace zv::fuzz {

// How long a target waits for its own loopback peer before it gives the input up.
inline constexpr uint32_t kLoopbackWaitMs = 2000;

// A listener on a free loopback port; it starts the socket library first. Made once per target.
struct LoopbackListener {
    platform::Socket socket;
    platform::Ipv4Endpoint endpoint{{127, 0, 0, 1}, 0};
    bool ready = false;

    LoopbackListener() {
        uint16_t version = 0;
        platform::SocketHandle handle = nullptr;
        if (platform::StartSocketLibrary(platform::kSocketVersion20, &version) !=
                zv::platform::kOk ||
            platform::CreateStreamSocket(&handle) != zv::platform::kOk) {
            return;
        }
        socket.Reset(handle);
        ready = platform::ListenSocket(socket.Get(), endpoint) == zv::platform::kOk &&
                platform::GetLocalEndpoint(socket.Get(), &endpoint) == zv::platform::kOk;
    }
};

// Waits at most timeoutMs for one of the events of mask on socket.
[[nodiscard]] inline bool WaitForSocket(platform::SocketHandle socket, uint32_t mask,
                                        uint32_t timeoutMs = kLoopbackWaitMs) {
    platform::NetworkEvents events;
    return platform::WaitSocketEvents(socket, mask, timeoutMs, &events) == zv::platform::kOk &&
           (events.reported & mask) != 0;
}

// Sends all of bytes; false when the other end stopped taking them.
[[nodiscard]] inline bool SendAll(platform::SocketHandle socket, std::span<const uint8_t> bytes,
                                  uint32_t timeoutMs = kLoopbackWaitMs) {
    while (!bytes.empty()) {
        uint32_t sent = 0;
        const auto result =
            platform::SendSocket(socket, bytes.data(), static_cast<uint32_t>(bytes.size()), &sent);
        if (result == platform::kWsaWouldBlock) {
            if (!WaitForSocket(socket, platform::kSocketWrite, timeoutMs)) {
                return false;
            }
            continue;
        }
        if (result != zv::platform::kOk) {
            return false;
        }
        bytes = bytes.subspan(sent);
    }
    return true;
}

}  // namespace zv::fuzz
