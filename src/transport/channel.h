// The channel: how the client reaches the camera server.
//
// A channel carries two lines: the command line, on which request and response messages travel,
// and the event line, on which the server sends events and the client acknowledges them. The
// client talks to every channel through the virtual operations below, in this fixed order; the
// mailslot channels (local mode) and the socket channels (network mode) derive from CChannel.
//
// Results are 0 for success, else one of: 1 (the base class does not implement the operation),
// 2 (general failure), 3 (memory), 6 (incompatible server), 96 (a required pointer is null), 129
// (a receive timed out or the peer closed), 130 (a socket receive that saw the peer close after
// the data: a success where a whole message arrived), 0x0C00008B (the server could not be
// started), or a nonzero ServerError that the server published.
//
// Time-outs are milliseconds; kDefaultTimeout stands for the channel's defaultTimeout and
// platform::kInfinite waits without limit. A line is used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "platform/security.h"
#include "platform/shared_memory.h"
#include "platform/time.h"
#include "streams/result.h"

struct StreamTable;

namespace zv {

// The identifiers of a channel's two lines: mailslot line ids, or TCP ports for sockets.
struct LinePair {
    uint32_t command = 0;
    uint32_t event = 0;
};

// The channel name (NUL-terminated in a 256-byte field) and the command line id: 260 bytes.
inline constexpr uint32_t kClientIdentitySize = 260;
inline constexpr uint32_t kClientIdentityNameSize = 256;

// A time-out argument that stands for the channel's defaultTimeout (platform::DefaultTimeoutMs:
// 60000 ms unless a test's environment shortens it).
inline constexpr uint32_t kDefaultTimeout = 0xFFFFFFFEu;

// The handshake message: u32 273, u8 type 3, u32 version, the ClientIdentity, u32 status.
inline constexpr uint32_t kHandshakeSize = 273;
inline constexpr uint8_t kMessageTypeHandshake = 3;
inline constexpr uint32_t kClientVersion = 0x01000001u;

// Whether the server of a channel is remote: one at a configured address, which this library
// neither launches nor locates (socket channels to a configured server), or not (the library
// finds the server through the control block and starts it when none runs).
enum class Remote { kNo, kYes };

// kind: how the client destroys a channel and what a control block's CreatorKind says.
inline constexpr uint32_t kChannelKindSocket = 0;
inline constexpr uint32_t kChannelKindMailslot = 1;

// Gives block's handle to holder, closing the one the holder held; closes it when holder is null.
void HandOverControlBlock(platform::SharedMemory& block, platform::SharedMemoryHandle* holder);

class CChannel {
  public:
    virtual ~CChannel() = default;
    CChannel(const CChannel&) = delete;
    CChannel& operator=(const CChannel&) = delete;

    // Attaches the channel (generic sequence: EnsureServer unless remote, ConnectLines, both
    // handshakes). ids may be null ({0, 0}); controlBlock receives the control block handle that
    // EnsureServer yielded (the caller then owns it) and may be null only for channels that yield
    // none. remote says whether the server is launched or located by this library.
    virtual Result Open(const LinePair* ids, const char* name,
                        platform::SharedMemoryHandle* controlBlock, Remote remote);
    // DisconnectLines.
    virtual Result Close();
    virtual Result Reserved1(uint32_t a, uint32_t b, uint32_t c);
    virtual Result Reserved2();
    // size: in, the bytes to send; out, the bytes sent.
    virtual Result SendCommandLine(const void* message, uint32_t* size, uint32_t timeout) = 0;
    virtual Result SendEventLine(const void* message, uint32_t* size, uint32_t timeout) = 0;
    // Receives one whole message into the stream (opened for writing, written, closed).
    virtual Result ReceiveCommandLineToStream(StreamTable* sink, uint32_t timeout) = 0;
    // size: in, the buffer's capacity; out, the bytes received.
    virtual Result ReceiveCommandLine(void* buffer, uint32_t* size, uint32_t timeout) = 0;
    virtual Result ReceiveEventLineToStream(StreamTable* sink, uint32_t timeout) = 0;
    virtual Result ReceiveEventLine(void* buffer, uint32_t* size, uint32_t timeout) = 0;
    // Makes the event line use the command line's endpoints.
    virtual Result ShareCommandLine() = 0;
    // Base: launches the server when the control block says none runs and yields the block's
    // handle through controlBlock (in: the current one, which is replaced).
    virtual Result EnsureServer(LinePair* ids, const char* name,
                                platform::SharedMemoryHandle* controlBlock, uint32_t timeout);
    // Copies the 260-byte ClientIdentity to out (96 for a null out).
    virtual Result GetClientIdentity(uint8_t* out) = 0;
    virtual Result HandshakeCommandLine(Remote remote);
    virtual Result HandshakeEventLine(Remote remote);
    virtual Result Reserved3() = 0;
    // Base name of the server executable, without extension.
    virtual std::string GetServerName();
    virtual Result Reserved4(uint32_t a);
    // Base: 1 (concrete channels override it).
    virtual Result ConnectLines(const LinePair* ids, Remote remote);
    // Base: 1.
    virtual Result DisconnectLines();
    // ReceiveCommandLine (the same results; size: in, the most bytes taken; out, the bytes
    // received), with *message naming the bytes received: in buffer (size bytes of room), or
    // where the channel holds them, valid until the command line's next send or receive.
    // Base: ReceiveCommandLine into buffer.
    virtual Result ReceiveCommandLineInPlace(uint8_t* buffer, uint32_t* size,
                                             const uint8_t** message, uint32_t timeout);

