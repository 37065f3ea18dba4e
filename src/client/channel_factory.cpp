/*
 * Holds the library's own channel factory and the pointer that lets a test replace it.
 * ClientChannelFactory picks between the two at each call, so a change affects later requests and
 * not channels already made.
 */
#include "client/channel_factory.h"

#include <atomic>

#include "platform/owner.h"

#include "transport/mailslot_control_channel.h"
#include "transport/mailslot_session_channel.h"
#include "transport/socket_control_channel.h"
#include "transport/socket_session_channel.h"

namespace zv {
namespace {

class LibraryChannelFactory final : public ChannelFactory {
  public:
    std::unique_ptr<CChannel> NewControlChannel(bool local) override {
        if (local) {
            return platform::NewOwned<CMailslotControlChannel>();
        }
        return platform::NewOwned<CSocketControlChannel>();
    }
    std::unique_ptr<CChannel> NewSessionChannel(bool local) override {
        if (local) {
            return platform::NewOwned<CMailslotSessionChannel>();
        }
        return platform::NewOwned<CSocketSessionChannel>();
    }
};

LibraryChannelFactory g_libraryFactory;
// Borrowed, never deleted here: the installed factory must outlive its use by clients.
std::atomic<ChannelFactory*> g_testFactory{nullptr};

}  // namespace

ChannelFactory& ClientChannelFactory() {
    // Loaded once, so the null check and the dereference see the same pointer.
    ChannelFactory* const factory = g_testFactory.load();
    return factory != nullptr ? *factory : g_libraryFactory;
}

void SetChannelFactoryForTesting(ChannelFactory* factory) {
    g_testFactory.store(factory);
}

}  // namespace zv
