// Makes the client's channels: the control channel to the server's main endpoint and each
// session's own channel, of the local (mailslot) or the network (socket) kind.
//
// The client asks the installed factory, which is the library's own unless a test has put a
// factory of scripted channels in its place.
#pragma once

#include <memory>

namespace zv {

class CChannel;

class ChannelFactory {
  public:
    virtual ~ChannelFactory() = default;

    // A new channel: a mailslot channel when local, a socket channel otherwise; null when memory
    // is short.
    [[nodiscard]] virtual std::unique_ptr<CChannel> NewControlChannel(bool local) = 0;
    [[nodiscard]] virtual std::unique_ptr<CChannel> NewSessionChannel(bool local) = 0;
};

// The factory that clients use now.
[[nodiscard]] ChannelFactory& ClientChannelFactory();

// Makes every client of the process use factory until it is called again; null restores the
// library's own. For tests: install it before the client makes its channels.
void SetChannelFactoryForTesting(ChannelFactory* factory);

}  // namespace zv
