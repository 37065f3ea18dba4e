// Whose the other end of a TCP connection is, for connections from this host: the server that a
// client started serves that client's user alone.
#pragma once

#include <cstdint>

#include "platform/socket.h"

namespace zv::server::host {

enum class PeerUser {
    kOwn,      // the user this server runs as
    kOther,    // another user
    kUnknown,  // not to be told: the peer is not on this host, or the system did not say
};

// The user of the socket at peer that is connected to local, where this server accepted the
// connection: on Linux the owner of the peer's socket as the kernel's socket diagnostics give it,
// on Win32 the user of the process that owns the connection. error is 0, or why kUnknown.
[[nodiscard]] PeerUser UserOfPeer(const platform::Ipv4Endpoint& peer,
                                  const platform::Ipv4Endpoint& local, platform::Error& error);

}  // namespace zv::server::host
