// The server's lines in-process, without a transport: a session opened on a control line through
// an in-memory line factory, then every line fed messages that are cut, lengthened and scrambled.
// Whatever arrives, each answer is one whole message and the server goes on serving.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "core/line_conversation.h"
#include "core/server_core.h"
#include "core/session.h"
#include "server_config.h"

namespace zv::server {
namespace {

using Bytes = std::vector<uint8_t>;

// Copies each answer in the order sent, so back() is the latest one; reports success each time, so
// no conversation here meets a failed send.
class Collector final : public ReplySink {
  public:
    bool Send(std::span<const uint8_t> message) override {
        messages.emplace_back(message.begin(), message.end());
        return true;
    }
    std::vector<Bytes> messages;
};

// Keeps the sessions that a control line opens, so that the test can serve their lines.
class MemoryLines final : public LineFactory {
  public:
    bool OpenSessionLines(const SessionMaker& makeSession, LinePair& ids) override {
        ids = {next_, next_ + 1};
        // Moves past both ids, since UnusedLineIds draws on the same counter: the first session
        // gets 100 and 101, the next pair is 102 and 103.
        next_ += 2;
        sessions.push_back(makeSession(ids));
        return true;
    }
    LinePair UnusedLineIds() override {
        next_ += 2;
        return {next_ - 2, next_ - 1};
    }
    std::vector<std::shared_ptr<Session>> sessions;

