// A socket session channel's Open against an in-process peer on a real loopback port: the
// channel connects its command line and its event line, and the peer answers each line's
// handshake with the fuzzer's bytes.
//
// Input: option byte (bit 0: the peer closes each line after its answer; otherwise it keeps them
// open and a short answer waits out the channel's time-out), then one record per answer: the
// command line's, then the event line's.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <thread>
#include <vector>

#include "platform/errors.h"
#include "platform/socket.h"
#include "support/fuzz_input.h"
#include "support/loopback.h"
#include "transport/socket_session_channel.h"
#include "zivodizu/codes.h"

namespace {

using namespace zv;

// The channel's time-out: how long a short answer on an open line is waited for.
constexpr uint32_t kChannelTimeoutMs = 20;

bool Accept(platform::SocketHandle listener, platform::Socket& out) {
    platform::SocketHandle handle = nullptr;
    if (!fuzz::WaitForSocket(listener, platform::kSocketAccept) ||
        platform::AcceptSocket(listener, &handle, nullptr) != zv::platform::kOk) {
        return false;
    }
    out.Reset(handle);
    return true;
}

// The server's side: accepts the command line and the event line in the order the channel
// connects them and answers each with its bytes. The connections stay until it is destroyed.
class Peer {
  public:
    Peer(platform::SocketHandle listener, std::vector<fuzz::Record> answers, bool close)
        : thread_([this, listener, answers = std::move(answers), close] {
              for (size_t line = 0; line < 2; ++line) {
                  if (!Accept(listener, lines_[line])) {
                      return;
                  }
              }
              for (size_t line = 0; line < 2 && line < answers.size(); ++line) {
                  static_cast<void>(fuzz::SendAll(lines_[line].Get(), answers[line].bytes));
                  if (close) {
                      static_cast<void>(platform::ShutdownSocket(
                          lines_[line].Get(), platform::ShutdownDirection::kSend));
                  }
              }
          }) {}
    ~Peer() { thread_.join(); }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

  private:
    platform::Socket lines_[2];
    std::thread thread_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::LoopbackListener listener;
    if (!listener.ready) {
        return 0;
    }
    fuzz::FuzzInput input(data, size);
    const bool close = (input.Byte() & 1u) != 0;
    std::vector<fuzz::Record> answers = input.Rest();
    answers.resize(std::min<size_t>(answers.size(), 2));

    const Peer peer(listener.socket.Get(), std::move(answers), close);
    CSocketSessionChannel channel;
    channel.SetDefaultTimeoutForTesting(kChannelTimeoutMs);
    const LinePair ids{listener.endpoint.port, listener.endpoint.port};
    const auto result = channel.Open(&ids, "127.0.0.1", nullptr, Remote::kYes);
    switch (result.value()) {
        case ::VX_OK:
            // Success needs a server version at least as new as the client's.
            if (channel.serverVersion() < kClientVersion) {
                std::abort();
            }
            break;
        case ::VX_ERR_COMMUNICATION:
        case ::VX_ERR_NO_MEMORY:
        case ::VX_ERR_INCOMPATIBLE_SERVER:
        case ::VX_ERR_TIMEOUT_OR_CLOSED:
            break;
        default:
            std::abort();  // not a result that Open gives
    }
    static_cast<void>(channel.Close());
    return 0;
}
