#include "client/channel_factory.h"

#include <atomic>
#include <new>

#include "transport/mailslot_control_channel.h"
#include "transport/mailslot_session_channel.h"
#include "transport/socket_control_channel.h"
#include "transport/socket_session_channel.h"

namespace zv {
namespace {

class LibraryChannelFactory final : public ChannelFactory {
  public:
    CChannel* NewControlChannel(bool local) override {
        if (local) {
            return new (std::nothrow) CMailslotControlChannel;
        }
        return new (std::nothrow) CSocketControlChannel;
    }
    CChannel* NewSessionChannel(bool local) override {
        if (local) {
            return new (std::nothrow) CMailslotSessionChannel;
        }
        return new (std::nothrow) CSocketSessionChannel;
    }
};

LibraryChannelFactory g_libraryFactory;
std::atomic<ChannelFactory*> g_testFactory{nullptr};

}  // namespace

ChannelFactory& ClientChannelFactory() {
    ChannelFactory* const factory = g_testFactory.load();
    return factory != nullptr ? *factory : g_libraryFactory;
}

void SetChannelFactoryForTesting(ChannelFactory* factory) {
    g_testFactory.store(factory);
}

}  // namespace zv
