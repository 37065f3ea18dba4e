/*
 * Forwards the SocketLibrary interface to the platform layer through one stateless object, which
 * SystemSocketLibrary creates on its first call and returns by reference from then on.
 */
#include "client/socket_library.h"

namespace zv {
namespace {

class PlatformSocketLibrary final : public SocketLibrary {
  public:
    platform::Error Start(uint16_t* version) const override {
        return platform::StartSocketLibrary(kSocketVersion20, version);
    }
    void Stop() const override { platform::StopSocketLibrary(); }
    // The result of the close is dropped, since creating the socket already answers the question.
    bool CanCreateTcpSocket() const override {
        platform::SocketHandle socket = nullptr;
        if (platform::CreateStreamSocket(&socket) != platform::kOk) {
            return false;
        }
        (void)platform::CloseSocket(socket);
        return true;
    }
};

}  // namespace

const SocketLibrary& SystemSocketLibrary() {
    static const PlatformSocketLibrary library;
    return library;
}

}  // namespace zv
