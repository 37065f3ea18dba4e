// What the targets that drive one of the server's network front ends share: the server's core
// over a configuration of the target's own, made once per target, and a client connection to the
// front end on loopback.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "core/server_core.h"
#include "platform/errors.h"
#include "platform/socket.h"
#include "server_config.h"
#include "support/loopback.h"

namespace zv::fuzz {

// A server that keeps a closed connection open longer than this has hung.
inline constexpr uint32_t kServerWaitMs = 5000;

// The cameras of the configuration; core is null when the socket library did not start or the
// configuration did not parse.
struct LoopbackServer {
    server::ServerConfig config;
    std::unique_ptr<server::ServerCore> core;

    explicit LoopbackServer(const char* configText) {
        uint16_t version = 0;
        std::string error;
        if (platform::StartSocketLibrary(platform::kSocketVersion20, &version) !=
                zv::platform::kOk ||
            !server::ParseServerConfig(configText, config, error)) {
            return;
        }
        core = std::make_unique<server::ServerCore>(server::CoreSettings{}, config.cameras);
    }
};

// The little-endian u32 at bytes.
[[nodiscard]] inline uint32_t U32At(const uint8_t* bytes) {
    return bytes[0] | (uint32_t{bytes[1]} << 8) | (uint32_t{bytes[2]} << 16) |
           (uint32_t{bytes[3]} << 24);
}

// One client connection to a front end on 127.0.0.1.
class LoopbackClient {
  public:
    [[nodiscard]] bool Connect(uint16_t port) {
        platform::SocketHandle handle = nullptr;
        if (platform::CreateStreamSocket(&handle) != zv::platform::kOk) {
            return false;
        }
        socket_.Reset(handle);
        const auto connected = platform::ConnectSocket(socket_.Get(), {{127, 0, 0, 1}, port});
        if (connected == zv::platform::kOk) {
            return true;
        }
        platform::NetworkEvents events;
        return connected == platform::kWsaWouldBlock &&
               platform::WaitSocketEvents(socket_.Get(), platform::kSocketConnect, kServerWaitMs,
                                          &events) == zv::platform::kOk &&
               events.errors[platform::kSocketConnectBit] == zv::platform::kOk;
    }

    // False once the server has ended the connection, or stopped reading.
    [[nodiscard]] bool Send(std::span<const uint8_t> bytes) {
        return SendAll(socket_.Get(), bytes, kServerWaitMs);
    }

    void ShutdownSending() {
        static_cast<void>(
            platform::ShutdownSocket(socket_.Get(), platform::ShutdownDirection::kSend));
    }

  protected:
    platform::Socket socket_;
};

}  // namespace zv::fuzz
