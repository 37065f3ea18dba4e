// The server's side of the server-driven exchanges: on a session's command line (handshake and
// session opened first), a request that starts a push of the camera's file, a pull into its folder
// or a scripted exchange, then the client's step replies, as a front end hands them over.
//
// Input: option byte (bits 0-1: push, pull of the file named by the first record, scripted, pull
// of "PULLED.BIN"; bits 2-3: the pull's code, 0x9D09, 0x9D0A, 0x9D0C (3: 0x9D09); bits 4-5: the
// camera, whose chunks are 64, 333 or 65536 bytes (3: 64)), then one record per reply. The
// records stop once the exchange has ended (a final response, no answer, or a request from the
// client, which ends it too).
//
// Every message the server sends must be whole; a push's data steps carry the file in order; a
// pull that ends in success has written exactly the data of the replies to its read steps; once
// the session is gone, the folder holds that file alone (nothing partial, nothing else) and
// nothing else changed.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "camera/file_system.h"
#include "core/line_conversation.h"
#include "core/server_core.h"
#include "core/session.h"
#include "server_config.h"
#include "support/fuzz_input.h"
#include "wire/handshake_message.h"
#include "wire/request_message.h"
#include "wire/response_message.h"

namespace {

namespace fs = std::filesystem;
using namespace zv::server;
using Bytes = std::vector<uint8_t>;

constexpr const char kConfig[] =
    "[camera]\n"
    "model = VX-100\n"
    "port = usb\\cam1\n"
    "[steps]\n"
    "code = 0x9D0B\n"
    "step = seek 3 0\n"
    "step = tell\n"
    "step = read read=16\n"
    "step = data data=0102030405\n"
    "step = progress 50\n"
    "step = 9 1 2\n"
    "result = 0\n";
constexpr const char kSessionName[] = "VX-100_cam1";
constexpr LinePair kSessionIds{10, 11};
constexpr uint32_t kChunks[] = {64, 333, 65536, 64};
constexpr uint16_t kPullCodes[] = {0x9D09, 0x9D0A, 0x9D0C, 0x9D09};
constexpr uint16_t kOpenSession = 0x1002;
constexpr uint16_t kPushCode = 0x9D06;
constexpr uint16_t kScriptedCode = 0x9D0B;
constexpr size_t kPushSize = 1000;
constexpr size_t kStepDataOffset = 47;
constexpr size_t kReplyDataOffset = 41;
constexpr size_t kStepKindOffset = 19;
constexpr size_t kResultOffset = 7;

uint32_t U32At(std::span<const uint8_t> bytes, size_t offset) {
    return bytes[offset] | uint32_t{bytes[offset + 1]} << 8 | uint32_t{bytes[offset + 2]} << 16 |
           uint32_t{bytes[offset + 3]} << 24;
}

// A folder of the fuzzer's own: the file that a push sends and the folder that a pull writes
// into, for cameras that differ in their chunks alone. Removed when the fuzzer ends.
struct Server {
    fs::path root;
    fs::path pulled;
    Bytes pushed;
    ServerConfig config;
    std::unique_ptr<ServerCore> core;
    StdFileSystem files;

    Server() {
        std::string pattern = (fs::temp_directory_path() / "zivodizu-steps.XXXXXX").string();
        std::string error;
        if (::mkdtemp(pattern.data()) == nullptr || !ParseServerConfig(kConfig, config, error) ||
            config.cameras.size() != 1) {
            std::abort();
        }
        root = pattern;
        pulled = root / "pulled";
        fs::create_directory(pulled);
        for (size_t i = 0; i < kPushSize; ++i) {
            pushed.push_back(static_cast<uint8_t>(i * 7 + i / 251));
        }
        std::ofstream(root / "push.bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(pushed.data()),
                   static_cast<std::streamsize>(pushed.size()));
        const CameraConfig camera = config.cameras.front();
        config.cameras.clear();
        for (const uint32_t chunk : kChunks) {
            CameraConfig& copy = config.cameras.emplace_back(camera);
            copy.pushFile = (root / "push.bin").string();
            copy.pushChunk = chunk;
            copy.pullFolder = pulled.string();
            copy.pullChunk = chunk;
        }
        core = std::make_unique<ServerCore>(CoreSettings{}, config.cameras);
    }
    ~Server() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
};

// Keeps the messages the server sends; each must be whole: the handshake's answer, a step (a
// request) or a response.
class Sink final : public ReplySink {
  public:
    bool Send(std::span<const uint8_t> message) override {
        if (message.size() < 5 || U32At(message, 0) != message.size() ||
            (message[4] != kTypeRequest && message[4] != kTypeServerReply &&
             message[4] != kTypeHandshake)) {
            std::abort();
        }
        sent_.emplace_back(message.begin(), message.end());
        return true;
    }
    [[nodiscard]] std::vector<Bytes> Take() { return std::exchange(sent_, {}); }

