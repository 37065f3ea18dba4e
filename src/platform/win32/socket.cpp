/*
 * Gives non-blocking IPv4 stream sockets on top of Windows Sockets. Created and accepted sockets
 * both pass through Adopt, which pairs them with a network event and a wake event. Calls that
 * cannot finish at once return the system's would-block error, and the caller then uses
 * WaitSocketEvents and tries again. A wait attaches the network event only for its own duration,
 * so a socket takes one waiter at a time, while WakeSocket may end that wait from another thread.
 */
#include "platform/socket.h"
#include "platform/win32/windows_shim.h"

#include <climits>
#include <cstring>
#include <new>

#include "platform/errors.h"
#include "platform/sync.h"

namespace zv::platform {

// The equal values let masks and error slots pass between callers and the system without
// translation; the copy loop in WaitSocketEvents also relies on there being ten slots.
static_assert(kSocketRead == FD_READ && kSocketWrite == FD_WRITE && kSocketAccept == FD_ACCEPT &&
                  kSocketConnect == FD_CONNECT && kSocketClose == FD_CLOSE,
              "the event bits are those of Windows Sockets");
static_assert(kSocketReadBit == FD_READ_BIT && kSocketWriteBit == FD_WRITE_BIT &&
                  kSocketAcceptBit == FD_ACCEPT_BIT && kSocketConnectBit == FD_CONNECT_BIT &&
                  kSocketCloseBit == FD_CLOSE_BIT && FD_MAX_EVENTS == 10,
              "the error slots are those of Windows Sockets");

// The socket, the event its network events are associated with, and the manual-reset event
// that wakes its waits.
struct SocketObject {
    SOCKET socket = INVALID_SOCKET;
    WSAEVENT network = WSA_INVALID_EVENT;
    WSAEVENT wake = WSA_INVALID_EVENT;
};

namespace {

// Must run right after the failed call, before another one replaces the thread's last error.
Error LastSocketError() {
    return Error(static_cast<uint32_t>(::WSAGetLastError()));
}

// Only the port changes byte order; the address bytes are copied as they stand and so must already
// be in network order.
sockaddr_in ToAddress(const Ipv4Endpoint& endpoint) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = ::htons(endpoint.port);
    std::memcpy(&address.sin_addr, endpoint.address, sizeof endpoint.address);
    return address;
}

Ipv4Endpoint FromAddress(const sockaddr_in& address) {
    Ipv4Endpoint endpoint;
    std::memcpy(endpoint.address, &address.sin_addr, sizeof endpoint.address);
    endpoint.port = ::ntohs(address.sin_port);
    return endpoint;
}

// Wraps a socket with its two events and makes it non-blocking (an association with no network
// events does that); closes the socket on failure.
Error Adopt(SOCKET socket, SocketHandle* out) {
    // Started programs inherit nothing, whatever the start's own inheritance flag says.
    ::SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
    auto* object = new (std::nothrow) SocketObject;
    if (object == nullptr) {
        ::closesocket(socket);
        return kWsaNoBufferSpace;
    }
    object->socket = socket;
    object->network = ::WSACreateEvent();
    // Manual-reset and at first unsignaled. Nothing here resets it, so a wake is not lost when it
    // comes before the wait.
    object->wake = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (object->network == WSA_INVALID_EVENT || object->wake == nullptr ||
        ::WSAEventSelect(socket, object->network, 0) != 0) {
        // Taken before the cleanup, whose own calls could overwrite the last error.
        const Error error = object->wake == nullptr ? Error(::GetLastError()) : LastSocketError();
        if (object->wake != nullptr) {
            ::CloseHandle(object->wake);
        }
        if (object->network != WSA_INVALID_EVENT) {
            ::WSACloseEvent(object->network);
        }
        ::closesocket(socket);
        delete object;
        // A failure whose error reads 0 must not look like success, as out has not been given a
        // handle.
        return error != kOk ? error : kWsaNoBufferSpace;
    }
    *out = object;
    return kOk;
}

}  // namespace

namespace detail {

// The version holds the major number in its low byte: 0x0202 is 2.2. The system may settle on a
// lower one, which obtained reports. Each successful start needs one SystemStopSocketLibrary.
Error SystemStartSocketLibrary(uint16_t requested, uint16_t* obtained) {
    WSADATA data{};
    const int result = ::WSAStartup(requested, &data);
    // WSAStartup returns its error directly; WSAGetLastError cannot be relied on when the start
    // failed.
    if (result != 0) {
        return Error(static_cast<uint32_t>(result));
    }
    *obtained = data.wVersion;
    return kOk;
}

void SystemStopSocketLibrary() {
    ::WSACleanup();
}

}  // namespace detail

Error GetOwnHostName(std::string& name) {
    char buffer[261] = {};
    // The last byte is held back and stays zero, so the name is terminated in every case.
    if (::gethostname(buffer, sizeof buffer - 1) != 0) {
        return LastSocketError();
    }
    name = buffer;
    return kOk;
}

