/*
 * Carries length-prefixed messages over a command line and an event line, which may share one
 * stream socket. A send or receive first counts its thread in on the line through LineUse, then
 * loops over socket calls that do not block and waits in WaitSocketEvent when there is no room or
 * no data, all within one tick budget. Closing empties the slot, wakes the waiting threads, drains
 * the socket and leaves the freeing to the last thread out. EnsureServer launches the server and
 * polls the control block, under its named mutex, until a port appears there.
 */
#include "transport/socket_channel.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "platform/errors.h"
#include "platform/owner.h"
#include "platform/time.h"
#include "streams/result.h"
#include "streams/stream_calls.h"
#include "transport/control_block.h"
#include "transport/install.h"
#include "transport/named_mutex.h"
#include "transport/tick_budget.h"
#include "transport/wire.h"

namespace zv {
namespace {

// How long EnsureServer polls without finding a port before it launches the server again.
constexpr uint32_t kRelaunchIntervalMs = 1000;
// What the graceful close reads and discards at a time.
constexpr uint32_t kDrainReadSize = 255;
// The field leads the message and its value counts the whole message, these four bytes included.
constexpr uint32_t kLengthFieldSize = 4;

// Collects the message's length field from the reads that bring its first four bytes.
class LengthField {
  public:
    // bytes arrived at offset `at` of the message.
    void Take(const uint8_t* bytes, uint32_t count, uint32_t at) {
        // Bytes beyond the field are ignored. With 3 bytes at offset 0 and then 5 bytes at offset
        // 3, only the first of the 5 is stored, as bytes_[3].
        for (uint32_t i = 0; i < count && at + i < kLengthFieldSize; ++i) {
            bytes_[at + i] = bytes[i];
        }
    }
    // Meaningful only once four bytes have been taken; the receive loops check received against
    // kLengthFieldSize before they ask.
    [[nodiscard]] uint32_t value() const {
        WireReader reader(bytes_, sizeof bytes_);
        return reader.U32();
    }