  private:
    std::vector<Bytes> sent_;
};

Bytes Request(uint16_t code, std::vector<uint32_t> parameters, uint32_t dataPhase,
              std::span<const uint8_t> data) {
    RequestMessage request;
    request.operationCode = code;
    for (size_t i = 0; i < parameters.size(); ++i) {
        request.parameters[i] = parameters[i];
    }
    request.numParameters = static_cast<uint32_t>(parameters.size());
    request.dataPhase = dataPhase;
    request.data = data;
    return BuildRequest(request);
}

// Hands message over; answer: the one message that answers it, empty when none does. False once
// the line has ended.
bool Exchange(LineConversation& line, std::span<const uint8_t> message, Sink& sink, Bytes& answer) {
    const bool open = line.OnMessage(message, sink) == LineOutcome::kContinue &&
                      line.OnIdle(sink) == LineOutcome::kContinue;
    std::vector<Bytes> sent = sink.Take();
    if (sent.size() > 1) {
        std::abort();
    }
    answer = sent.empty() ? Bytes() : sent.front();
    return open;
}

Bytes ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Server server;
    zv::fuzz::FuzzInput input(data, size);
    const uint8_t options = input.Byte();
    const uint32_t mode = options & 3u;
    const bool pull = mode == 1 || mode == 3;
    const uint16_t pullCode = kPullCodes[(options >> 2) & 3u];
    const CameraConfig& config = server.config.cameras[(options >> 4) & 3u];

    Bytes request;
    std::string pullName;
    if (mode == 0) {
        request = Request(kPushCode, {3, 0, 0}, 3, {});
    } else if (mode == 2) {
        request = Request(kScriptedCode, {3}, 3, {});
    } else {
        zv::fuzz::Record name;
        if (mode == 1) {
            (void)input.Next(name);
        } else {
            const std::string fixed = "PULLED.BIN";
            name.bytes.assign(fixed.begin(), fixed.end() + 1);
        }
        pullName.assign(name.bytes.begin(), name.bytes.end());
        pullName.resize(pullName.find('\0') == std::string::npos ? 0 : pullName.find('\0'));
        request = Request(pullCode, {3}, 0, name.bytes);
    }

    Sink sink;
    Bytes written;  // what the push sent, or the data of the replies to a pull's read steps
    bool succeeded = false;
    {
        Camera camera(config, server.files);
        auto session = std::make_shared<Session>(camera, kSessionName, kSessionIds);
        LineConversation line(*server.core, LineRole::kCommand, session);
        session.reset();
        HandshakeMessage handshake;
        handshake.version = kProtocolVersion;
        handshake.name = kSessionName;
        handshake.lineId = kSessionIds.command;
        std::vector<uint8_t> name(kSessionName, kSessionName + sizeof kSessionName);
        name.resize(256, 0);
        Bytes message;
        if (!Exchange(line, BuildHandshake(handshake), sink, message) ||
            !Exchange(line, Request(kOpenSession, {1}, 0, name), sink, message) ||
            message.size() < kReplyDataOffset || U32At(message, kResultOffset) != 0) {
            std::abort();  // the session must open for the exchange to run
        }

        bool open = Exchange(line, request, sink, message);
        zv::fuzz::Record reply;
        while (open && message.size() >= kStepDataOffset && message[4] == kTypeRequest &&
               input.Next(reply)) {
            const bool readStep = U32At(message, kStepKindOffset) == kStepRead;
            RequestMessage parsed;
            const bool goesOn =
                ParseRequest(reply.bytes, parsed) == WireError::kNone && parsed.operationCode != 0;
            open = Exchange(line, reply.bytes, sink, message);
            if (goesOn || message.empty()) {
                break;  // the client's request or its error ended the exchange
            }
            const bool final = message[4] == kTypeServerReply;
            succeeded =
                final && message.size() >= kReplyDataOffset && U32At(message, kResultOffset) == 0;
            if (pull && readStep && (!final || succeeded) &&
                reply.bytes.size() > kReplyDataOffset) {
                written.insert(written.end(), reply.bytes.begin() + kReplyDataOffset,
                               reply.bytes.end());
            }
            if (mode == 0 && !final && U32At(message, kStepKindOffset) == kStepData) {
                written.insert(written.end(), message.begin() + kStepDataOffset, message.end());
                if (written.size() > server.pushed.size() ||
                    !std::equal(written.begin(), written.end(), server.pushed.begin())) {
                    std::abort();
                }
            }
            if (final) {
                if (succeeded && mode == 0 && written != server.pushed) {
                    std::abort();
                }
                if (succeeded && pull && ReadFile(server.pulled / pullName) != written) {
                    std::abort();
                }
                break;
            }
        }
    }

    // The session is gone: only a pull that succeeded has left its file.
    const bool pulledFile = succeeded && pull;
    size_t entries = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(server.pulled)) {
        if (!pulledFile || entry.path().filename() != pullName || !entry.is_regular_file()) {
            std::abort();
        }
        ++entries;
    }
    if (pulledFile && entries != 1) {
        std::abort();
    }
    if (std::distance(fs::directory_iterator(server.root), {}) != 2 ||
        ReadFile(server.root / "push.bin") != server.pushed) {
        std::abort();
    }
    if (pulledFile) {
        fs::remove(server.pulled / pullName);
    }
    return 0;
}
