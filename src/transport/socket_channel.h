// The network channel: reaches a camera server over TCP.
//
// Each line is one TCP connection. A message goes onto its connection as it is; its first four
// bytes, its own total length, tell the receiver where it ends, and a line carries no second
// message before the first has been answered. Every socket is non-blocking: a send, receive or
// connect that would block waits for the matching network event under a time budget.
//
// A line may be closed from another thread while its reader waits on it (the session close
// does this to a listener that does not stop): the close wakes the reader, whose receive then
// fails, and the socket itself is released by whichever of the two leaves it last.
//
// Use CSocketControlChannel or CSocketSessionChannel; this class holds what they share and is
// never opened itself (its ConnectLines is the base one, which fails).
#pragma once

#include <cstdint>
#include <memory>

#include "platform/socket.h"
#include "platform/sync.h"
#include "streams/result.h"
#include "transport/channel.h"

namespace zv {

// The most bytes one read of a line takes, and the size of a line's scratch area.
inline constexpr uint32_t kSocketReadSize = 102400;

class CSocketChannel : public CChannel {
  public:
    ~CSocketChannel() override;

    Result SendCommandLine(const void* message, uint32_t* size, uint32_t timeout) override;
    Result SendEventLine(const void* message, uint32_t* size, uint32_t timeout) override;
    Result ReceiveCommandLineToStream(StreamTable* sink, uint32_t timeout) override;
    Result ReceiveCommandLine(void* buffer, uint32_t* size, uint32_t timeout) override;
    Result ReceiveEventLineToStream(StreamTable* sink, uint32_t timeout) override;
    Result ReceiveEventLine(void* buffer, uint32_t* size, uint32_t timeout) override;
    // The event line uses the command line's connection (one that it had of its own is closed).
    Result ShareCommandLine() override;
    // The socket launch: starts the server when the control block says that none runs, then
    // waits up to timeout for it to publish ServerPort, relaunching every 1000 ms if it has
    // stopped. Both ids receive the port; controlBlock receives the block's handle (the one it
    // held is closed). 0, 2, 3, 0x0C00008B or the ServerError that the server published.
    Result EnsureServer(LinePair* ids, const char* name, platform::SharedMemoryHandle* controlBlock,
                        uint32_t timeout) override;
    // The local address ("a.b.c.d") and port of the command connection, taken once per Open;
    // all zero without a connection.
    Result GetClientIdentity(uint8_t* out) override;
    Result Reserved3() override;

    // Nonzero when the channel may use the server port published in block: 1 here.
    virtual uint32_t IsNetworkControlBlock(platform::SharedMemoryHandle block);

  protected:
    CSocketChannel() : CChannel(kChannelKindSocket) {}

    // One line's connection and the threads working on it.
    struct LineSocket;

    // A line's socket, held by a thread for one line operation (null when the line has none).
    // A close from another thread meanwhile leaves the socket's release to this holder.
    class [[nodiscard]] LineUse {
      public:
        LineUse(CSocketChannel& channel, LineSocket* const& line);
        ~LineUse();
        LineUse(const LineUse&) = delete;
        LineUse& operator=(const LineUse&) = delete;
        [[nodiscard]] platform::SocketHandle socket() const;

      private:
        CSocketChannel& channel_;
        LineSocket* line_;
    };

    // Sends *size bytes (*size is not changed): 0, 2, or 129 when the time-out passes.
    [[nodiscard]] Result SendOnSocket(platform::SocketHandle socket, const void* message,
                                      const uint32_t* size, uint32_t timeout);
    // Receives one message. size: in, the buffer's capacity; out, the message's total length.
    // A longer message is read to its end (the rest thrown away) and gives 2. 0, 2, 3, 96, 129,
    // or 130 for a whole message after which the peer closed.
    [[nodiscard]] Result ReceiveOnSocket(platform::SocketHandle socket,
                                         std::unique_ptr<uint8_t[]>& scratch, void* buffer,
                                         uint32_t* size, uint32_t timeout);
    // Receives one message into sink (opened with mode 3, written as the bytes arrive, closed):
    // 0, 130, 2 (among others a failed open or write of the sink, after which the message is
    // still read), 3, 96 (a missing entry) or 129. On failure the sink is closed first.
    [[nodiscard]] Result ReceiveOnSocketToStream(platform::SocketHandle socket,
                                                 std::unique_ptr<uint8_t[]>& scratch,
                                                 StreamTable* sink, uint32_t timeout);
    // Waits for one network event of mask (kSocketRead, kSocketWrite or kSocketConnect) or the
    // close: 0; 2 (the wait failed, the line was closed, the event came with an error); 129 (the
    // time-out passed, or the peer closed with nothing left to read: *peerClosed is then set when
    // given); 130 (the peer closed, and data is left to read).
    [[nodiscard]] Result WaitSocketEvent(platform::SocketHandle socket, uint32_t mask,
                                         uint32_t timeout, bool* peerClosed = nullptr);
    // Creates the line's socket (one it held is closed first): 0, 2 or 3.
    [[nodiscard]] Result CreateLineSocket(LineSocket*& line);
    // Connects the socket within defaultTimeout: 0, 2 or 129.
    [[nodiscard]] Result ConnectSocket(platform::SocketHandle socket,
                                       const platform::Ipv4Endpoint& address);
    // Shuts the connection down gracefully (what is queued is read and discarded), wakes a
    // thread that waits on it and closes the socket: 0, or 2 when waking or closing fails.
    [[nodiscard]] Result CloseLineSocket(LineSocket* line);
    // Closes one line and clears its member (the other's too when both share the socket).
    Result CloseCommandLine();
    Result CloseEventLine();

    LineSocket* commandSocket_ = nullptr;
    LineSocket* eventSocket_ = nullptr;

  private:
    // Detaches the socket that slot holds (and other's copy of it) and closes it.
    [[nodiscard]] Result CloseLine(LineSocket*& slot, LineSocket*& other);
    // Gives up one use of line; the last use of a closed line releases it.
    void Leave(LineSocket* line);

    // Guards the two members above, the counts of their users and the closed sockets.
    platform::CriticalSection linesLock_;
    // Sockets closed while a thread still used them; each is released by its last user, or by
    // the destructor when that thread was ended by force.
    LineSocket* retired_ = nullptr;
    std::unique_ptr<uint8_t[]> commandScratch_;
    std::unique_ptr<uint8_t[]> eventScratch_;
};

}  // namespace zv