    [[nodiscard]] uint32_t kind() const { return kind_; }
    [[nodiscard]] const std::string& name() const { return name_; }
    [[nodiscard]] const LinePair& ids() const { return ids_; }
    [[nodiscard]] uint32_t serverVersion() const { return serverVersion_; }
    [[nodiscard]] uint32_t defaultTimeout() const { return defaultTimeout_; }
    // Whether the command line still pairs each message with its answer. A message on it that did
    // not go out whole, or whose answer did not come whole (the receive ran out of time or was
    // cut short), puts the line out of step: the answer, or its rest, may still arrive and would
    // be taken for the answer to a later message. The exchange path marks that and uses the line
    // no more; Open starts it in step again.
    [[nodiscard]] bool commandLineInStep() const { return commandLineInStep_; }
    void MarkCommandLineOutOfStep() { commandLineInStep_ = false; }
    // Shortens the waits for the server in tests (the default is platform::DefaultTimeoutMs).
    void SetDefaultTimeoutForTesting(uint32_t ms) { defaultTimeout_ = ms; }

    // The command line that starts the server: its quoted path, then, unless the server is
    // REZORUZO, a blank and argument. Empty when the server's folder cannot be found.
    [[nodiscard]] std::string BuildServerCommandLine(const std::string& argument);
    // The server's path in a private installation: the library's folder and GetServerName.
    [[nodiscard]] std::string GetLocalServerPath();
    // Fills securityAttributes on first need: 0, 2 (unsupported Windows family, or the record
    // cannot be built) or 3 (memory). The Windows 9x family keeps none and gives 0.
    // The name is the one the channel's interface has always had, but what it builds is not a
    // null access list (which would let every user reach the objects): it is the user-only form,
    // a descriptor that grants the current user alone (platform/security.h).
    [[nodiscard]] Result CreateNullDaclAttributes();

  protected:
    explicit CChannel(uint32_t kind) : kind_(kind) {}

    // The launch: creates or opens the control block of name, starts the server when the block
    // is new or says that the server has stopped, and hands the block's handle to holder (replacing
    // and closing the one it held; closed when holder is null). 0, 2, 3 or 0x0C00008B.
    [[nodiscard]] Result LaunchServer(const std::string& name, platform::SharedMemory* holder);

    // kDefaultTimeout becomes defaultTimeout; every other value stands as it is.
    [[nodiscard]] uint32_t ResolveTimeout(uint32_t timeout) const {
        return timeout == kDefaultTimeout ? defaultTimeout_ : timeout;
    }

    std::string name_;
    platform::Security securityAttributes_;
    LinePair ids_;
    uint32_t kind_;
    std::string controlBlockName_;
    uint32_t defaultTimeout_ = platform::DefaultTimeoutMs();
    uint8_t identity_[kClientIdentitySize] = {};
    uint32_t receiveBufferSize_ = 102400;
    uint32_t serverVersion_ = 0xFFFFFFFFu;
    bool commandLineInStep_ = true;

  private:
    // The version handshake on one line.
    [[nodiscard]] Result Handshake(bool eventLine);
};

}  // namespace zv
