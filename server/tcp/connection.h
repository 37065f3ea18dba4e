// One TCP connection of a client, carrying whole messages: each starts with its own total length
// (u32 little-endian, those four bytes included), and they follow each other without separators.
// A message longer than kMessageLimit ends the connection.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "backend/ptp.h"
#include "platform/socket.h"

namespace zv::server {

// The most room a connection lends for a message to send: a response with the largest chunks
// that the cameras' transfer limits usually give (16 MiB). A larger message is built elsewhere.
inline constexpr size_t kSendRoomKept = 16u * 1024u * 1024u + 64u * 1024u;
// The pieces of a message larger than that, where its bytes do not go from a file to the socket
// straight.
inline constexpr size_t kSendPiece = 1024u * 1024u;
// The least data that goes from a file to the socket straight (where the platform can): a smaller
// answer goes out in one send from the room, its header with it.
inline constexpr size_t kSendFromFileLeast = 256u * 1024u;

class TcpConnection {
  public:
    enum class Status {
        kMessage,  // a whole message
        kTimeout,  // nothing complete arrived in time (what did arrive is kept)
        kClosed,   // the client closed the connection, or the connection was woken
        kFailed,   // the connection failed, or a length cannot frame a message
    };

    TcpConnection(platform::Socket socket, const platform::Ipv4Endpoint& peer)
        : socket_(std::move(socket)), peer_(peer) {}

    [[nodiscard]] const platform::Ipv4Endpoint& Peer() const { return peer_; }

    // Waits at most timeoutMs for the next whole message. message views the connection's own
    // buffer: it stays valid until the next Receive.
    [[nodiscard]] Status Receive(std::span<const uint8_t>& message, uint32_t timeoutMs);
    // Sends the whole message within timeoutMs; false when it could not be delivered.
    [[nodiscard]] bool Send(std::span<const uint8_t> message, uint32_t timeoutMs);
    // Room for the next message to send, of size bytes, which SendRoom sends: the connection's
    // own, kept from message to message up to kSendRoomKept bytes; empty for a larger message or
    // when memory runs out. Valid until the next call.
    [[nodiscard]] std::span<uint8_t> Room(size_t size);
    [[nodiscard]] bool SendRoom(size_t size, uint32_t timeoutMs);
    // Sends one message: head, then size bytes of source: at least kSendFromFileLeast of them
    // straight from the file that source reads, where it reads one and the platform can; else
    // in one send from the room when the message fits it; else kSendPiece bytes at a time, each
    // piece sent before the next is filled. A message cut short (source failed, or a part could
    // not be sent) leaves the connection unusable: every later send fails.
    [[nodiscard]] bool SendInPieces(std::span<const uint8_t> head, size_t size, PieceSource& source,
                                    uint32_t timeoutMs);
    // Makes a Receive or Send waiting on another thread, and every later one, give up.
    void Wake();
    // Shuts the connection down in order: the client reads what was sent, then sees it end.
    void Shutdown();

  private:
    // Waits for data (or the client's close) within what is left of timeoutMs since start:
    // kMessage when there is something to read.
    [[nodiscard]] Status WaitReadable(uint32_t start, uint32_t timeoutMs);
    // Sends size bytes of the file from start on within timeoutMs. fromFile false: the socket
    // cannot send from this file, and nothing was sent.
    [[nodiscard]] bool SendFromFile(intptr_t file, uint64_t start, size_t size, uint32_t timeoutMs,
                                    bool& fromFile);

    platform::Socket socket_;
    platform::Ipv4Endpoint peer_;
    // The message being received: its first received_ bytes have arrived. Kept from message to
    // message, so that a run of messages of one size is received without allocations.
    std::vector<uint8_t> buffer_;
    size_t received_ = 0;
    std::vector<uint8_t> out_;  // the room of the message to send
    bool cutShort_ = false;     // a message went out in part only
    // The last read of a message not yet whole filled what it asked for: the socket may hold more.
    bool readable_ = false;
    std::atomic<bool> woken_{false};
};

}  // namespace zv::server
