// The socket library as the client's initialisation starts, checks and stops it.
#pragma once

#include <cstdint>

#include "platform/socket.h"

namespace zv {

using platform::kSocketVersion20;

class SocketLibrary {
  public:
    virtual ~SocketLibrary() = default;

    // Starts the library asking for version 2.0: 0, with *version the version obtained, or the
    // start's error code. Every successful start is matched by one Stop.
    [[nodiscard]] virtual platform::Error Start(uint16_t* version) const = 0;
    virtual void Stop() const = 0;
    // True when a TCP stream socket of the Internet family can be created; it is closed at once.
    [[nodiscard]] virtual bool CanCreateTcpSocket() const = 0;
};

// The system's socket library (the platform layer's, with its test seam).
[[nodiscard]] const SocketLibrary& SystemSocketLibrary();

}  // namespace zv