Error LookUpHostAddress(const char* name, Ipv4Endpoint* out) {
    if (name == nullptr || out == nullptr) {
        return kWsaFault;
    }
    addrinfo hints{};
    // One family and one socket type keep the list to entries that a stream socket here can use.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int status = ::getaddrinfo(name, nullptr, &hints, &found);
    if (status != 0) {
        return Error(static_cast<uint32_t>(status));
    }
    auto result = kWsaHostNotFound;
    // The first usable entry wins; if there is none, the result stays kWsaHostNotFound and out is
    // left alone.
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET && entry->ai_addrlen >= sizeof(sockaddr_in)) {
            sockaddr_in address{};
            std::memcpy(&address, entry->ai_addr, sizeof address);
            *out = FromAddress(address);
            // No service was looked up, so the caller has to fill in the port.
            out->port = 0;
            result = kOk;
            break;
        }
    }
    ::freeaddrinfo(found);
    return result;
}

Error CreateStreamSocket(SocketHandle* out) {
    if (out == nullptr) {
        return kWsaFault;
    }
    *out = nullptr;
    const SOCKET socket = ::WSASocketA(AF_INET, SOCK_STREAM, 0, nullptr, 0, WSA_FLAG_OVERLAPPED);
    if (socket == INVALID_SOCKET) {
        return LastSocketError();
    }
    // Adopt owns the socket from here and closes it if it fails.
    return Adopt(socket, out);
}

Error CloseSocket(SocketHandle socket) {
    if (socket == nullptr) {
        return kOk;
    }
    // The socket goes first, which ends its tie to the event closed next. The handle is gone even
    // when an error is returned, so it must not be closed again or be in use by a wait.
    const Error result = ::closesocket(socket->socket) == 0 ? kOk : LastSocketError();
    ::WSACloseEvent(socket->network);
    ::CloseHandle(socket->wake);
    delete socket;
    return result;
}

Error ConnectSocket(SocketHandle socket, const Ipv4Endpoint& to) {
    if (socket == nullptr) {
        return kWsaNotSocket;
    }
    const sockaddr_in address = ToAddress(to);
    // On a non-blocking socket the usual outcome is the would-block error, which means that the
    // connection is under way; a wait for kSocketConnect gives its result.
    if (::connect(socket->socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) ==
        0) {
        return kOk;
    }
    return LastSocketError();
}

Error SendSocket(SocketHandle socket, const void* data, uint32_t size, uint32_t* sent) {
    if (socket == nullptr) {
        return kWsaNotSocket;
    }
    if (sent == nullptr || (data == nullptr && size != 0)) {
        return kWsaFault;
    }
    // The system takes an int: 3000000000 bytes are offered as 2147483647. Fewer may be accepted
    // still, so the caller goes on from sent.
    const int count = size > static_cast<uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
    const int result = ::send(socket->socket, static_cast<const char*>(data), count, 0);
    if (result == SOCKET_ERROR) {
        return LastSocketError();
    }
    *sent = static_cast<uint32_t>(result);
    return kOk;
}

Error ReceiveSocket(SocketHandle socket, void* buffer, uint32_t capacity, uint32_t* received) {
    if (socket == nullptr) {
        return kWsaNotSocket;
    }
    if (received == nullptr || (buffer == nullptr && capacity != 0)) {
        return kWsaFault;
    }
    const int count =
        capacity > static_cast<uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(capacity);
    // With a non-zero capacity, kOk and 0 bytes mean that the peer has finished sending.
    const int result = ::recv(socket->socket, static_cast<char*>(buffer), count, 0);
    if (result == SOCKET_ERROR) {
        return LastSocketError();
    }
    *received = static_cast<uint32_t>(result);
    return kOk;
}

Error SendFileOnSocket(SocketHandle, intptr_t, uint64_t, uint32_t, uint32_t* sent) {
    // WSAEOPNOTSUPP: the caller sends the file's bytes itself.
    constexpr Error kOperationNotSupported{10045};
    if (sent != nullptr) {
        *sent = 0;
    }
    return kOperationNotSupported;
}

// Stops traffic but keeps the handle, which still needs CloseSocket.
Error ShutdownSocket(SocketHandle socket, ShutdownDirection direction) {
    if (socket == nullptr) {
        return kWsaNotSocket;
    }
    const int how = direction == ShutdownDirection::kSend ? SD_SEND : SD_BOTH;
    return ::shutdown(socket->socket, how) == 0 ? kOk : LastSocketError();
}

