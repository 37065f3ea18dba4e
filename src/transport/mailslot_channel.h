// The local channel: reaches a camera server on this machine through mailslots.
//
// A mailslot carries messages one way, so every line is a pair of mailslots: one that the
// library creates and reads (kinds 0 and 2) and one that the server creates and the library
// writes (kinds 1 and 3). The server's main mailslot (kind 4) takes line requests. The attach
// (EnsureServer) starts the server when the control block says that none runs, waits for its
// main mailslot, and asks it for line ids under the interlock mutex, so that attaching clients
// take turns with the block's single LineIdAnswer slot.
//
// Use CMailslotControlChannel or CMailslotSessionChannel; this class holds what they share.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/event.h"
#include "platform/mailslot.h"
#include "platform/sync.h"
#include "streams/result.h"
#include "transport/channel.h"
#include "transport/control_block.h"
#include "transport/mailslot_name.h"
#include "transport/named_mutex.h"
#include "transport/tick_budget.h"

namespace zv {

// The line request: u32 6, u8 type 4, u8 0 (command line) or 1 (event line).
inline constexpr uint32_t kLineRequestSize = 6;
inline constexpr uint8_t kMessageTypeLineRequest = 4;
inline constexpr uint8_t kLineRequestCommand = 0;
inline constexpr uint8_t kLineRequestEvent = 1;

// The most bytes of one mailslot message on the Windows 9x family.
inline constexpr uint32_t kChunkSize = 4092;
// One-byte control messages: the probe after opening a server mailslot, and the close notice.
inline constexpr uint8_t kProbeByte = 0x00;
inline constexpr uint8_t kCloseByte = 0xFF;
// The size of the line buffer for stream reads.
inline constexpr uint32_t kStreamReadSize = 102400;

// The storage of one line's reads, replaced as needed; its contents do not survive a read.
class LineBuffer {
  public:
    // Makes the storage hold at least size bytes and 3 spare ones. False when memory is short.
    [[nodiscard]] bool Grow(uint32_t size);
    [[nodiscard]] uint8_t* data() const { return bytes_.get(); }
    [[nodiscard]] uint32_t capacity() const { return capacity_; }
    void Free();

  private:
    uint32_t capacity_ = 0;
    std::unique_ptr<uint8_t[]> bytes_;
};

// One end of a mailslot and, on the Windows 9x family, the event beside it.
struct MailslotEndpoint {
    platform::MailslotHandle handle = nullptr;
    platform::EventHandle event = nullptr;
};

class CMailslotChannel : public CChannel {
  public:
    ~CMailslotChannel() override;

    Result SendCommandLine(const void* message, uint32_t* size, uint32_t timeout) override;
    Result SendEventLine(const void* message, uint32_t* size, uint32_t timeout) override;
    Result ReceiveCommandLineToStream(StreamTable* sink, uint32_t timeout) override;
    Result ReceiveCommandLine(void* buffer, uint32_t* size, uint32_t timeout) override;
    Result ReceiveEventLineToStream(StreamTable* sink, uint32_t timeout) override;
    Result ReceiveEventLine(void* buffer, uint32_t* size, uint32_t timeout) override;
    Result ShareCommandLine() override;
    // The message lent where the mailslot holds it (the Windows 9x family reads into buffer).
    Result ReceiveCommandLineInPlace(uint8_t* buffer, uint32_t* size, const uint8_t** message,
                                     uint32_t timeout) override;
    // Launch and attach: starts the server if needed, waits for its main mailslot and asks it
    // for a command line id and (RequestEventLineId) an event line id.
    Result EnsureServer(LinePair* ids, const char* name, platform::SharedMemoryHandle* controlBlock,
                        uint32_t timeout) override;
    // Built once per Open from name and the command line id.
    Result GetClientIdentity(uint8_t* out) override;
    Result Reserved3() override;

    // Asks the server for an event line id (line request byte 1).
    virtual Result RequestEventLineId(const std::string& name, uint32_t* id,
                                      platform::SharedMemory* controlBlock, uint32_t timeout);
    // Sends one message to a server mailslot; event is the server's event beside it (null on
    // the NT family). size: in, the bytes to send; out, the bytes written. 0 or 2.
    virtual Result WriteMailslot(platform::MailslotHandle handle, const void* message,
                                 uint32_t* size, platform::EventHandle event);
    // Receives one message into sink (opened for writing, written, closed): 0, 2, 3, 96 (a
    // missing entry), 129, or the sink's close status.
    virtual Result ReadMailslotToStream(platform::MailslotHandle handle, LineBuffer& line,
                                        StreamTable* sink, uint32_t timeout,
                                        platform::EventHandle event);
    // Receives one message into buffer. size: in, the capacity; out, the bytes received.
    // 0, 2 (among others, a message larger than the capacity, which is consumed), 3 or 129.
    virtual Result ReadMailslot(platform::MailslotHandle handle, LineBuffer& line, void* buffer,
                                uint32_t* size, uint32_t timeout, platform::EventHandle event);
    // ReadMailslot with the message lent instead of copied (platform::LendMailslotMessage):
    // *message names it, valid until the next read on handle or ReleaseMailslotView. The same
    // results; the Windows 9x family, whose messages come in chunks, reads into buffer (*size bytes
    // of room).
    Result LendMailslot(platform::MailslotHandle handle, LineBuffer& line, uint8_t* buffer,
                        uint32_t* size, const uint8_t** message, uint32_t timeout,
                        platform::EventHandle event);
    // The suffix part of the interlock mutex's name.
    virtual std::string GetInterlockSuffix(const std::string& name);

