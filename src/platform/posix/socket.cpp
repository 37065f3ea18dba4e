/*
 * Gives non-blocking IPv4 stream sockets on Linux the error numbers and event reports of Windows
 * Sockets. Every handle pairs the socket with an eventfd, joined in Adopt for both created and
 * accepted sockets. Calls that cannot finish return kWsaWouldBlock; the caller then uses
 * WaitSocketEvents, which polls both descriptors and has Interpret turn the poll bits into network
 * events. WakeSocket ends such waits from another thread and is permanent for that handle.
 */
#include "platform/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <new>

#include "platform/errors.h"
#include "platform/sync.h"
#include "platform/time.h"

namespace zv::platform {

// The socket and the eventfd that wakes its waits.
struct SocketObject {
    int fd = -1;
    // Written by WakeSocket and never read back, so once set it stays readable.
    int wake = -1;
};

namespace {

// A non-blocking connect that has started gives EINPROGRESS, which is reported like EAGAIN: as on
// Windows, the caller sees "would block" and waits.
Error SocketError(int error) {
    switch (error) {
        case 0:
            return kOk;
        case EAGAIN:
        case EINPROGRESS:
            return kWsaWouldBlock;
        case EALREADY:
            return kWsaAlready;
        case EINTR:
            return kWsaInterrupted;
        case EACCES:
        case EPERM:
            return kWsaAccessDenied;
        case EFAULT:
            return kWsaFault;
        case EINVAL:
            return kWsaInvalidArgument;
        case EMFILE:
        case ENFILE:
            return kWsaTooManySockets;
        case EBADF:
        case ENOTSOCK:
            return kWsaNotSocket;
        case EMSGSIZE:
            return kWsaMessageSize;
        case EAFNOSUPPORT:
            return kWsaAddressFamilyNotSupported;
        case EADDRINUSE:
            return kWsaAddressInUse;
        case EADDRNOTAVAIL:
            return kWsaAddressNotAvailable;
        case ENETDOWN:
            return kWsaNetworkDown;
        case ENETUNREACH:
            return kWsaNetworkUnreachable;
        case ECONNABORTED:
            return kWsaConnectionAborted;
        case ECONNRESET:
        case EPIPE:
            return kWsaConnectionReset;
        case ENOBUFS:
        case ENOMEM:
            return kWsaNoBufferSpace;
        case EISCONN:
            return kWsaIsConnected;
        case ENOTCONN:
            return kWsaNotConnected;
        case ETIMEDOUT:
            return kWsaTimedOut;
        case ECONNREFUSED:
            return kWsaConnectionRefused;
        case EHOSTUNREACH:
        case EHOSTDOWN:
            return kWsaHostUnreachable;
        default:
            return kWsaInvalidArgument;
    }
}

// Call it before anything else can change errno; Adopt, for example, takes the error before it
// closes fd.
Error LastSocketError() {
    return SocketError(errno);
}

// The address bytes are copied as they stand, already in network order; only the port is
// converted.
sockaddr_in ToAddress(const Ipv4Endpoint& endpoint) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(endpoint.port);
    std::memcpy(&address.sin_addr, endpoint.address, sizeof endpoint.address);
    return address;
}

Ipv4Endpoint FromAddress(const sockaddr_in& address) {
    Ipv4Endpoint endpoint;
    std::memcpy(endpoint.address, &address.sin_addr, sizeof endpoint.address);
    endpoint.port = ntohs(address.sin_port);
    return endpoint;
}

// Wraps a connected or listening descriptor with its wake-up; closes fd on failure.
Error Adopt(int fd, SocketHandle* out) {
    // Non-blocking, so that a write to a full counter returns EAGAIN instead of holding up the
    // thread that wakes.
    const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        const auto error = LastSocketError();
        close(fd);
        return error;
    }
    auto* object = new (std::nothrow) SocketObject{fd, wake};
    if (object == nullptr) {
        close(wake);
        close(fd);
        return kWsaNoBufferSpace;
    }
    *out = object;
    return kOk;
}

// Reading SO_ERROR also clears it, so a second call for the same failure would return 0. If the
// query itself fails, its errno stands in for the answer.
int PendingError(int fd) {
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        return errno;
    }
    return error;
}

