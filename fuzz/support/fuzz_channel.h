// A channel for fuzz targets: each line hands out, in order, the messages queued for it (cut to
// the capacity of the receive, as a line reading into a short buffer would) and then fails with
// 129, as a line whose peer has gone does. Sends always succeed. Open neither launches nor finds a
// server; its two handshakes run on the queued answers, or succeed without a message when the
// channel is made with Handshakes::kSkip. The two lines may be used by two threads at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "transport/channel.h"

namespace zv::fuzz {

enum class Line { kCommand, kEvent };
enum class Handshakes { kRun, kSkip };

class FuzzChannel final : public CChannel {
  public:
    explicit FuzzChannel(Handshakes handshakes = Handshakes::kRun)
        : CChannel(kChannelKindMailslot), handshakes_(handshakes) {}

    void Queue(Line line, Record record) { Receives(line).push_back(std::move(record)); }
    // Queues every record for line.
    void QueueAll(Line line, std::vector<Record> records) {
        for (Record& record : records) {
            Queue(line, std::move(record));
        }
    }

    Result SendCommandLine(const void* message, uint32_t* size, uint32_t timeout) override;
    Result SendEventLine(const void* message, uint32_t* size, uint32_t timeout) override;
    Result ReceiveCommandLineToStream(StreamTable* sink, uint32_t timeout) override;
    Result ReceiveCommandLine(void* buffer, uint32_t* size, uint32_t timeout) override;
    Result ReceiveEventLineToStream(StreamTable* sink, uint32_t timeout) override;
    Result ReceiveEventLine(void* buffer, uint32_t* size, uint32_t timeout) override;
    Result ShareCommandLine() override { return VX_OK; }
    Result EnsureServer(LinePair*, const char*, platform::SharedMemoryHandle*, uint32_t) override {
        return VX_OK;
    }
    Result GetClientIdentity(uint8_t* out) override;
    Result HandshakeCommandLine(Remote remote) override {
        return handshakes_ == Handshakes::kRun ? CChannel::HandshakeCommandLine(remote) : VX_OK;
    }
    Result HandshakeEventLine(Remote remote) override {
        return handshakes_ == Handshakes::kRun ? CChannel::HandshakeEventLine(remote) : VX_OK;
    }
    Result Reserved3() override { return Result(1); }
    Result ConnectLines(const LinePair*, Remote) override { return VX_OK; }
    Result DisconnectLines() override { return VX_OK; }

  private:
    [[nodiscard]] std::deque<Record>& Receives(Line line) {
        return line == Line::kCommand ? command_ : event_;
    }
    Result Send(const void* message, uint32_t* size);
    Result ReceiveInto(Line line, void* buffer, uint32_t* size);
    Result ReceiveToStream(Line line, StreamTable* sink);

    Handshakes handshakes_;
    std::deque<Record> command_;
    std::deque<Record> event_;
    std::atomic<uint32_t> sentDigest_{0};
};

}  // namespace zv::fuzz