  protected:
    CMailslotChannel() : CChannel(kChannelKindMailslot) {}

    // Creates the library's own mailslot of kind and id (and its event on the Windows 9x
    // family). 0, 2 or the security record's failure.
    [[nodiscard]] Result CreateOwnMailslot(uint32_t kind, MailslotEndpoint& out, uint32_t id);
    // Opens the server's mailslot of kind and id for writing, waiting up to timeout for it to
    // appear while watching ServerError; with a holder the server is relaunched every 1000 ms
    // if it has stopped. 0, 2 or the server's error.
    [[nodiscard]] Result OpenPeerMailslot(uint32_t kind, uint32_t id, MailslotEndpoint& out,
                                          platform::SharedMemory* holder, uint32_t timeout);
    // Sends a line request on the main mailslot and waits for LineIdAnswer.
    [[nodiscard]] Result RequestLineId(uint8_t request, const std::string& name, uint32_t* id,
                                       platform::SharedMemory* holder, uint32_t timeout);
    // Waits for the server to publish ServerMailslotId.
    [[nodiscard]] Result WaitServerMailslotId(uint32_t* id, const std::string& name,
                                              platform::SharedMemory* holder, uint32_t timeout);

    // Closes one endpoint pair: the handle, then the event (set first, so that a writer waiting
    // on it is released). other is the matching pair of the other line, whose copies of the same
    // handle or event are cleared too (null for the main pair). A send or receive that another
    // thread is running on the pair is woken and left first.
    void ClosePair(MailslotEndpoint& pair, MailslotEndpoint* other);
    // Closing a line closes its read pair, then its write pair.
    void CloseCommandLine();
    void CloseEventLine();

    // The lines' endpoints. After ShareCommandLine the event line's members hold the command
    // line's handles; closing one line then clears the other's copies too.
    MailslotEndpoint main_;
    MailslotEndpoint commandWrite_;
    MailslotEndpoint commandRead_;
    MailslotEndpoint eventWrite_;
    MailslotEndpoint eventRead_;
    LineBuffer commandBuffer_;
    LineBuffer eventBuffer_;

  private:
    // A line's endpoint pair, held by a thread for one send or receive, so that a close from
    // another thread (the session close does this to a listener that does not stop) wakes it
    // and waits for it to leave before the handles are closed.
    class [[nodiscard]] EndpointUse {
      public:
        EndpointUse(CMailslotChannel& channel, const MailslotEndpoint& pair);
        ~EndpointUse();
        EndpointUse(const EndpointUse&) = delete;
        EndpointUse& operator=(const EndpointUse&) = delete;
        [[nodiscard]] const MailslotEndpoint& pair() const { return pair_; }

      private:
        friend class CMailslotChannel;
        CMailslotChannel& channel_;
        MailslotEndpoint pair_;
        EndpointUse* next_ = nullptr;
    };

    // True while a send or receive uses the handle or the event of pair.
    [[nodiscard]] bool InUse(const MailslotEndpoint& pair);

    // Polls a slot of the block of name under mutex until it holds neither 0 nor
    // kServerStopped, watching ServerError, relaunching (as relaunchName) every 1000 ms when a
    // holder is given; the holder's block is read through view. Between two looks it waits for
    // the server's wake-up event, 1 ms at most. 0 with *id set, 2, or the server's error.
    [[nodiscard]] Result PollForSlot(CNamedMutex& mutex, uint32_t slot, const std::string& name,
                                     const std::string& relaunchName,
                                     platform::SharedMemory* holder, ControlBlockView& view,
                                     CTickBudget& budget, uint32_t* id);
    // The relaunch check of a wait: runs the launch when relaunch has expired and a holder is
    // given (view, which may show the holder's block, is dropped first), then restarts relaunch.
    // 0 or 2.
    [[nodiscard]] Result RelaunchIfDue(const std::string& name, platform::SharedMemory* holder,
                                       ControlBlockView& view, CTickBudget& relaunch);

    // When the block of name still names the server that this channel last attached to and
    // that server's main mailslot has gone, the server died without withdrawing (killed or
    // crashed): marks it withdrawn as it would have done, so that the launch starts a new one.
    // True when it did.
    [[nodiscard]] bool WithdrawDeadServer(const std::string& name,
                                          const platform::SharedMemory& block);

    // Guards the endpoint members against a close from another thread, and inUse_.
    platform::CriticalSection linesLock_;
    EndpointUse* inUse_ = nullptr;
    // The main mailslot id of the server this channel last attached to; 0 before the first.
    uint32_t attachedMainId_ = 0;
};

// The interlock mutex's name for a channel name.
[[nodiscard]] std::string GetInterlockMutexName(CMailslotChannel& channel, const std::string& name);

}  // namespace zv