// What the descriptor's poll state means in network events, among those of mask.
void Interpret(const SocketObject& socket, short revents, uint32_t mask, NetworkEvents& events) {
    const bool failed = (revents & POLLERR) != 0;
    const bool hungUp = (revents & (POLLHUP | POLLRDHUP)) != 0;
    // Fetched once and kept, because the read clears it; the branches below share this value.
    const auto error = failed ? SocketError(PendingError(socket.fd)) : kOk;

    // While a connect is awaited, nothing else is looked at. Writable without POLLERR normally
    // means success: the pending error is then 0 and becomes kOk.
    if ((mask & kSocketConnect) != 0 && (revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
        events.reported |= kSocketConnect;
        events.errors[kSocketConnectBit] = failed ? error : SocketError(PendingError(socket.fd));
        return;
    }
    // A listener has nothing to read and no peer to close.
    if ((mask & kSocketAccept) != 0) {
        if ((revents & POLLIN) != 0) {
            events.reported |= kSocketAccept;
        }
        return;
    }
    // Data left to read, and whether the peer is gone. Readable without a hang-up is data; only
    // after a hang-up does a peek tell whether anything is left before the end.
    bool dataLeft = (revents & POLLIN) != 0 && !hungUp && !failed;
    bool closed = hungUp || failed;
    Error closeError = error;
    // The peek settles the unclear cases. Say the peer sends 5 bytes and closes: POLLIN and
    // POLLRDHUP arrive together, the peek finds a byte, and read is reported while close is held
    // back. Once the 5 bytes are read, the peek returns 0 and close is reported.
    if ((mask & (kSocketRead | kSocketClose)) != 0 && !dataLeft &&
        (revents & (POLLIN | POLLRDHUP)) != 0) {
        char byte = 0;
        const ssize_t peeked = recv(socket.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (peeked > 0) {
            dataLeft = true;
        } else if (peeked == 0) {
            // closeError is left alone, so an error already taken from the socket is still the one
            // reported with the close.
            closed = true;
        } else if (errno != EAGAIN && errno != EINTR) {
            // EAGAIN and EINTR say nothing about the peer; any other failure of the peek ends the
            // connection and replaces the close error.
            closed = true;
            closeError = LastSocketError();
        }
    }
    if ((mask & kSocketRead) != 0 && dataLeft) {
        events.reported |= kSocketRead;
    }
    if ((mask & kSocketWrite) != 0 && (revents & POLLOUT) != 0) {
        events.reported |= kSocketWrite;
    }
    // As on Windows, an orderly close is reported once no data is left to read; a reset at once.
    if ((mask & kSocketClose) != 0 && closed && !dataLeft) {
        events.reported |= kSocketClose;
        events.errors[kSocketCloseBit] = closeError;
    }
    // A failure that none of the events asked for names: report them with the error, so that
    // the caller's next call meets it instead of waiting on.
    if (events.reported == 0 && failed) {
        for (uint32_t bit = 0; bit < 10; ++bit) {
            if ((mask & (1u << bit)) != 0) {
                events.reported |= 1u << bit;
                events.errors[bit] = error;
            }
        }
    }
}

}  // namespace

namespace detail {

Error SystemStartSocketLibrary(uint16_t requested, uint16_t* obtained) {
    // As Windows Sockets 2.2 answers: below 1.0 is refused, above 2.2 gets 2.2.
    const uint32_t major = requested & 0xFFu;
    // The major version is in the low byte and the minor in the high one: 0x0302 asks for 2.3 and
    // obtains 0x0202, while 0x0101 is returned unchanged.
    const uint32_t minor = requested >> 8u;
    if (major < 1) {
        return kWsaVersionNotSupported;
    }
    *obtained = (major > 2 || (major == 2 && minor > 2)) ? uint16_t{0x0202} : requested;
    return kOk;
}

void SystemStopSocketLibrary() {}

}  // namespace detail

Error GetOwnHostName(std::string& name) {
    char buffer[HOST_NAME_MAX + 1] = {};
    // The buffer starts zeroed and its last byte is never offered, so the name is terminated even
    // if it was cut.
    if (gethostname(buffer, sizeof buffer - 1) != 0) {
        return LastSocketError();
    }
    name = buffer;
    return kOk;
}

// Takes the first IPv4 address the resolver lists. The port is set to 0, since no service was
// looked up; out is written only on success.
Error LookUpHostAddress(const char* name, Ipv4Endpoint* out) {
    if (name == nullptr || out == nullptr) {
        return kWsaFault;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Without a socket type the resolver may list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int status = getaddrinfo(name, nullptr, &hints, &found);
    if (status != 0) {
        switch (status) {
            case EAI_AGAIN:
                return kWsaTryAgain;
            case EAI_FAIL:
                return kWsaNoRecovery;
            case EAI_MEMORY:
                return kWsaNoBufferSpace;
            // For this status alone the cause is in errno.
            case EAI_SYSTEM:
                return LastSocketError();
            default:
                return kWsaHostNotFound;
        }
    }
    auto result = kWsaHostNotFound;
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET && entry->ai_addrlen >= sizeof(sockaddr_in)) {
            sockaddr_in address{};
            // Copied into a local of the right type rather than read through a cast pointer.
            std::memcpy(&address, entry->ai_addr, sizeof address);
            *out = FromAddress(address);
            out->port = 0;
            result = kOk;
            break;
        }
    }
    freeaddrinfo(found);
    return result;
}