  private:
    uint32_t next_ = 100;
};

// Writes the low byte first: 273 becomes 11 01 00 00 in hex. The four bytes must already exist, as
// nothing is grown or checked.
void PutU32(Bytes& bytes, size_t offset, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// Copies rather than casts, because fields sit at unaligned offsets such as 7. The result is in
// the machine's byte order, so it matches PutU32 on a little-endian one.
uint32_t U32At(const Bytes& bytes, size_t offset) {
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

// The name has the 256 bytes from 9 up to the id at 265; a longer one would run into the id. The
// last four bytes stay zero.
Bytes Handshake(const std::string& name, uint32_t id) {
    Bytes message(273, 0);
    PutU32(message, 0, 273);
    message[4] = 3;
    PutU32(message, 5, 0x01000001u);
    std::memcpy(message.data() + 9, name.data(), name.size());
    PutU32(message, 265, id);
    return message;
}

// The length covers the 47 fixed bytes and the data, so a request carrying Name's 256 bytes says
// 303. Parameters not passed in stay zero.
Bytes Request(uint16_t operation, uint32_t parameter1, uint32_t parameter5, const Bytes& data) {
    Bytes message(47, 0);
    PutU32(message, 0, static_cast<uint32_t>(47 + data.size()));
    message[9] = static_cast<uint8_t>(operation);
    message[10] = static_cast<uint8_t>(operation >> 8);
    PutU32(message, 19, parameter1);
    PutU32(message, 35, parameter5);
    PutU32(message, 39, 1);
    message.insert(message.end(), data.begin(), data.end());
    return message;
}

Bytes Name(const std::string& name) {
    Bytes data(256, 0);
    std::memcpy(data.data(), name.data(), name.size());
    return data;
}

// Every answer is one whole message: its length field is its size, and it has a type.
void ExpectWhole(const std::vector<Bytes>& messages) {
    for (const Bytes& message : messages) {
        ASSERT_GE(message.size(), 9u);
        EXPECT_EQ(U32At(message, 0), message.size());
    }
}

TEST(ConversationTest, ServesEveryLineWhateverArrives) {
    ServerConfig config;
    std::string error;
    ASSERT_TRUE(
        ParseServerConfig("[camera]\nmodel = VX-100\nport = usb\\1\n"
                          "descriptor-count = 3\ndescriptor = 1 7\n"
                          "[event]\ncode = 0x4006\ndata = 2E D0 00 00\n",
                          config, error))
        << error;
    ServerCore core({}, config.cameras);
    MemoryLines lines;
    Collector reply;

    LineConversation control(core, LineRole::kCommand, 7, &lines);
    ASSERT_EQ(control.OnMessage(Handshake("VXSDK_COM_MAIN", 7), reply),
              LineConversation::Outcome::kContinue);
    // Serving this request makes the control line call OpenSessionLines, which is where the
    // session used below comes from.
    ASSERT_EQ(control.OnMessage(Request(0x1002, 0, 0, Name("VX-100_1")), reply),
              LineConversation::Outcome::kContinue);
    ASSERT_EQ(lines.sessions.size(), 1u);
    const std::shared_ptr<Session> session = lines.sessions[0];
    ASSERT_EQ(reply.messages.back().size(), 41u + 13);
    // The ids are those MemoryLines gave first, at offsets 46 and 50 of the 54 bytes.
    EXPECT_EQ(U32At(reply.messages.back(), 41 + 5), 100u);
    EXPECT_EQ(U32At(reply.messages.back(), 41 + 9), 101u);

    // Both lines share one session, so a message to one can change what the other meets.
    LineConversation command(core, LineRole::kCommand, session);
    LineConversation event(core, LineRole::kEvent, session);
    for (LineConversation* line : {&command, &event}) {
        ASSERT_EQ(line->OnMessage(Handshake("VX-100_1", 100), reply),
                  LineConversation::Outcome::kContinue);
    }
    ASSERT_EQ(command.OnMessage(Request(0x1002, 0, 0, Name("VX-100_1")), reply),
              LineConversation::Outcome::kContinue);
    ASSERT_EQ(event.OnMessage(Request(0x1002, 0, 1, Name("VX-100_1")), reply),
              LineConversation::Outcome::kContinue);
    EXPECT_EQ(U32At(reply.messages.back(), 7), 0u);

    // Seeds: what the lines take, to be cut, lengthened and scrambled.
    const std::vector<Bytes> seeds = {
        Request(0x9D10, 0, 0, {}),
        Request(0x1002, 0, 0, Name("VX-100_1")),
        Request(0x1002, 0, 1, Name("VX-100_1")),
        Request(0x1015, 0xD02E, 1, Name("VX-100_1")),
        Request(0x9D03, 9, 0, {}),
        Request(0x9D08, 0, 0, {}),
        Bytes{13, 0, 0, 0, 1, 0x06, 0x40, 0, 0, 0, 0, 0, 0},
        Handshake("VX-100_1", 100),
    };
    // A fixed seed repeats the same sequence on each run, so a failing round can be reproduced.
    std::mt19937 random(20261222);
    for (int round = 0; round < 20000; ++round) {
        Bytes message = seeds[random() % seeds.size()];
        switch (random() % 4) {
            case 0:
                // Any size from nothing to the whole is possible. The length field is left alone,
                // so a cut message claims more than it holds.
                message.resize(random() % (message.size() + 1));
                break;
            case 1:
                // Adds 0 to 63 copies of one byte, leaving the length field too small.
                message.resize(message.size() + random() % 64, static_cast<uint8_t>(random()));
                break;
            case 2:
                // The overwritten bytes may include the length field. The check for an empty
                // message keeps the modulus from being zero.
                for (int flips = 0; flips < 4 && !message.empty(); ++flips) {
                    message[random() % message.size()] = static_cast<uint8_t>(random());
                }
                break;
            default:
                // Each seed already states its own size, so this case delivers it intact among the
                // damaged ones.
                if (message.size() >= 4) {
                    PutU32(message, 0, static_cast<uint32_t>(message.size()));
                }
                break;
        }
        LineConversation* line = round % 3 == 0 ? &control : round % 3 == 1 ? &command : &event;
        // Any outcome is accepted, and the line gets further messages even after one that is not
        // kContinue.
        static_cast<void>(line->OnMessage(message, reply));
        static_cast<void>(line->OnIdle(reply));
        // Checking in batches keeps the stored answers few. The wrapper is needed because a failed
        // ASSERT in ExpectWhole returns only from that function.
        if (reply.messages.size() > 1000) {
            ASSERT_NO_FATAL_FAILURE(ExpectWhole(reply.messages));
            reply.messages.clear();
        }
    }
    // Covers the answers left since the last batch, at most 1000.
    ASSERT_NO_FATAL_FAILURE(ExpectWhole(reply.messages));
}

}  // namespace
}  // namespace zv::server
