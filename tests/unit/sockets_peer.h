// The far end of a socket channel in tests: a loopback listener, and helpers that drive its
// accepted connections byte by byte, plus a stream that records what it is given.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/socket.h"
#include "transport/wire.h"
#include "zivodizu/abi.h"
#include "zivodizu/stream_table.h"

namespace zv::test {

using Bytes = std::vector<uint8_t>;

// How long a peer waits for the channel before the test fails.
inline constexpr uint32_t kPeerWaitMs = 10000;

// The socket library, started for one test (Win32 needs it; POSIX starts nothing).
class SocketLibraryScope {
  public:
    SocketLibraryScope() {
        uint16_t version = 0;
        started_ =
            platform::StartSocketLibrary(platform::kSocketVersion20, &version) == platform::kOk;
        EXPECT_TRUE(started_);
    }
    ~SocketLibraryScope() {
        if (started_) {
            platform::StopSocketLibrary();
        }
    }
    SocketLibraryScope(const SocketLibraryScope&) = delete;
    SocketLibraryScope& operator=(const SocketLibraryScope&) = delete;

  private:
    bool started_ = false;
};

// A listener on a free port of the given address (loopback unless told otherwise).
class TestPeer {
  public:
    explicit TestPeer(platform::Ipv4Endpoint on = platform::Ipv4Endpoint{{127, 0, 0, 1}, 0}) {
        platform::SocketHandle handle = nullptr;
        EXPECT_EQ(platform::CreateStreamSocket(&handle), platform::kOk);
        listener_.Reset(handle);
        EXPECT_EQ(platform::ListenSocket(listener_.Get(), on), platform::kOk);
        platform::Ipv4Endpoint bound;
        EXPECT_EQ(platform::GetLocalEndpoint(listener_.Get(), &bound), platform::kOk);
        port_ = bound.port;
    }

    [[nodiscard]] uint16_t port() const { return port_; }

    // True when a connection waits (or arrives within ms).
    [[nodiscard]] bool HasPendingConnection(uint32_t ms) {
        platform::NetworkEvents events;
        return platform::WaitSocketEvents(listener_.Get(), platform::kSocketAccept, ms, &events) ==
                   platform::kOk &&
               (events.reported & platform::kSocketAccept) != 0;
    }

    // The next connection; an empty socket when none comes in time. from: its address.
    [[nodiscard]] platform::Socket Accept(platform::Ipv4Endpoint* from = nullptr) {
        if (!HasPendingConnection(kPeerWaitMs)) {
            ADD_FAILURE() << "no connection came";
            return {};
        }
        platform::SocketHandle handle = nullptr;
        EXPECT_EQ(platform::AcceptSocket(listener_.Get(), &handle, from), platform::kOk);
        return platform::Socket(handle);
    }

    // Stops listening: a connect to the port is refused from now on.
    void Stop() { listener_.Reset(); }

  private:
    platform::Socket listener_;
    uint16_t port_ = 0;
};

// Sends all of data, waiting for room as needed. False on failure.
inline bool SendAll(platform::SocketHandle socket, const uint8_t* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        uint32_t sent = 0;
        const auto result =
            platform::SendSocket(socket, data + done, static_cast<uint32_t>(size - done), &sent);
        if (result == platform::kWsaWouldBlock) {
            platform::NetworkEvents events;
            if (platform::WaitSocketEvents(socket, platform::kSocketWrite | platform::kSocketClose,
                                           kPeerWaitMs, &events) != platform::kOk) {
                return false;
            }
            continue;
        }
        if (result != platform::kOk) {
            return false;
        }
        done += sent;
    }
    return true;
}

inline bool SendAll(platform::SocketHandle socket, const Bytes& data) {
    return SendAll(socket, data.data(), data.size());
}

// Receives up to n bytes, fewer when the connection ends first (*ended is then set).
inline Bytes ReceiveUpTo(platform::SocketHandle socket, size_t n, bool* ended = nullptr) {
    Bytes data;
    while (data.size() < n) {
        uint8_t buffer[65536];
        const size_t wanted = n - data.size() < sizeof buffer ? n - data.size() : sizeof buffer;
        uint32_t received = 0;
        const auto result =
            platform::ReceiveSocket(socket, buffer, static_cast<uint32_t>(wanted), &received);
        if (result == platform::kOk && received != 0) {
            data.insert(data.end(), buffer, buffer + received);
            continue;
        }
        if (result == platform::kWsaWouldBlock) {
            platform::NetworkEvents events;
            if (platform::WaitSocketEvents(socket, platform::kSocketRead | platform::kSocketClose,
                                           kPeerWaitMs, &events) == platform::kOk) {
                continue;
            }
        } else if (ended != nullptr) {
            *ended = true;
        }
        break;
    }
    return data;
}

// True when the channel has closed its end of the connection (after whatever it still sent).
inline bool ClosedByChannel(platform::SocketHandle socket) {
    bool ended = false;
    (void)ReceiveUpTo(socket, SIZE_MAX, &ended);
    return ended;
}

// A message of total bytes: its length, then a counting pattern from seed.
inline Bytes Message(uint32_t total, uint8_t seed = 1) {
    Bytes message(total);
    for (uint32_t i = 0; i < total; ++i) {
        message[i] = static_cast<uint8_t>(seed + i);
    }
    if (total >= 4) {
        WireWriter writer(message.data(), message.size());
        writer.U32(total);
    }
    return message;
}

// A stream that records the calls it gets and the bytes written to it.
struct RecordingStream {
    std::vector<std::string> calls;
    Bytes data;
    uint32_t openError = 0;
    uint32_t writeError = 0;

    static uint32_t ZV_CDECL Open(uintptr_t context, uint32_t mode, uint32_t* error) {
        auto& self = *reinterpret_cast<RecordingStream*>(context);
        self.calls.push_back("open " + std::to_string(mode));
        *error = self.openError;
        return 0;
    }
    static uint32_t ZV_CDECL Close(uintptr_t context, uint32_t* error) {
        reinterpret_cast<RecordingStream*>(context)->calls.emplace_back("close");
        *error = 0;
        return 0;
    }
    static uint32_t ZV_CDECL Write(uintptr_t context, const void* buffer, uint32_t* length,
                                   uint32_t* error) {
        auto& self = *reinterpret_cast<RecordingStream*>(context);
        if (self.calls.empty() || self.calls.back() != "write") {
            self.calls.emplace_back("write");
        }
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        self.data.insert(self.data.end(), bytes, bytes + *length);
        *error = self.writeError;
        return 0;
    }

    [[nodiscard]] StreamTable Table() {
        StreamTable table{};
        table.context = reinterpret_cast<uintptr_t>(this);
        table.open = Open;
        table.close = Close;
        table.write = Write;
        return table;
    }
};

}  // namespace zv::test
