// The server's side of a line: arbitrary messages handed to a line conversation, as a front end
// hands over what a client sends, on a control line, a session's command line or a session's
// event line (whose scripted events go out between the messages).
//
// Input: option byte (bits 0-1: control line, session command line, session event line; bit 2:
// begin with a well-formed handshake), then one record per message from the client.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "camera/file_system.h"
#include "core/line_conversation.h"
#include "core/server_core.h"
#include "core/session.h"
#include "server_config.h"
#include "support/fuzz_input.h"
#include "wire/handshake_message.h"

namespace {

using namespace zv::server;

constexpr const char kConfig[] =
    "[camera]\n"
    "model = VX-100\n"
    "port = usb\\cam1\n"
    "descriptor-count = 3\n"
    "descriptor = 0 0x40000000\n"
    "[event]\n"
    "code = 0x4006\n"
    "data = 2E D0 00 00\n"
    "[event]\n"
    "code = 0x40002\n";
constexpr const char kSessionName[] = "VX-100_cam1";
constexpr LinePair kSessionIds{10, 11};

class Lines final : public LineFactory {
  public:
    bool OpenSessionLines(const SessionMaker& makeSession, LinePair& ids) override {
        ids = LinePair{next_, next_ + 1};
        next_ += 2;
        sessions_.push_back(makeSession(ids));
        return sessions_.back() != nullptr;
    }
    LinePair UnusedLineIds() override { return LinePair{0xFFFF0000u, 0xFFFF0001u}; }

  private:
    uint32_t next_ = 100;
    std::vector<std::shared_ptr<Session>> sessions_;
};

class Sink final : public ReplySink {
  public:
    bool Send(std::span<const uint8_t> message) override {
        digest_ ^= zv::fuzz::Touch(message.data(), message.size());
        return true;
    }

  private:
    uint32_t digest_ = 0;
};

// The camera has no storage folder, so that no input touches the machine's files.
struct Server {
    ServerConfig config;
    std::unique_ptr<ServerCore> core;
    StdFileSystem files;

    Server() {
        std::string error;
        if (!ParseServerConfig(kConfig, config, error)) {
            return;
        }
        core = std::make_unique<ServerCore>(CoreSettings{}, config.cameras);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Server server;
    if (!server.core || server.config.cameras.empty()) {
        return 0;
    }
    zv::fuzz::FuzzInput input(data, size);
    const uint8_t options = input.Byte();
    const uint32_t role = (options & 3u) % 3;
    Lines lines;
    Camera camera(server.config.cameras.front(), server.files);
    auto session = std::make_shared<Session>(camera, kSessionName, kSessionIds);
    std::unique_ptr<LineConversation> line;
    if (role == 0) {
        line = std::make_unique<LineConversation>(*server.core, LineRole::kCommand, 0, &lines);
    } else {
        line = std::make_unique<LineConversation>(
            *server.core, role == 1 ? LineRole::kCommand : LineRole::kEvent, session);
    }
    session.reset();
    Sink sink;
    if ((options & 4u) != 0) {
        HandshakeMessage handshake;
        handshake.version = kProtocolVersion;
        handshake.name = kSessionName;
        handshake.lineId = kSessionIds.command;
        if (line->OnMessage(BuildHandshake(handshake), sink) != LineOutcome::kContinue) {
            return 0;
        }
    }
    zv::fuzz::Record record;
    while (input.Next(record)) {
        if (line->OnMessage(record.bytes, sink) != LineOutcome::kContinue ||
            line->OnIdle(sink) != LineOutcome::kContinue) {
            break;
        }
    }
    return 0;
}