  private:
    uint8_t bytes_[kLengthFieldSize] = {};
};

// The line's scratch area, made on first need; null when memory is short.
uint8_t* Scratch(std::unique_ptr<uint8_t[]>& scratch) {
    // The area stays with the channel after the call, so later receives on the same line reuse it
    // without another allocation.
    if (scratch == nullptr) {
        scratch = platform::NewOwnedBytes(kSocketReadSize);
    }
    return scratch.get();
}

// The receive's answer to a wait that failed: a peer that closed in the middle of a message
// has cut it short (2); before its first byte, the line is closed (129).
Result ReceiveWaitFailure(Result waited, bool peerClosed, uint32_t received) {
    if (waited != VX_ERR_TIMEOUT_OR_CLOSED) {
        return VX_ERR_COMMUNICATION;
    }
    // WaitSocketEvent gives one code for a time-out and for a close, and peerClosed tells them
    // apart. With 10 bytes received, a close gives 2 but a time-out still gives 129.
    return peerClosed && received != 0 ? VX_ERR_COMMUNICATION : VX_ERR_TIMEOUT_OR_CLOSED;
}

}  // namespace

// One socket shared by the threads that use it. The count, the closed mark and the link change
// only under linesLock_, and the socket handle is closed only when no thread is left inside, so a
// running call never has its handle closed or reused under it.
struct CSocketChannel::LineSocket {
    platform::SocketHandle socket = nullptr;
    // Threads inside an operation on this socket, the closer included.
    uint32_t users = 0;
    // Set by the closer after its shutdown; from then on the thread that brings users to 0 must
    // free the line.
    bool closed = false;
    LineSocket* next = nullptr;  // in retired_
};

// The slot comes by reference so that it is read inside the lock. Were the pointer copied before
// the lock, a closer could free the line between the copy and the count.
CSocketChannel::LineUse::LineUse(CSocketChannel& channel, LineSocket* const& line)
    : channel_(channel), line_(nullptr) {
    const platform::CriticalSectionGuard guard(channel_.linesLock_);
    line_ = line;
    if (line_ != nullptr) {
        ++line_->users;
    }
}

CSocketChannel::LineUse::~LineUse() {
    if (line_ != nullptr) {
        channel_.Leave(line_);
    }
}

platform::SocketHandle CSocketChannel::LineUse::socket() const {
    // An empty slot gives null, which the send and receive routines turn into
    // VX_ERR_COMMUNICATION.
    return line_ != nullptr ? line_->socket : nullptr;
}

void CSocketChannel::Leave(LineSocket* line) {
    {
        const platform::CriticalSectionGuard guard(linesLock_);
        // Without closed, a count of 0 only means that the line is idle. If a closer and one
        // receiver are inside, the closer lowers users from 2 to 1 and retires the line, and the
        // receiver then reaches 0 and frees it here.
        if (--line->users != 0 || !line->closed) {
            return;
        }
        // A closed line that still had users was put in retired_ by CloseLineSocket. It must be
        // unlinked before it is freed, or the destructor would free it a second time.
        for (LineSocket** at = &retired_; *at != nullptr; at = &(*at)->next) {
            if (*at == line) {
                *at = line->next;
                break;
            }
        }
    }
    (void)platform::CloseSocket(line->socket);
    // Takes ownership only to delete the line at the end of the function, outside the lock.
    const std::unique_ptr<LineSocket> closed(line);
}

// When both lines share one socket, the first close empties both slots and the second finds
// nothing to do.
CSocketChannel::~CSocketChannel() {
    (void)CloseCommandLine();
    (void)CloseEventLine();
    // Left only by a thread that was ended by force while it used its line.
    while (retired_ != nullptr) {
        LineSocket* const line = retired_;
        retired_ = line->next;
        (void)platform::CloseSocket(line->socket);
        const std::unique_ptr<LineSocket> closed(line);
    }
}

Result CSocketChannel::SendCommandLine(const void* message, uint32_t* size, uint32_t timeout) {
    // The use lasts until the send has returned, so a close from another thread can wake this one
    // but cannot free the socket it works on.
    const LineUse use(*this, commandSocket_);
    return SendOnSocket(use.socket(), message, size, timeout);
}

Result CSocketChannel::SendEventLine(const void* message, uint32_t* size, uint32_t timeout) {
    const LineUse use(*this, eventSocket_);
    return SendOnSocket(use.socket(), message, size, timeout);
}

Result CSocketChannel::ReceiveCommandLineToStream(StreamTable* sink, uint32_t timeout) {
    const LineUse use(*this, commandSocket_);
    return ReceiveOnSocketToStream(use.socket(), commandScratch_, sink, timeout);
}

Result CSocketChannel::ReceiveCommandLine(void* buffer, uint32_t* size, uint32_t timeout) {
    const LineUse use(*this, commandSocket_);
    return ReceiveOnSocket(use.socket(), commandScratch_, buffer, size, timeout);
}

Result CSocketChannel::ReceiveEventLineToStream(StreamTable* sink, uint32_t timeout) {
    // The event line has a scratch area of its own, so a receive here does not overwrite the bytes
    // of one running on the command line.
    const LineUse use(*this, eventSocket_);
    return ReceiveOnSocketToStream(use.socket(), eventScratch_, sink, timeout);
}

Result CSocketChannel::ReceiveEventLine(void* buffer, uint32_t* size, uint32_t timeout) {
    const LineUse use(*this, eventSocket_);
    return ReceiveOnSocket(use.socket(), eventScratch_, buffer, size, timeout);
}

// Makes the event line use the command line's socket. An event socket of its own is closed after
// the lock is released, because closing drains and sleeps and takes linesLock_ itself; if the
// lines are already shared, own stays null and nothing is closed.
Result CSocketChannel::ShareCommandLine() {
    LineSocket* own = nullptr;
    {
        const platform::CriticalSectionGuard guard(linesLock_);
        if (eventSocket_ != commandSocket_) {
            own = eventSocket_;
        }
        eventSocket_ = commandSocket_;
    }
    (void)CloseLineSocket(own);
    return VX_OK;
}

Result CSocketChannel::Reserved3() {
    return VX_OK;
}

uint32_t CSocketChannel::IsNetworkControlBlock(platform::SharedMemoryHandle) {
    return 1;
}

Result CSocketChannel::GetClientIdentity(uint8_t* out) {
    if (out == nullptr) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    WireReader current(identity_, sizeof identity_);
    current.Seek(kClientIdentityNameSize);
    // The port behind the name field doubles as the filled mark. Once it is nonzero the identity
    // is kept, even if the command line is later connected from another local port.
    if (current.U32() == 0) {
        const LineUse use(*this, commandSocket_);
        if (use.socket() != nullptr) {
            platform::Ipv4Endpoint local;
            if (platform::GetLocalEndpoint(use.socket(), &local) != platform::kOk) {
                return VX_OK;
            }
            std::memset(identity_, 0, sizeof identity_);
            std::snprintf(reinterpret_cast<char*>(identity_), kClientIdentityNameSize,
                          "%d.%d.%d.%d", local.address[0], local.address[1], local.address[2],
                          local.address[3]);
            WireWriter writer(identity_, sizeof identity_);
            writer.Seek(kClientIdentityNameSize);
            writer.U32(local.port);
        }
    }
    std::memcpy(out, identity_, sizeof identity_);
    return VX_OK;
}

// Waits for the one kind of event in mask, with the peer's close always added so that a close ends
// the wait early. VX_OK means that the caller can repeat its socket call; peerClosed is written
// only when a close came alone, so the caller must set it to false beforehand.
Result CSocketChannel::WaitSocketEvent(platform::SocketHandle socket, uint32_t mask,
                                       uint32_t timeout, bool* peerClosed) {
    platform::NetworkEvents events;
    const auto waited =
        platform::WaitSocketEvents(socket, mask | platform::kSocketClose, timeout, &events);
    if (waited == platform::kErrorWaitTimeout) {
        return VX_ERR_TIMEOUT_OR_CLOSED;
    }
    if (waited != platform::kOk) {
        // Among others: the line was closed (and woken) from another thread.
        return VX_ERR_COMMUNICATION;
    }
    // The error array is indexed by event, so the index must match what was waited for: a refused
    // connection shows up under the connect bit, not under the read bit.
    uint32_t bit = platform::kSocketReadBit;
    if ((mask & platform::kSocketWrite) != 0) {
        bit = platform::kSocketWriteBit;
    } else if ((mask & platform::kSocketConnect) != 0) {
        bit = platform::kSocketConnectBit;
    }
    if (events.reported != 0 && events.errors[bit] != platform::kOk) {
        return events.errors[bit] == platform::kWsaTimedOut ? VX_ERR_TIMEOUT_OR_CLOSED
                                                            : VX_ERR_COMMUNICATION;
    }
    if ((mask & platform::kSocketClose) != 0 || (events.reported & platform::kSocketClose) == 0) {
        return VX_OK;
    }
    // Data or room was reported together with the close. The separate code lets a receiver read
    // what is still queued before it gives up.
    if ((events.reported & (platform::kSocketRead | platform::kSocketWrite)) != 0) {
        return VX_CLOSED_AFTER_DATA;
    }
    if (peerClosed != nullptr) {
        *peerClosed = true;
    }
    return VX_ERR_TIMEOUT_OR_CLOSED;
}

// Sends the whole message or fails. Unlike the receive, it leaves *size alone, so after a failure
// the caller cannot tell how much went out.
Result CSocketChannel::SendOnSocket(platform::SocketHandle socket, const void* message,
                                    const uint32_t* size, uint32_t timeout) {
    if (socket == nullptr) {
        return VX_ERR_COMMUNICATION;
    }
    if (size == nullptr || (message == nullptr && *size != 0)) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    const auto* bytes = static_cast<const uint8_t*>(message);
    CTickBudget budget;
    budget.Start(ResolveTimeout(timeout));
    uint32_t total = 0;
    while (!budget.Expired()) {
        uint32_t sent = 0;
        const auto result = platform::SendSocket(socket, bytes + total, *size - total, &sent);
        if (result == platform::kWsaWouldBlock) {
            const auto waited = WaitSocketEvent(socket, platform::kSocketWrite, budget.Remaining());
            // VX_CLOSED_AFTER_DATA counts as a failure here: room to write is of no use once the
            // peer has closed.
            if (waited != VX_OK) {
                return waited == VX_ERR_TIMEOUT_OR_CLOSED ? VX_ERR_TIMEOUT_OR_CLOSED
                                                          : VX_ERR_COMMUNICATION;
            }
            // The wait has blocked until there is room: send again at once.
            continue;
        } else if (result != platform::kOk) {
            return VX_ERR_COMMUNICATION;
        }
        // If 600 of 1000 bytes were taken, the next pass sends 400 from offset 600. An empty
        // message ends after one successful send of 0 bytes.
        total += sent;
        if (total >= *size) {
            return VX_OK;
        }
        // A partial send is followed at once by the next: when there is no room, that send
        // reports would-block and the wait above blocks until there is, within the same budget.
    }
    return VX_ERR_TIMEOUT_OR_CLOSED;
}

// Reads exactly one message, length field included, into buffer. A message longer than the buffer
// is still read to its end, so that the next receive starts at a message boundary.
Result CSocketChannel::ReceiveOnSocket(platform::SocketHandle socket,
                                       std::unique_ptr<uint8_t[]>& scratch, void* buffer,
                                       uint32_t* size, uint32_t timeout) {
    if (socket == nullptr) {
        return VX_ERR_COMMUNICATION;
    }
    if (size == nullptr || (buffer == nullptr && *size != 0)) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    auto* bytes = static_cast<uint8_t*>(buffer);
    const uint32_t capacity = *size;
    bool fits = true;
    // Until the length has come, the message's end is taken to be the end of the length field,
    // so that no read runs into a message that follows.
    uint32_t expected = kLengthFieldSize;
    bool header = false;
    LengthField length;
    auto result = VX_OK;
    uint32_t received = 0;
    CTickBudget budget;
    budget.Start(ResolveTimeout(timeout));
    while (!budget.Expired()) {
        // What the buffer can hold goes there; the rest of a longer message is thrown away.
        uint8_t* target = bytes + received;
        // With a capacity of 10 and a message of 100 bytes, the reads ask for 4 bytes, then for 6
        // more into the buffer, and the other 90 go through the scratch area.
        uint32_t wanted = (expected < capacity ? expected : capacity) - received;
        if (received >= capacity) {
            target = Scratch(scratch);
            if (target == nullptr) {
                return VX_ERR_NO_MEMORY;
            }
            wanted = expected - received < kSocketReadSize ? expected - received : kSocketReadSize;
        }
        uint32_t count = 0;
        const auto read = platform::ReceiveSocket(socket, target, wanted, &count);
        if (read == platform::kWsaWouldBlock) {
            bool peerClosed = false;
            result =
                WaitSocketEvent(socket, platform::kSocketRead, budget.Remaining(), &peerClosed);
            // The bytes that came before the close are still queued, so reading goes on. If no
            // later wait replaces it, this result is returned with the complete message and tells
            // the caller that the line is finished.
            if (result == VX_CLOSED_AFTER_DATA) {
                continue;
            }
            if (result != VX_OK) {
                return ReceiveWaitFailure(result, peerClosed, received);
            }
            // The wait has blocked until data came: read it at once.
            continue;
        } else if (read != platform::kOk || count == 0) {
            return VX_ERR_COMMUNICATION;
        }
        // received must still be the offset of these bytes, so the field is collected before the
        // count is added. This also works when a buffer of fewer than four bytes splits the field
        // between buffer and scratch.
        length.Take(target, count, received);
        received += count;
        if (!header && received >= kLengthFieldSize) {
            header = true;
            expected = length.value();
            fits = expected <= capacity;
        }
        if (received >= expected) {
            *size = expected;
            // *size now holds the message's full length even when it did not fit. The caller
            // learns the size it needed, but that message is already gone from the line.
            return fits ? result : VX_ERR_COMMUNICATION;
        }
        // The rest is read at once: when nothing more has come, that read reports would-block
        // and the wait above blocks until data comes, within the same budget.
    }
    return VX_ERR_TIMEOUT_OR_CLOSED;
}

// Passes one message, length field included, to the sink piece by piece as it arrives, so its size
// is not bound by any buffer here.
Result CSocketChannel::ReceiveOnSocketToStream(platform::SocketHandle socket,
                                               std::unique_ptr<uint8_t[]>& scratch,
                                               StreamTable* sink, uint32_t timeout) {
    if (socket == nullptr) {
        return VX_ERR_COMMUNICATION;
    }
    if (!HasStreamEntries(sink, kStreamOpenWriteClose)) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    // Fetched before the sink is opened, so a lack of memory leaves nothing to close.
    uint8_t* const area = Scratch(scratch);
    if (area == nullptr) {
        return VX_ERR_NO_MEMORY;
    }
    // A sink that fails to open does not end the call: the message is still read off the line and
    // thrown away, and the failure is reported at its end.
    bool failed = StreamOpen(*sink, kStreamModeWrite) != VX_OK;
    // Closes the sink only while it is open; after a failed open or write, failed is set and a
    // second close is avoided.
    const auto fail = [&](Result code) {
        if (!failed) {
            (void)StreamClose(*sink);
        }
        return code;
    };
    // Until the length has come, the message's end is taken to be the end of the length field.
    uint32_t expected = kLengthFieldSize;
    bool header = false;
    LengthField length;
    auto result = VX_OK;
    uint32_t received = 0;
    CTickBudget budget;
    budget.Start(ResolveTimeout(timeout));
    while (!budget.Expired()) {
        // Never asks for more than the current message still lacks. The first reads therefore
        // bring at most the four length bytes, and nothing of a following message reaches this
        // sink.
        const uint32_t left = expected - received;
        uint32_t count = 0;
        const auto read = platform::ReceiveSocket(
            socket, area, left < kSocketReadSize ? left : kSocketReadSize, &count);
        if (read == platform::kWsaWouldBlock) {
            bool peerClosed = false;
            result =
                WaitSocketEvent(socket, platform::kSocketRead, budget.Remaining(), &peerClosed);
            if (result != VX_OK && result != VX_CLOSED_AFTER_DATA) {
                return fail(ReceiveWaitFailure(result, peerClosed, received));
            }
            continue;
        }
        if (read != platform::kOk || count == 0) {
            return fail(VX_ERR_COMMUNICATION);
        }
        // The sink is closed at its first failed write, but the loop keeps reading so that the
        // remaining bytes are not taken for the next message.
        if (!failed && StreamWriteBlock(*sink, area, count) != VX_OK) {
            (void)StreamClose(*sink);
            failed = true;
        }
        length.Take(area, count, received);
        received += count;
        if (!header && received >= kLengthFieldSize) {
            header = true;
            expected = length.value();
        }
        if (received >= expected) {
            if (failed) {
                return VX_ERR_COMMUNICATION;
            }
            (void)StreamClose(*sink);
            return result;
        }
    }
    return fail(VX_ERR_TIMEOUT_OR_CLOSED);
}

// Replaces whatever line the slot holds. The slot's address tells which of the two it is, so that
// CloseLine can also empty the other one if both shared the old socket.
Result CSocketChannel::CreateLineSocket(LineSocket*& line) {
    (void)CloseLine(line, &line == &commandSocket_ ? eventSocket_ : commandSocket_);
    std::unique_ptr<LineSocket> created = platform::NewOwned<LineSocket>();
    if (created == nullptr) {
        return VX_ERR_NO_MEMORY;
    }
    if (platform::CreateStreamSocket(&created->socket) != platform::kOk) {
        return VX_ERR_COMMUNICATION;
    }
    // The line is published only once it has a socket, and under the lock, so a LineUse finds
    // either no line or a complete one.
    const platform::CriticalSectionGuard guard(linesLock_);
    line = created.release();
    return VX_OK;
}

Result CSocketChannel::ConnectSocket(platform::SocketHandle socket,
                                     const platform::Ipv4Endpoint& address) {
    const auto connected = platform::ConnectSocket(socket, address);
    if (connected == platform::kOk) {
        return VX_OK;
    }
    // Would-block is the normal start of a connect on a socket that does not block; the outcome
    // arrives later as the connect event.
    if (connected != platform::kWsaWouldBlock) {
        return VX_ERR_COMMUNICATION;
    }
    return WaitSocketEvent(socket, platform::kSocketConnect, defaultTimeout_);
}

// The line must already be out of both slots, so that no new thread can join it while it is being
// closed.
Result CSocketChannel::CloseLineSocket(LineSocket* line) {
    if (line == nullptr) {
        return VX_OK;
    }
    {
        const platform::CriticalSectionGuard guard(linesLock_);
        // The closer counts itself too, so the decrement further down tells whether any other
        // thread is still inside.
        ++line->users;
    }
    platform::SocketHandle socket = line->socket;
    // A thread that waits on the line is woken first: its wait then fails (2) before the
    // shutdown, or a peer that answers it by closing, could end it as a close (129).
    auto result = platform::WakeSocket(socket) == platform::kOk ? VX_OK : VX_ERR_COMMUNICATION;
    (void)platform::ShutdownSocket(socket, platform::ShutdownDirection::kSend);
    uint8_t discarded[kDrainReadSize];
    uint32_t count = 0;
    // Closing a TCP socket with unread data can reset the connection and cost the peer bytes it
    // has not read yet, so pending input is discarded first. The loop ends at the peer's close or
    // at any error, would-block included; 600 queued bytes take at least three reads.
    while (platform::ReceiveSocket(socket, discarded, sizeof discarded, &count) == platform::kOk &&
           count != 0) {
        platform::SleepMs(1);
    }
    (void)platform::ShutdownSocket(socket, platform::ShutdownDirection::kBoth);
    {
        const platform::CriticalSectionGuard guard(linesLock_);
        // The mark and the decrement share one hold of the lock. Otherwise a thread leaving in
        // between could free the line while the closer still touches it.
        line->closed = true;
        if (--line->users != 0) {
            // Users remain, so the last one frees the line in Leave. Until then the list is the
            // only place from which the destructor can reach it.
            line->next = retired_;
            retired_ = line;
            return result;
        }
    }
    if (platform::CloseSocket(socket) != platform::kOk) {
        result = VX_ERR_COMMUNICATION;
    }
    const std::unique_ptr<LineSocket> closed(line);
    return result;
}

// Taking the pointer and clearing the slot in one step gives the line to a single closer; a second
// one finds null and gets VX_OK. A shared line is cleared from the other slot too, which would
// otherwise keep a pointer to freed memory.
Result CSocketChannel::CloseLine(LineSocket*& slot, LineSocket*& other) {
    LineSocket* line = nullptr;
    {
        const platform::CriticalSectionGuard guard(linesLock_);
        line = slot;
        slot = nullptr;
        if (other == line) {
            other = nullptr;
        }
    }
    return CloseLineSocket(line);
}

Result CSocketChannel::CloseCommandLine() {
    return CloseLine(commandSocket_, eventSocket_);
}

Result CSocketChannel::CloseEventLine() {
    return CloseLine(eventSocket_, commandSocket_);
}

// Starts the server for the named channel and waits until it has published its port. The time-out
// budget begins after the first launch, and a null name means the empty channel name.
Result CSocketChannel::EnsureServer(LinePair* ids, const char* name,
                                    platform::SharedMemoryHandle* controlBlock, uint32_t timeout) {
    if (ids == nullptr) {
        return VX_ERR_COMMUNICATION;
    }
    // Building the strings can throw bad_alloc, which is turned into a result code here instead of
    // leaving the method.
    try {
        const std::string channelName = name != nullptr ? name : "";
        platform::SharedMemory control;
        const auto launched = LaunchServer(channelName, &control);
        if (launched != VX_OK) {
            return launched;
        }
        CTickBudget relaunch;
        relaunch.Start(kRelaunchIntervalMs);
        CTickBudget wait;
        wait.Start(ResolveTimeout(timeout));
        CNamedMutex mutex;
        if (!mutex.Open(GetControlMutexName(channelName))) {
            return VX_ERR_COMMUNICATION;
        }
        for (;;) {
            if (wait.Expired()) {
                return VX_ERR_COMMUNICATION;
            }
            // Launches again about once per interval for as long as no port appears; a budget of
            // 3500 ms allows some three further launches.
            if (relaunch.Expired()) {
                if (LaunchServer(channelName, &control) != VX_OK) {
                    return VX_ERR_COMMUNICATION;
                }
                relaunch.Restart();
            }
            // False also covers a mutex abandoned by a holder that died, and the call then ends
            // with 2 instead of reading the block.
            if (!mutex.Wait(platform::kInfinite)) {
                return VX_ERR_COMMUNICATION;
            }
            uint32_t error = 0;
            uint32_t port = 0;
            Result result = ReadFileMap(control.Get(), controlBlockName_, kSlotServerError, &error);
            // An error stored by the server becomes this call's own result and is checked before
            // the port, so a failed start ends the polling at once.
            if (result == VX_OK && error != 0) {
                result = Result(error);
            }
            if (result == VX_OK && IsNetworkControlBlock(control.Get()) == 0) {
                result = VX_ERR_COMMUNICATION;
            }
            if (result == VX_OK) {
                result = ReadFileMap(control.Get(), controlBlockName_, kSlotServerPort, &port);
            }
            // Released before any result is looked at, so no return below leaves the mutex held,
            // and it is free during the sleep.
            mutex.Release();
            if (result != VX_OK) {
                return result;
            }
            // 0 and kServerStopped both mean that there is no port to connect to yet, so polling
            // goes on until a relaunch or the time-out changes that.
            if (port != 0 && port != kServerStopped) {
                // Both lines connect to the same server port, so the pair holds one number twice.
                ids->command = port;
                ids->event = port;
                HandOverControlBlock(control, controlBlock);
                return VX_OK;
            }
            platform::SleepMs(1);
        }
    } catch (const std::bad_alloc&) {
        return VX_ERR_NO_MEMORY;
    }
}

}  // namespace zv
