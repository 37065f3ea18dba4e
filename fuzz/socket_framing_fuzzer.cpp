// The socket channel's framing: bytes from the peer of a real loopback connection (sent whole,
// then the peer closes), read one message after another with the channel's receive into a buffer
// or into a memory stream, until a receive fails.
//
// Input: option byte (bit 0: into a stream), u16 the buffer's capacity, then the bytes the peer
// sends, as they stand.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/errors.h"
#include "platform/socket.h"
#include "streams/memory_stream.h"
#include "support/fuzz_input.h"
#include "support/loopback.h"
#include "transport/socket_channel.h"
#include "zivodizu/codes.h"

namespace {

using namespace zv;

// Gives the target the channel's receives on a socket of its own.
class Framing final : public CSocketChannel {
  public:
    Result Receive(platform::SocketHandle socket, void* buffer, uint32_t* size) {
        return ReceiveOnSocket(socket, scratch_, buffer, size, kWaitMs);
    }
    Result ReceiveToStream(platform::SocketHandle socket, StreamTable* sink) {
        return ReceiveOnSocketToStream(socket, scratch_, sink, kWaitMs);
    }

  private:
    // The peer has sent everything and closed before the first receive; this only bounds a
    // receive that would wait for more.
    static constexpr uint32_t kWaitMs = 2000;
    std::unique_ptr<uint8_t[]> scratch_;
};

// A connection to the listener: the client's end and the peer's.
bool Connect(fuzz::LoopbackListener& listener, platform::Socket& client, platform::Socket& peer) {
    platform::SocketHandle handle = nullptr;
    if (platform::CreateStreamSocket(&handle) != zv::platform::kOk) {
        return false;
    }
    client.Reset(handle);
    const auto connected = platform::ConnectSocket(client.Get(), listener.endpoint);
    if (connected != zv::platform::kOk && connected != platform::kWsaWouldBlock) {
        return false;
    }
    if (!fuzz::WaitForSocket(listener.socket.Get(), platform::kSocketAccept) ||
        platform::AcceptSocket(listener.socket.Get(), &handle, nullptr) != zv::platform::kOk) {
        return false;
    }
    peer.Reset(handle);
    return fuzz::WaitForSocket(client.Get(), platform::kSocketConnect | platform::kSocketWrite);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::LoopbackListener listener;
    if (!listener.ready) {
        return 0;
    }
    fuzz::FuzzInput input(data, size);
    const bool toStream = (input.Byte() & 1u) != 0;
    const uint32_t capacity = input.Byte() | (uint32_t{input.Byte()} << 8);
    const auto bytes = input.Remaining();

    platform::Socket client;
    platform::Socket peer;
    if (!Connect(listener, client, peer) || !fuzz::SendAll(peer.Get(), bytes) ||
        platform::ShutdownSocket(peer.Get(), platform::ShutdownDirection::kSend) !=
            zv::platform::kOk) {
        return 0;
    }
    Framing framing;
    if (toStream) {
        StreamTable stream{};
        if (CreateLibraryMemoryStream(&stream) != zv::VX_OK) {
            return 0;
        }
        while (framing.ReceiveToStream(client.Get(), &stream) == zv::VX_OK) {
            uint32_t length = 0;
            const uint8_t* message = nullptr;
            if (QueryMemoryStream(&stream, &length, nullptr) == zv::VX_OK &&
                QueryMemoryStream(&stream, nullptr, &message) == zv::VX_OK && message != nullptr) {
                (void)fuzz::Touch(message, length);
            }
        }
        DestroyMemoryStream(&stream);
        return 0;
    }
    std::vector<uint8_t> buffer(capacity + 1);
    for (;;) {
        uint32_t received = capacity;
        const auto result = framing.Receive(client.Get(), buffer.data(), &received);
        if (result != zv::VX_OK) {
            // 130: a whole message, then the peer closed.
            if (result == zv::VX_CLOSED_AFTER_DATA && received > capacity) {
                std::abort();
            }
            break;
        }
        if (received > capacity) {
            std::abort();
        }
        (void)fuzz::Touch(buffer.data(), received);
    }
    return 0;
}
