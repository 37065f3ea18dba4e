/*
 * Asks the Linux kernel, over a netlink socket, who owns the peer's end of a TCP connection.
 * UserOfPeer sends one request that describes the connection as the peer sees it, ReadOwner waits
 * for the answer and takes the uid from the matching socket, and UserOfPeer compares it with this
 * process's effective uid. Each call opens and closes its own netlink socket, so nothing is kept
 * between calls.
 */
#include "host/peer_user.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/posix/system_error.h"
#include "platform/errors.h"

namespace zv::server::host {
namespace {

// How long the kernel's answer may take: it comes at once, as the request is sent.
constexpr int kAnswerWaitMs = 1000;

// The message as it is sent: the kernel expects the body straight after the header. The header's
// 16 bytes leave no padding before the body, so sizeof the struct is also the message length.
struct DiagRequest {
    nlmsghdr header;
    inet_diag_req_v2 body;
};

// The socket's identity as the diagnostics give it: local (source) and remote (destination)
// address and port, in network order.
inet_diag_sockid SocketId(const platform::Ipv4Endpoint& own, const platform::Ipv4Endpoint& other) {
    inet_diag_sockid id{};
    id.idiag_sport = htons(own.port);
    id.idiag_dport = htons(other.port);
    // The address bytes are copied as they lie, while the ports above need htons. IPv4 uses the
    // first of the four address words; the others stay zero.
    std::memcpy(&id.idiag_src[0], own.address, sizeof own.address);
    std::memcpy(&id.idiag_dst[0], other.address, sizeof other.address);
    // The kernel's cookie for the socket is not known here, so the lookup must go by addresses and
    // ports alone.
    id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    return id;
}

// Leaves out the cookie and the interface: the answer carries the socket's real values there,
// while the request holds placeholders, so comparing the whole struct would fail.
bool SameConnection(const inet_diag_sockid& a, const inet_diag_sockid& b) {
    return a.idiag_sport == b.idiag_sport && a.idiag_dport == b.idiag_dport &&
           a.idiag_src[0] == b.idiag_src[0] && a.idiag_dst[0] == b.idiag_dst[0];
}

// Reads the answer to the request for wanted: the owner's uid, or the error.
platform::Error ReadOwner(int fd, const inet_diag_sockid& wanted, uid_t& owner) {
    pollfd ready{fd, POLLIN, 0};
    const int polled = poll(&ready, 1, kAnswerWaitMs);
    // Zero means that the wait ran out, and errno says nothing then; only a negative result has an
    // errno to translate.
    if (polled <= 0) {
        return polled == 0 ? platform::kErrorWaitTimeout : ErrorOfErrno(errno);
    }
    alignas(nlmsghdr) unsigned char answer[8192];
    const ssize_t received = recv(fd, answer, sizeof answer, MSG_DONTWAIT);
    if (received < 0) {
        return ErrorOfErrno(errno);
    }
    auto length = static_cast<unsigned int>(received);
    for (auto* message = reinterpret_cast<nlmsghdr*>(answer); NLMSG_OK(message, length);
         message = NLMSG_NEXT(message, length)) {
        if (message->nlmsg_type == NLMSG_ERROR) {
            // The length is checked before the payload is read as nlmsgerr, since NLMSG_OK only
            // vouches for the message as a whole.
            if (message->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) {
                return platform::kErrorGenFailure;
            }
            const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(message));
            // ENOENT: no socket of this host has that identity.
            return ErrorOfErrno(-error->error);
        }
        if (message->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
            message->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
            continue;
        }
        const auto* socket = static_cast<const inet_diag_msg*>(NLMSG_DATA(message));
        // The kernel's lookup can fall back to a listening socket on the same port, whose owner
        // says nothing about this connection. Hence the state and both ends are checked before the
        // uid is taken.
        if (socket->idiag_family == AF_INET && socket->idiag_state != TCP_LISTEN &&
            SameConnection(socket->id, wanted)) {
            owner = socket->idiag_uid;
            return platform::kOk;
        }
    }
    return platform::kErrorFileNotFound;
}

}  // namespace

PeerUser UserOfPeer(const platform::Ipv4Endpoint& peer, const platform::Ipv4Endpoint& local,
                    platform::Error& error) {
    const int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) {
        error = ErrorOfErrno(errno);
        return PeerUser::kUnknown;
    }
    // The peer's own socket: its local end is the peer, its remote end this server.
    DiagRequest request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.body.sdiag_family = AF_INET;
    request.body.sdiag_protocol = IPPROTO_TCP;
    // One bit for each TCP state: with all of them set, no state is excluded.
    request.body.idiag_states = ~0u;
    // With a client at port 50000 connected to port 8000 here, the source port is 50000 and the
    // destination 8000. The other way round, the request would describe this server's own accepted
    // socket and give this server's own user.
    request.body.id = SocketId(peer, local);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    uid_t owner = 0;
    if (sendto(fd, &request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&kernel),
               sizeof kernel) != static_cast<ssize_t>(sizeof request)) {
        error = ErrorOfErrno(errno);
    } else {
        error = ReadOwner(fd, request.body.id, owner);
    }
    // Closed on success and failure alike. The error was translated before this, as close may
    // change errno.
    close(fd);
    if (error != platform::kOk) {
        return PeerUser::kUnknown;
    }
    return owner == geteuid() ? PeerUser::kOwn : PeerUser::kOther;
}

}  // namespace zv::server::host