Error GetLocalEndpoint(SocketHandle socket, Ipv4Endpoint* out) {
    if (socket == nullptr) {
        return kWsaNotSocket;
    }
    if (out == nullptr) {
        return kWsaFault;
    }
    sockaddr_in address{};
    int length = sizeof address;
    // After ListenSocket on port 0 this tells which port the system picked.
    if (::getsockname(socket->socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return LastSocketError();
    }
    *out = FromAddress(address);
    return kOk;
}

Error ListenSocket(SocketHandle socket, const Ipv4Endpoint& on) {
    if (socket == nullptr) {
        return kWsaNotSocket;
    }
    // No other socket may bind the same port while this one listens.
    const BOOL exclusive = TRUE;
    // Must come before bind, which is where the option takes effect.
    if (::setsockopt(socket->socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                     reinterpret_cast<const char*>(&exclusive), sizeof exclusive) != 0) {
        return LastSocketError();
    }
    const sockaddr_in address = ToAddress(on);
    if (::bind(socket->socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket->socket, SOMAXCONN) != 0) {
        return LastSocketError();
    }
    return kOk;
}

Error AcceptSocket(SocketHandle listener, SocketHandle* out, Ipv4Endpoint* peer) {
    if (listener == nullptr) {
        return kWsaNotSocket;
    }
    if (out == nullptr) {
        return kWsaFault;
    }
    *out = nullptr;
    sockaddr_in address{};
    int length = sizeof address;
    const SOCKET socket =
        ::accept(listener->socket, reinterpret_cast<sockaddr*>(&address), &length);
    if (socket == INVALID_SOCKET) {
        return LastSocketError();
    }
    // Written before Adopt, so peer may be filled in although the call then fails and leaves out
    // null.
    if (peer != nullptr) {
        *peer = FromAddress(address);
    }
    // The accepted socket comes associated with the listener's event; Adopt gives it its own.
    return Adopt(socket, out);
}

// Attaches the events in mask, waits for one of them, for a wake or for the timeout, and detaches
// again. The call returns kOk for a network signal, and events->reported then says which of the
// wanted events occurred.
Error WaitSocketEvents(SocketHandle socket, uint32_t mask, uint32_t timeoutMs,
                       NetworkEvents* events) {
    if (socket == nullptr) {
        return kWsaNotSocket;
    }
    if (events == nullptr) {
        return kWsaFault;
    }
    *events = NetworkEvents{};
    // A connect or close is reported once: start from a clean event so that an old signal
    // does not stand for it.
    if ((mask & (kSocketConnect | kSocketClose)) != 0 && !::WSAResetEvent(socket->network)) {
        return LastSocketError();
    }
    // A connect that finished before this association may not be reported again; the room to
    // send that a connected socket has is, so a connect wait also asks for it.
    const bool connecting = (mask & kSocketConnect) != 0;
    const long selected = static_cast<long>(mask) | (connecting ? FD_WRITE : 0);
    // Each association replaces the one before, and the system signals at once if data, a pending
    // connection or room to send is already there.
    if (::WSAEventSelect(socket->socket, socket->network, selected) != 0) {
        return LastSocketError();
    }
    // With both events signaled the lower index is returned, so network news goes before a wake.
    const WSAEVENT watched[2] = {socket->network, socket->wake};
    const DWORD waited = ::WSAWaitForMultipleEvents(2, watched, FALSE, timeoutMs, FALSE);
    auto result = kOk;
    if (waited == WSA_WAIT_EVENT_0) {
        WSANETWORKEVENTS found{};
        // Fetches the recorded events, clears them and resets the network event in one step.
        if (::WSAEnumNetworkEvents(socket->socket, socket->network, &found) != 0) {
            result = LastSocketError();
        } else {
            uint32_t reported = static_cast<uint32_t>(found.lNetworkEvents);
            // All slots are copied, but one has a meaning only where its bit is reported.
            for (uint32_t bit = 0; bit < 10; ++bit) {
                events->errors[bit] = Error(static_cast<uint32_t>(found.iErrorCode[bit]));
            }
            // Room to send proves that the connection stands. For a mask of 0x10 and a found value
            // of 0x02, the connect bit makes it 0x12, and the mask below leaves 0x10, hiding the
            // write event that was not asked for.
            if (connecting && (reported & (kSocketConnect | kSocketWrite)) == kSocketWrite) {
                reported |= kSocketConnect;
                events->errors[kSocketConnectBit] = kOk;
            }
            events->reported = reported & mask;
        }
    } else if (waited == WSA_WAIT_EVENT_0 + 1) {
        result = kErrorOperationAborted;
    } else if (waited == WSA_WAIT_TIMEOUT) {
        result = kErrorWaitTimeout;
    } else {
        result = LastSocketError();
    }
    // Runs on every outcome of the wait, so that later traffic does not signal the event. Its own
    // failure is reported only if nothing failed earlier.
    if (::WSAEventSelect(socket->socket, socket->network, 0) != 0 && result == kOk) {
        result = LastSocketError();
    }
    return result;
}

// The event stays signaled, so later waits on this socket also end with kErrorOperationAborted
// unless network news comes first.
Error WakeSocket(SocketHandle socket) {
    if (socket == nullptr) {
        return kWsaNotSocket;
    }
    return ::SetEvent(socket->wake) ? kOk : Error(::GetLastError());
}

}  // namespace zv::platform
