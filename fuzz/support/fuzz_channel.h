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

    uint32_t SendCommandLine(const void* message, uint32_t* size, uint32_t timeout) override;
    uint32_t SendEventLine(const void* message, uint32_t* size, uint32_t timeout) override;
    uint32_t ReceiveCommandLineToStream(StreamTable* sink, uint32_t timeout) override;
    uint32_t ReceiveCommandLine(void* buffer, uint32_t* size, uint32_t timeout) override;
    uint32_t ReceiveEventLineToStream(StreamTable* sink, uint32_t timeout) override;
    uint32_t ReceiveEventLine(void* buffer, uint32_t* size, uint32_t timeout) override;
    uint32_t ShareCommandLine() override { return 0; }
    uint32_t EnsureServer(LinePair*, const char*, platform::SharedMemoryHandle*,
                          uint32_t) override {
        return 0;
    }
    uint32_t GetClientIdentity(uint8_t* out) override;
    uint32_t HandshakeCommandLine(Remote remote) override {
        return handshakes_ == Handshakes::kRun ? CChannel::HandshakeCommandLine(remote) : 0;
    }
    uint32_t HandshakeEventLine(Remote remote) override {
        return handshakes_ == Handshakes::kRun ? CChannel::HandshakeEventLine(remote) : 0;
    }
    uint32_t Reserved3() override { return 1; }
    uint32_t ConnectLines(const LinePair*, Remote) override { return 0; }
    uint32_t DisconnectLines() override { return 0; }

  private:
    [[nodiscard]] std::deque<Record>& Receives(Line line) {
        return line == Line::kCommand ? command_ : event_;
    }
    uint32_t Send(const void* message, uint32_t* size);
    uint32_t ReceiveInto(Line line, void* buffer, uint32_t* size);
    uint32_t ReceiveToStream(Line line, StreamTable* sink);

    Handshakes handshakes_;
    std::deque<Record> command_;
    std::deque<Record> event_;
    std::atomic<uint32_t> sentDigest_{0};
};

}  // namespace zv::fuzz