Error CreateStreamSocket(SocketHandle* out) {
    if (out == nullptr) {
        return kWsaFault;
    }
    *out = nullptr;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return LastSocketError();
    }
    return Adopt(fd, out);
}

// Frees the handle, so no other thread may still be waiting on it or using it: wake such a thread
// and let it finish first. A null handle counts as closed.
Error CloseSocket(SocketHandle socket) {
    if (socket == nullptr) {
        return kOk;
    }
    auto result = kOk;
    // On Linux the descriptor is released even when close is interrupted. Trying again could close
    // a descriptor another thread has just been given, so EINTR counts as done.
    if (close(socket->fd) != 0 && errno != EINTR) {
        result = LastSocketError();
    }
    close(socket->wake);
    delete socket;
    return result;
}

// Usually returns kWsaWouldBlock while the connection is being made; waiting for kSocketConnect
// then gives the outcome.
Error ConnectSocket(SocketHandle socket, const Ipv4Endpoint& to) {
    if (socket == nullptr) {
        return kWsaNotSocket;
    }
    const sockaddr_in address = ToAddress(to);
    if (connect(socket->fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        return kOk;
    }
    return LastSocketError();
}

// May send less than size; the caller goes on from *sent, which is left unwritten on failure.
Error SendSocket(SocketHandle socket, const void* data, uint32_t size, uint32_t* sent) {
    if (socket == nullptr) {
        return kWsaNotSocket;
    }
    if (sent == nullptr || (data == nullptr && size != 0)) {
        return kWsaFault;
    }
    const size_t count = size > static_cast<uint32_t>(INT_MAX) ? INT_MAX : size;
    // MSG_NOSIGNAL turns a write to a closed connection into EPIPE, reported as a reset, instead
    // of a SIGPIPE that would by default end the process.
    const ssize_t result = send(socket->fd, data, count, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (result < 0) {
        return LastSocketError();
    }
    *sent = static_cast<uint32_t>(result);
    return kOk;
}

// With a nonzero capacity, kOk and 0 bytes received mean that the peer has ended its side; no data
// yet is kWsaWouldBlock instead.
Error ReceiveSocket(SocketHandle socket, void* buffer, uint32_t capacity, uint32_t* received) {
    if (socket == nullptr) {
        return kWsaNotSocket;
    }
    if (received == nullptr || (buffer == nullptr && capacity != 0)) {
        return kWsaFault;
    }
    const size_t count = capacity > static_cast<uint32_t>(INT_MAX) ? INT_MAX : capacity;
    const ssize_t result = recv(socket->fd, buffer, count, MSG_DONTWAIT);
    if (result < 0) {
        return LastSocketError();
    }
    *received = static_cast<uint32_t>(result);
    return kOk;
}

Error SendFileOnSocket(SocketHandle socket, intptr_t file, uint64_t offset, uint32_t size,
                       uint32_t* sent) {
    if (socket == nullptr) {
        return kWsaNotSocket;
    }
    // off_t is signed, so larger offsets could not be represented after the cast below.
    if (sent == nullptr || offset > static_cast<uint64_t>(INT64_MAX)) {
        return kWsaFault;
    }
    // The socket is non-blocking: sendfile sends what fits now.
    auto at = static_cast<off_t>(offset);
    const size_t count = size > static_cast<uint32_t>(INT_MAX) ? INT_MAX : size;
    ssize_t result = 0;
    do {
        // Reads at the offset in the local variable, so the file's own position does not move and
        // several sends can share one descriptor. A file that ends early gives a short count, or 0
        // at its end.
        result = sendfile(socket->fd, static_cast<int>(file), &at, count);
    } while (result < 0 && errno == EINTR);
    if (result < 0) {
        return LastSocketError();
    }
    *sent = static_cast<uint32_t>(result);
    return kOk;
}

Error ShutdownSocket(SocketHandle socket, ShutdownDirection direction) {
    if (socket == nullptr) {
        return kWsaNotSocket;
    }
    const int how = direction == ShutdownDirection::kSend ? SHUT_WR : SHUT_RDWR;
    return shutdown(socket->fd, how) == 0 ? kOk : LastSocketError();
}

// After ListenSocket with port 0 this is how to learn the port the system picked.
Error GetLocalEndpoint(SocketHandle socket, Ipv4Endpoint* out) {
    if (socket == nullptr) {
        return kWsaNotSocket;
    }
    if (out == nullptr) {
        return kWsaFault;
    }
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (getsockname(socket->fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return LastSocketError();
    }
    *out = FromAddress(address);
    return kOk;
}

Error ListenSocket(SocketHandle socket, const Ipv4Endpoint& on) {
    if (socket == nullptr) {
        return kWsaNotSocket;
    }
    // A restarted server may bind its port again while old connections linger in TIME_WAIT.
    const int reuse = 1;
    // Has to be set before bind to have an effect on it.
    if (setsockopt(socket->fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0) {
        return LastSocketError();
    }
    const sockaddr_in address = ToAddress(on);
    if (bind(socket->fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(socket->fd, SOMAXCONN) != 0) {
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
    socklen_t length = sizeof address;
    // On Linux an accepted socket does not inherit these flags from its listener, so they are
    // asked for again.
    const int fd = accept4(listener->fd, reinterpret_cast<sockaddr*>(&address), &length,
                           SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        return LastSocketError();
    }
    if (peer != nullptr) {
        *peer = FromAddress(address);
    }
    // If this fails, the accepted connection is closed, though peer has been filled in already.
    return Adopt(fd, out);
}

// Waits until an event of mask occurs, the time runs out or WakeSocket is called. A timeout of 0
// polls once without blocking.
Error WaitSocketEvents(SocketHandle socket, uint32_t mask, uint32_t timeoutMs,
                       NetworkEvents* events) {
    if (socket == nullptr) {
        return kWsaNotSocket;
    }
    if (events == nullptr) {
        return kWsaFault;
    }
    *events = NetworkEvents{};
    short interest = 0;
    if ((mask & (kSocketRead | kSocketAccept)) != 0) {
        interest |= POLLIN;
    }
    if ((mask & (kSocketWrite | kSocketConnect)) != 0) {
        interest |= POLLOUT;
    }
    // The end of a peer's stream shows up as readable, so close needs POLLIN too. POLLERR and
    // POLLHUP need no request: poll reports them regardless.
    if ((mask & (kSocketRead | kSocketClose)) != 0) {
        interest |= POLLIN | POLLRDHUP;
    }
    const uint32_t start = TickCount();
    for (;;) {
        int wait = -1;
        if (timeoutMs != kInfinite) {
            // Unsigned subtraction survives a wrap of the tick count: from 0xFFFFFFF0 to 0x10 is
            // 0x20, or 32 ms. The remainder is worked out anew each round, so signals do not
            // lengthen the wait.
            const uint32_t elapsed = TickCount() - start;
            const uint32_t left = elapsed < timeoutMs ? timeoutMs - elapsed : 0;
            wait = left > static_cast<uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(left);
        }
        pollfd watched[2] = {{socket->fd, interest, 0}, {socket->wake, POLLIN, 0}};
        const int ready = poll(watched, 2, wait);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return LastSocketError();
        }
        // Tested before the socket's own state, so a wake-up wins over data that arrives at the
        // same time.
        if ((watched[1].revents & POLLIN) != 0) {
            return kErrorOperationAborted;
        }
        if ((watched[0].revents & POLLNVAL) != 0) {
            return kWsaNotSocket;
        }
        if (ready > 0) {
            Interpret(*socket, watched[0].revents, mask, *events);
            if (events->reported != 0) {
                return kOk;
            }
            // Readable, but no data and no close (another reader took it): wait on, briefly
            // yielding so that a state that stays the same does not spin the processor.
            SleepMs(1);
        }
        // The second test is for rounds in which the socket was ready but nothing was reported, as
        // when only close is asked for and unread data remains; poll alone would never time out
        // there.
        if (ready == 0 || (timeoutMs != kInfinite && TickCount() - start >= timeoutMs)) {
            return kErrorWaitTimeout;
        }
    }
}

Error WakeSocket(SocketHandle socket) {
    if (socket == nullptr) {
        return kWsaNotSocket;
    }
    // An eventfd takes writes of exactly eight bytes, hence the 64-bit type.
    const uint64_t one = 1;
    // The counter stays nonzero: every later wait sees it too. A full counter is still set.
    if (write(socket->wake, &one, sizeof one) < 0 && errno != EAGAIN) {
        return LastSocketError();
    }
    return kOk;
}

}  // namespace zv::platform
