// TCP over IPv4 for the network transport, with the event model of Windows Sockets: every socket
// is non-blocking, and a caller whose send, receive, connect or accept would block waits for the
// matching network event with a time-out, then tries again.
//
// Errors are Windows Sockets numbers on every platform (10035 would block, 10060 timed out,
// 10061 refused, 10054 reset, ...). No call but SendFileOnSocket raises SIGPIPE (which the
// library does not use), and the library never changes the caller's signal dispositions.
//
// Threads: a socket is used by one thread at a time, except WakeSocket, which any thread may call
// at any time. Close a socket only when no other thread uses it; to stop a thread that waits on
// it, wake it and wait for the thread first.
#pragma once

#include <cstdint>
#include <string>

#include "platform/errors.h"
#include "platform/owner.h"

namespace zv::platform {

// The socket library. Win32: WSAStartup and WSACleanup, one clean-up per successful start.
// POSIX: nothing to start; the start succeeds with the version asked for (1.0 to 2.2).
// Versions are as Windows writes them: the major number in the low byte (2.0 is 0x0002).
inline constexpr uint16_t kSocketVersion20 = 0x0002;
// 0 or the start's error (10091 not ready, 10092 version not supported, ...); *obtained is the
// version the library provides when the start succeeded.
[[nodiscard]] Error StartSocketLibrary(uint16_t requested, uint16_t* obtained);
void StopSocketLibrary();

// Makes StartSocketLibrary fail with error (nothing is started then), or, with error 0, start
// and report version as the one obtained, until ClearSocketLibraryForTesting. For unit tests.
void SetSocketLibraryForTesting(Error error, uint16_t version);
void ClearSocketLibraryForTesting();

namespace detail {
// The backend's start and clean-up, before the test seam is applied.
[[nodiscard]] Error SystemStartSocketLibrary(uint16_t requested, uint16_t* obtained);
void SystemStopSocketLibrary();
}  // namespace detail

// An IPv4 address and port: the address's four bytes in network order (127.0.0.1 is
// {127, 0, 0, 1}), the port as a number.
struct Ipv4Endpoint {
    uint8_t address[4] = {};
    uint16_t port = 0;
};

// Parses "a.b.c.d" or "a.b.c.d:port": four decimal numbers of 0 to 255, a port of 0 to 65535.
// Host names and every other form are refused with 10022.
[[nodiscard]] Error ParseIpv4Endpoint(const char* text, Ipv4Endpoint* out);
// This computer's host name (Win32: the socket library must be started).
[[nodiscard]] Error GetOwnHostName(std::string& name);
// The first IPv4 address that looking name up returns (port 0). 11001 when there is none.
[[nodiscard]] Error LookUpHostAddress(const char* name, Ipv4Endpoint* out);

// Network events, with the bit numbers of their error codes in NetworkEvents.
inline constexpr uint32_t kSocketRead = 1u << 0;     // data to read
inline constexpr uint32_t kSocketWrite = 1u << 1;    // room to send
inline constexpr uint32_t kSocketAccept = 1u << 3;   // a connection waits on a listener
inline constexpr uint32_t kSocketConnect = 1u << 4;  // a connect finished (its error says how)
inline constexpr uint32_t kSocketClose = 1u << 5;    // the peer closed or reset the connection
inline constexpr uint32_t kSocketReadBit = 0;
inline constexpr uint32_t kSocketWriteBit = 1;
inline constexpr uint32_t kSocketAcceptBit = 3;
inline constexpr uint32_t kSocketConnectBit = 4;
inline constexpr uint32_t kSocketCloseBit = 5;

struct NetworkEvents {
    uint32_t reported = 0;  // the events that occurred, among those waited for
    Error errors[10] = {};  // per event, by bit number: 0 or the event's error
};

struct SocketObject;
using SocketHandle = SocketObject*;

// A new non-blocking IPv4 stream socket that no started program inherits.
[[nodiscard]] Error CreateStreamSocket(SocketHandle* out);
// Closes the socket; 0 or the error of the close. Null is 0.
Error CloseSocket(SocketHandle socket);

// Starts connecting: 0 when connected at once, 10035 when the connect goes on (wait for
// kSocketConnect, whose error then tells the outcome), else the error.
[[nodiscard]] Error ConnectSocket(SocketHandle socket, const Ipv4Endpoint& to);
// Sends up to size bytes: 0 with *sent, 10035 when nothing can be sent now, else the error
// (10054 and the like when the peer is gone; never a signal).
[[nodiscard]] Error SendSocket(SocketHandle socket, const void* data, uint32_t size,
                               uint32_t* sent);
// Receives up to capacity bytes: 0 with *received (0 received: the peer closed), 10035 when
// nothing has arrived, else the error.
[[nodiscard]] Error ReceiveSocket(SocketHandle socket, void* buffer, uint32_t capacity,
                                  uint32_t* received);

// Sends up to size bytes of an open file from offset straight from the file (POSIX: sendfile;
// file is its descriptor): 0 with *sent (0: the file ends at offset), 10035 when nothing can be
// sent now, else the error; Win32 has no such send (10045), and a file that cannot be sent from
// fails too: its caller then sends the bytes itself. POSIX: the one call that may raise SIGPIPE
// (sendfile has no way to hold it back, and the signal goes to the whole process): a process that
// uses it ignores SIGPIPE (the camera server does).
[[nodiscard]] Error SendFileOnSocket(SocketHandle socket, intptr_t file, uint64_t offset,
                                     uint32_t size, uint32_t* sent);

enum class ShutdownDirection { kSend, kBoth };
[[nodiscard]] Error ShutdownSocket(SocketHandle socket, ShutdownDirection direction);

// The local address and port the socket is bound to.
[[nodiscard]] Error GetLocalEndpoint(SocketHandle socket, Ipv4Endpoint* out);

// Listening, for the server side: binds to the endpoint (port 0 picks a free one) and listens.
[[nodiscard]] Error ListenSocket(SocketHandle socket, const Ipv4Endpoint& on);
// Accepts one waiting connection as a new socket of its own: 0, 10035 when none waits, or the
// error. peer may be null.
[[nodiscard]] Error AcceptSocket(SocketHandle listener, SocketHandle* out, Ipv4Endpoint* peer);

// Waits until one of the events in mask occurs, at most timeoutMs (kInfinite: no limit).
// Returns 0 with *events filled in; 258 when the time-out passed first; 995 when the socket has
// been woken; else the error of the wait. As with Windows Sockets: kSocketRead is reported while
// data waits; kSocketWrite when there is room again after a send that would block; kSocketAccept
// while a connection waits; kSocketConnect once a connect has finished, with 0 or its error
// (10061 refused, 10060 timed out); kSocketClose when the peer has reset the connection (with
// its error), or has closed it in order and no data is left to read (with 0).
[[nodiscard]] Error WaitSocketEvents(SocketHandle socket, uint32_t mask, uint32_t timeoutMs,
                                     NetworkEvents* events);
// Makes the wait in progress on the socket, and every later one, return 995 at once.
[[nodiscard]] Error WakeSocket(SocketHandle socket);

struct SocketClose {
    using Handle = SocketHandle;
    static void Close(Handle handle) { (void)CloseSocket(handle); }
};
// The owner of a SocketHandle.
using Socket = UniqueHandle<SocketClose>;

}  // namespace zv::platform
