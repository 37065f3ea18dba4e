// The cameras of the server's configuration as a client meets them: enumeration, sessions on
// their own lines, properties, the descriptor block, events and the faults a test can ask for.
#include <cstring>
#include <deque>
#include <initializer_list>
#include <iterator>

#include "platform/errors.h"
#include "server_fixture.h"

namespace zv::server_test {
namespace {

// Whether a message of size bytes passes whole through a mailslot of this machine.
bool MailslotCarries(uint32_t size) {
    // One fixed name serves each probe, so the probes must run one after another: both handles are
    // held by wrappers local to this call, and the next call creates the mailslot again under the
    // same name.
    const std::string name = "00000088.015";
    platform::MailslotHandle raw = nullptr;
    if (platform::CreateMailslotReader(name, 0, nullptr, &raw) != platform::kOk) {
        return false;
    }
    // The reader has to exist before the writer is opened on its name, and the wrapper takes over
    // the handle here because raw is overwritten by the writer's handle next.
    const platform::Mailslot reader(raw);
    if (platform::OpenMailslotWriter(name, &raw) != platform::kOk) {
        return false;
    }
    const platform::Mailslot writer(raw);
    // The spare byte gives size 0 a real buffer and lets the read accept one byte more than was
    // sent, so that a message that came back longer would fail the comparison of done with size.
    Bytes bytes(static_cast<size_t>(size) + 1);
    uint32_t done = 0;
    const bool sent =
        platform::WriteMailslotMessage(writer.Get(), bytes.data(), size, &done) == platform::kOk &&
        done == size;
    return sent &&
           platform::ReadMailslotMessage(reader.Get(), bytes.data(),
                                         static_cast<uint32_t>(bytes.size()),
                                         &done) == platform::kOk &&
           done == size;
}

// A transfer limit as the server announces it on its mailslot lines: value, or less where this
// machine's mailslots carry less than a message of value bytes and its header (Wine's carry at
// most 212960 bytes a message).
uint32_t AnnouncedOnMailslots(uint32_t value, uint32_t header) {
    // The usual case takes a single probe: where the whole message passes, the configured value is
    // expected unchanged.
    if (MailslotCarries(value + header)) {
        return value;
    }
    // A binary search for the largest size that passes. Throughout, passes is a size that carries
    // (0 is taken for granted) and fails is one that does not. With value 1048576, header 41 and a
    // limit of 212960, fails starts at 1048617, passes ends at 212960 and the result is 212919.
    uint32_t passes = 0;
    uint32_t fails = value + header;
    while (fails - passes > 1) {
        // Halving the distance instead of the sum keeps the arithmetic below fails. As the gap is
        // at least 2 here, middle lies strictly between the two bounds and the loop ends.
        const uint32_t middle = passes + (fails - passes) / 2;
        (MailslotCarries(middle) ? passes : fails) = middle;
    }
    // If not even one byte fits beside the header, no reduced limit can be formed and the
    // configured value is expected as it stands.
    return passes > header ? passes - header : value;
}

// The text ends inside the camera's section and with a newline, so a test can append further keys
// for this camera, or new sections, directly to it.
constexpr const char* kCamera =
    "[camera]\n"
    "model = VX-100\n"
    "port = usb\\VX100-0001\n";
// The model, an underscore and the part of the port after its backslash: usb\VX100-0001
// contributes only VX100-0001. A port without a backslash is used whole, as in VX-200_COM7.
constexpr const char* kSessionName = "VX-100_VX100-0001";

// The line ids from the answer to OpenSession. The command id has a second role: the handshakes on
// both lines carry it.
struct Ids {
    uint32_t command = 0;
    uint32_t event = 0;
};

// The OpenSession request as the client builds it: 303 bytes, the session name as its data.
Bytes OpenSessionRequest(const std::string& name, uint32_t parameter5 = 0) {
    // The field is always 256 bytes and filled with zeros, which terminate a shorter name. A name
    // of 256 bytes fills it and leaves no terminator, which one test relies on.
    Bytes data(256, 0);
    std::memcpy(data.data(), name.data(), std::min<size_t>(name.size(), 256));
    Bytes message = RequestMessage(0x1002, data, 1, 0);
    // The parameters start at offset 19 with four bytes each, so the fifth is at 19 + 4 x 4 = 35.
    // A value of 1 there turns the request into the event line's registration.
    PutU32(message, 35, parameter5);
    return message;
}

// The client's later requests reuse that message with another operation and Parameter1.
Bytes Reused(uint16_t operation, uint32_t parameter1, const std::string& name = kSessionName) {
    // The session name stays in the data and Parameter5 stays 1. Only bytes 9 and 10, the
    // operation with its low byte first, and the parameter at 19 change: 0x1015 becomes 15 10.
    Bytes message = OpenSessionRequest(name, 1);
    message[9] = static_cast<uint8_t>(operation);
    message[10] = static_cast<uint8_t>(operation >> 8);
    PutU32(message, 19, parameter1);
    return message;
}

// The two parameters are written whatever numParameters says, so a test can send values while the
// count field still reads 0.
Bytes Request(uint16_t operation, uint32_t parameter1 = 0, uint32_t parameter2 = 0,
              uint32_t numParameters = 0, uint32_t dataPhase = 5) {
    Bytes message = RequestMessage(operation, {}, numParameters, dataPhase);
    PutU32(message, 19, parameter1);
    PutU32(message, 23, parameter2);
    return message;
}

// A request to the virtual camera: up to five parameters, the data phase, the transaction ID.
Bytes Operation(uint16_t operation, std::initializer_list<uint32_t> parameters,
                uint32_t dataPhase = 5, uint32_t transactionId = 0) {
    // The count field follows from the list. In these requests data phase 3 goes with an answer
    // that brings data, 4 with data sent along in the request, and 5 with neither.
    Bytes message =
        RequestMessage(operation, {}, static_cast<uint32_t>(parameters.size()), dataPhase);
    PutU32(message, 15, transactionId);
    // Five parameters fill offsets 19 to 38. A longer list would write into the header bytes
    // behind them, so five is the limit that callers must keep.
    size_t offset = 19;
    for (const uint32_t parameter : parameters) {
        PutU32(message, offset, parameter);
        offset += 4;
    }
    return message;
}

// The same bytes go out on both lines when a session closes. The command line answers with a
// normal reply, the event line with the end marker.
Bytes CloseRequest() {
    return RequestMessage(0x1003, {}, 0, 0);
}

// Thirteen bytes: the length, a type byte of 1, the event's code and a result. The server matches
// the reply to the outstanding event by the code; a result other than 0 still counts as a reply.
Bytes EventReply(uint32_t code, uint32_t result = 0) {
    Bytes reply(13, 0);
    PutU32(reply, 0, 13);
    reply[4] = 1;
    PutU32(reply, 5, code);
    PutU32(reply, 9, result);
    return reply;
}

// Nine header bytes with type 2, then the data, and the length covers both. Event(0x4002,
// U32Bytes(2)) is 13 bytes long: 0D 00 00 00, 02, 02 40 00 00, 02 00 00 00.
Bytes Event(uint32_t code, const Bytes& data = {}) {
    Bytes event(9, 0);
    PutU32(event, 0, static_cast<uint32_t>(9 + data.size()));
    event[4] = 2;
    PutU32(event, 5, code);
    event.insert(event.end(), data.begin(), data.end());
    return event;
}

Bytes U32Bytes(uint32_t value) {
    Bytes bytes(4, 0);
    PutU32(bytes, 0, value);
    return bytes;
}

// The end marker that answers CloseSession on the event line.
const Bytes kEndMarker = {9, 0, 0, 0, 0, 0x03, 0x10, 0, 0};

// A session's two lines on the client's side.
struct RawSession {
    Ids ids;
    RawLine command;
    RawLine event;

    // This can run twice for one session, once in the test and again in TearDown, so closing a
    // line that is already closed has to be harmless.
    void Close() {
        command.Close();
        event.Close();
    }
};

// Tests open sessions with Open or, to look at single steps, with OpenedIds and Attach, and end
// them with Close. Every session lives in sessions_, so the lines are released even when an
// assertion leaves the test early.
class CameraTest : public ServerTest {
  protected:
    // The client's ends of all lines are closed before the base fixture tears down what it owns.
    void TearDown() override {
        for (RawSession& session : sessions_) {
            session.Close();
        }
        ServerTest::TearDown();
    }

    // Sends OpenSession on the control line (opened on first use) and reads the answer.
    void OpenOnControl(const std::string& name, Bytes& answer) {
        // An id of 0 marks a control line that is not open yet. All OpenSession requests of a test
        // then share the one line.
        if (line_.id == 0) {
            // A failed ASSERT only returns from the function it stands in. The wrapper passes the
            // failure on, so nothing is sent on a line that did not open.
            ASSERT_NO_FATAL_FAILURE(OpenCommandLine(line_));
        }
        ASSERT_TRUE(line_.Exchange(OpenSessionRequest(name), answer));
    }

    // OpenSession on the control line, answered with two line ids.
    Ids OpenedIds(const std::string& name = kSessionName) {
        Bytes answer;
        OpenOnControl(name, answer);
        // 41 header bytes and 13 of data: five zero bytes, then the command line's id at 46 and
        // the event line's at 50. A refusal has the header alone.
        EXPECT_EQ(answer.size(), 54u);
        EXPECT_EQ(U32At(answer, 7), 0u);
        return {U32At(answer, 41 + 5), U32At(answer, 41 + 9)};
    }

    // Attaches to the lines and handshakes on both with the identity given.
    void Attach(RawSession& session, const Ids& ids, const std::string& name = kSessionName) {
        session.ids = ids;
        // Mailslots 0 and 1 belong to the command line, 2 and 3 to the event line. The client
        // writes to the odd ones, which the server has made by the time it answers OpenSession.
        ASSERT_TRUE(session.command.Connect(ids.command, 0, 1, win9x_));
        ASSERT_TRUE(session.event.Connect(ids.event, 2, 3, win9x_));
        for (RawLine* line : {&session.command, &session.event}) {
            Bytes answer;
            // The event line's handshake also carries the command line's id, not its own; that is
            // how the server ties the two lines to one session. The result is in the last four of
            // the 273 bytes.
            ASSERT_TRUE(line->Exchange(HandshakeMessage(name, ids.command), answer));
            ASSERT_EQ(answer.size(), 273u);
            ASSERT_EQ(U32At(answer, 269), 0u);
        }
    }

    // The whole open as the client runs it: control line, attach, the repeated OpenSession and
    // the event line's registration.
    RawSession& Open(const std::string& name = kSessionName) {
        // The session is stored before anything can fail, so TearDown reaches its lines even if
        // the open stops halfway.
        RawSession& session = sessions_.emplace_back();
        Attach(session, OpenedIds(name), name);
        Bytes answer;
        EXPECT_TRUE(session.command.Exchange(OpenSessionRequest(name), answer));
        EXPECT_EQ(U32At(answer, 7), 0u);
        // The registration comes last. The scripted events are expected only after it, so a test
        // can start reading the event line as soon as this function returns.
        EXPECT_TRUE(session.event.Exchange(OpenSessionRequest(name, 1), answer));
        EXPECT_EQ(answer.size(), 41u);
        EXPECT_EQ(U32At(answer, 7), 0u);
        return session;
    }

    // Closes on both lines: the command line's result, and the end marker on the event line.
    uint32_t Close(RawSession& session, bool endMarker = true) {
        Bytes answer;
        // The command line is closed first and its answer awaited before the event line gets its
        // request.
        EXPECT_TRUE(session.command.Exchange(CloseRequest(), answer));
        EXPECT_EQ(answer.size(), 41u);
        EXPECT_TRUE(session.event.writer.Send(CloseRequest()));
        Bytes marker;
        // Where no marker is expected, the shorter wait only has to show that the line stays
        // silent.
        const bool received = session.event.reader.Receive(marker, endMarker ? kWaitMs : kQuietMs);
        EXPECT_EQ(received, endMarker);
        if (endMarker) {
            EXPECT_EQ(marker, kEndMarker);
        }
        session.Close();
        return U32At(answer, 7);
    }

    // A deque keeps references to its elements valid while more are added at the end. Tests hold
    // the reference from one Open across the next, which a vector would break when it grows.
    std::deque<RawSession> sessions_;
};

// A source record as the client expects it, built by hand.
Bytes SourceRecord(const std::string& model, uint32_t kind, uint32_t parameter,
                   const std::u16string& port) {
    // The layout is 64 bytes of model name, the kind at 64, the parameter at 68 and 256 bytes of
    // port name from 72. The zero fill terminates both names.
    Bytes record(328, 0);
    std::memcpy(record.data(), model.data(), model.size());
    PutU32(record, 64, kind);
    PutU32(record, 68, parameter);
    for (size_t i = 0; i < port.size(); ++i) {
        // The port is UTF-16 with the low byte first, two bytes for each unit, so unit i is at 72
        // + 2i and 73 + 2i.
        record[72 + 2 * i] = static_cast<uint8_t>(port[i]);
        record[73 + 2 * i] = static_cast<uint8_t>(port[i] >> 8);
    }
    return record;
}

// The first camera leaves out port-kind and the second port-parameter, which pins their defaults
// of 1 and 0. The second port also checks the conversion from UTF-8: U+1F4F7 lies outside the
// basic plane and must arrive as the surrogates D83D DCF7.
TEST_F(CameraTest, EnumeratesItsCamerasByteForByte) {
    StartServer(
        "[camera]\nmodel = VX-100\nport = usb\\VX100-0001\nport-parameter = 1\n"
        "[camera]\nmodel = VX-50 Mini\nport = net\\Kamera-\xC3\xBC-\xF0\x9F\x93\xB7\n"
        "port-kind = 4\n");
    ASSERT_NO_FATAL_FAILURE(OpenCommandLine(line_));
    Bytes answer;
    ASSERT_TRUE(line_.Exchange(RequestMessage(0x9D10, {}, 0, 0), answer));
    ASSERT_EQ(answer.size(), 41u + 2 * 328);
    EXPECT_EQ(U32At(answer, 0), 41u + 2 * 328);
    EXPECT_EQ(U32At(answer, 7), 0u);
    // The number of records is in the answer's first parameter, at offset 21, apart from the total
    // length at 0.
    EXPECT_EQ(U32At(answer, 21), 2u);
    Bytes expected = SourceRecord("VX-100", 1, 1, u"usb\\VX100-0001");
    const Bytes second = SourceRecord("VX-50 Mini", 4, 0, u"net\\Kamera-\u00FC-\U0001F4F7");
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(Bytes(answer.begin() + 41, answer.end()), expected);
}

TEST_F(CameraTest, OpensASessionOnLinesThatExistBeforeTheAnswer) {
    StartServer(kCamera);
    const Ids ids = OpenedIds();
    // Checked straight after the answer and without any retry, because a client may attach the
    // moment it has the ids.
    EXPECT_TRUE(Published(ids.command));
    EXPECT_TRUE(Published(ids.event));
    EXPECT_NE(ids.command, ids.event);
    EXPECT_NE(ids.command, line_.id);

    // The answer's first five data bytes are zero; both server mailslots open at once.
    RawSession& session = sessions_.emplace_back();
    // Opening and closing the writers here must not use the session up: the full attach below
    // works on the same two ids.
    ASSERT_TRUE(session.command.writer.Open(MailslotName(ids.command, 1), false));
    ASSERT_TRUE(session.event.writer.Open(MailslotName(ids.event, 3), false));
    session.Close();
    ASSERT_NO_FATAL_FAILURE(Attach(session, ids));

    Bytes answer;
    ASSERT_TRUE(session.command.Exchange(OpenSessionRequest(kSessionName), answer));
    ASSERT_EQ(answer.size(), 41u);
    EXPECT_EQ(U32At(answer, 7), 0u);
    // Success shows in two fields: the result at 7 is 0, while the response code at 11 is 0x2001.
    // For failures the virtual camera puts the same code in both.
    EXPECT_EQ(U16At(answer, 11), 0x2001);
    // The registration is answered on the event line.
    ASSERT_TRUE(session.event.Exchange(OpenSessionRequest(kSessionName, 1), answer));
    ASSERT_EQ(answer.size(), 41u);
    EXPECT_EQ(U32At(answer, 7), 0u);

    // The transfer limits and flags the client reads next, with the defaults.
    for (const auto& [code, value] :
         {std::pair{0xD02Eu, AnnouncedOnMailslots(1048576u, 41)},
          std::pair{0xD02Fu, AnnouncedOnMailslots(1048576u, 47)}, std::pair{0xD030u, 0x600u}}) {
        // The headers differ with the direction: an answer has 41 bytes before its data and a
        // request 47. So on a machine that carries 212960 bytes, 0xD02E reads 212919 and 0xD02F
        // 212913. 0xD030 does not depend on the mailslots.
        ASSERT_TRUE(session.command.Exchange(Reused(0x1015, code), answer));
        ASSERT_EQ(answer.size(), 45u) << std::hex << code;
        EXPECT_EQ(U32At(answer, 0), 45u);
        EXPECT_EQ(U32At(answer, 7), 0u);
        EXPECT_EQ(U32At(answer, 41), value);
    }
    EXPECT_EQ(Close(session), 0u);
}

// The bytes are spelled out here without PutU32, so the expected table does not depend on the
// helper that builds the messages.
Bytes Packed32(uint32_t value) {
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
}

// Values travel in the width of their configured type: -2 as i8 is the single byte FE, and a
// string is its length, its characters and a zero, so VX Test takes 1 + 7 + 1 = 9 bytes. A
// configured 0xD02E replaces the default limit, while 0xD02F keeps it.
TEST_F(CameraTest, AnswersPropertyValuesFromItsTable) {
    StartServer(std::string(kCamera) +
                "property = 0xD02E u32 65536\n"
                "property = 0x5001 u16 3\n"
                "property = 0x5003 str VX Test\n"
                "property = 0xD100 i8 -2\n"
                "property = 0xD101 u64 0x1122334455667788\n");
    RawSession& session = Open();
    const struct {
        uint32_t code;
        uint32_t result;
        Bytes value;
    } cases[] = {
        {0xD02E, 0, {0x00, 0x00, 0x01, 0x00}},
        {0xD02F, 0, Packed32(AnnouncedOnMailslots(1048576u, 47))},
        {0x5001, 0, {0x03, 0x00}},
        {0x5003, 0, {7, 'V', 'X', ' ', 'T', 'e', 's', 't', 0}},
        {0xD100, 0, {0xFE}},
        {0xD101, 0, {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}},
        {0x5005, 0x200A, {}},
        {0x1D02E, 0x200A, {}},
    };
    for (const auto& c : cases) {
        Bytes answer;
        // The code is compared in all 32 bits. 0x1D02E has 0xD02E in its low half and is still
        // unknown, just like 0x5005, which the table lacks.
        ASSERT_TRUE(session.command.Exchange(Reused(0x1015, c.code), answer));
        EXPECT_EQ(U32At(answer, 7), c.result) << std::hex << c.code;
        // For an unknown property the expected value is empty, so this also checks that a failure
        // brings the header and no data.
        EXPECT_EQ(Bytes(answer.begin() + 41, answer.end()), c.value) << std::hex << c.code;
    }
    EXPECT_EQ(Close(session), 0u);
}

TEST_F(CameraTest, ServesItsDescriptorBlock) {
    StartServer(std::string(kCamera) +
                "descriptor-count = 10\ndescriptor = 0 0x40000000\ndescriptor = 9 5\n"
                "descriptor = 10 6\n");
    RawSession& session = Open();
    Bytes answer;
    ASSERT_TRUE(session.command.Exchange(Request(0x9D08), answer));
    ASSERT_EQ(answer.size(), 41u);
    // The count comes back as a parameter in the header, and the client can size its buffer from
    // it before it asks for the block.
    EXPECT_EQ(U32At(answer, 21), 10u);

    // 656 + 4 x 10 bytes: the count at 652, the entries from 654, two zero bytes after them
    // (entry 10 lies beyond the count and is left out).
    ASSERT_TRUE(session.command.Exchange(Request(0x9D03, 9, 696, 2, 3), answer));
    ASSERT_EQ(answer.size(), 41u + 696);
    const Bytes block(answer.begin() + 41, answer.end());
    EXPECT_EQ(Bytes(block.begin(), block.begin() + 652), Bytes(652, 0));
    EXPECT_EQ(U16At(block, 652), 10);
    // A configured entry is sent with its top bit set: 0x40000000 becomes 0xC0000000, and 5
    // becomes 0x80000005. Entries within the count that are not configured stay 0.
    EXPECT_EQ(U32At(block, 654), 0xC0000000u);
    for (uint32_t index = 1; index < 9; ++index) {
        EXPECT_EQ(U32At(block, 654 + 4 * index), 0u) << index;
    }
    EXPECT_EQ(U32At(block, 654 + 4 * 9), 0x80000005u);
    EXPECT_EQ(U16At(block, 694), 0);

    // No more than the client's buffer holds; other blocks are not served.
    ASSERT_TRUE(session.command.Exchange(Request(0x9D03, 9, 100, 2, 3), answer));
    ASSERT_EQ(answer.size(), 141u);
    EXPECT_EQ(Bytes(answer.begin() + 41, answer.end()), Bytes(block.begin(), block.begin() + 100));
    // Another block number is answered with a failure, not with an empty block.
    ASSERT_TRUE(session.command.Exchange(Request(0x9D03, 8, 696, 2, 3), answer));
    EXPECT_EQ(U32At(answer, 7), 0x201Du);
    EXPECT_EQ(Close(session), 0u);
}

TEST_F(CameraTest, SendsScriptedEventsEachAfterTheReplyToThePrevious) {
    StartServer(std::string(kCamera) +
                "[event]\ncode = 0x4006\ndata = 2E D0 00 00\n"
                "[event]\ncode = 0x400D\n"
                "[event]\ncode = 0x4008\ndata = 0102\nlength = 5\n"
                "[event]\ncode = 0x4C101\nafter-ms = 300\n");
    // Taken before the session opens, so the time measured at the end cannot be shorter than the
    // delay the server kept for the last event.
    const uint32_t start = platform::TickCount();
    RawSession& session = Open();
    Bytes event;
    ASSERT_TRUE(session.event.reader.Receive(event, kWaitMs));
    EXPECT_EQ(event, Event(0x4006, {0x2E, 0xD0, 0x00, 0x00}));
    // The next one waits for the reply; a reply to another code does not count.
    ASSERT_TRUE(session.event.writer.Send(EventReply(0x4007)));
    EXPECT_FALSE(session.event.reader.Receive(event, kQuietMs));
    // The code alone releases the next event; the result of 0x77 does not hold it back.
    ASSERT_TRUE(session.event.writer.Send(EventReply(0x4006, 0x77)));
    ASSERT_TRUE(session.event.reader.Receive(event, kWaitMs));
    EXPECT_EQ(event, Event(0x400D));
    ASSERT_TRUE(session.event.writer.Send(EventReply(0x400D)));
    // An event whose length field lies, which gets no reply, then the late one.
    ASSERT_TRUE(session.event.reader.Receive(event, kWaitMs));
    // The length field says 5, but the message has all 11 bytes: nine of header and the two data
    // bytes. The configured length changes the field and not what is sent.
    EXPECT_EQ(event, (Bytes{5, 0, 0, 0, 2, 0x08, 0x40, 0, 0, 0x01, 0x02}));
    ASSERT_TRUE(session.event.reader.Receive(event, kWaitMs));
    // The code field has four bytes, so 0x4C101 arrives whole and is not cut to 16 bits.
    EXPECT_EQ(event, Event(0x4C101));
    EXPECT_GE(platform::TickCount() - start, 300u);
    ASSERT_TRUE(session.event.writer.Send(EventReply(0x4C101)));
    EXPECT_EQ(Close(session), 0u);
}

TEST_F(CameraTest, AnnouncesObjectsThatAppearInItsStorage) {
    const fs::path storage = root_ / "storage";
    fs::create_directories(storage);
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before the server first looks at the folder.
    std::ofstream(storage / "a.jpg") << "before the session";
    StartServer(std::string(kCamera) + "storage = " + storage.string() + "\npoll-ms = 20\n");
    RawSession& session = Open();
    Bytes event;
    // Files found at the start get handles but no event.
    EXPECT_FALSE(session.event.reader.Receive(event, kQuietMs)) << "a.jpg was there before";

    std::ofstream(storage / "b.jpg") << "new";
    ASSERT_TRUE(session.event.reader.Receive(event, kWaitMs));
    EXPECT_EQ(event, Event(0x4002, U32Bytes(2)));  // a.jpg has handle 1
    ASSERT_TRUE(session.event.writer.Send(EventReply(0x4002)));

    // A folder and the file in it, in path order, each after the reply to the one before.
    fs::create_directories(storage / "sub");
    std::ofstream(storage / "sub" / "c.jpg") << "newer";
    // The folder is 3 and its file 4 whether one scan finds both or the first finds only the
    // folder, so the test does not depend on when the scan runs.
    for (const uint32_t handle : {3u, 4u}) {
        ASSERT_TRUE(session.event.reader.Receive(event, kWaitMs));
        EXPECT_EQ(event, Event(0x4002, U32Bytes(handle)));
        ASSERT_TRUE(session.event.writer.Send(EventReply(0x4002)));
    }
    // Later scans see the same paths again and must stay quiet about them.
    EXPECT_FALSE(session.event.reader.Receive(event, kQuietMs));
    EXPECT_EQ(Close(session), 0u);
}

TEST_F(CameraTest, ServesItsStorageFolderThroughTheVirtualCamera) {
    const fs::path storage = root_ / "storage";
    fs::create_directories(storage / "sub");
    std::ofstream(storage / "a.txt") << "hello, camera";
    Bytes contents(300);
    for (size_t i = 0; i < contents.size(); ++i) {
        // The bytes step by 7 modulo 256 and repeat only after 256 of them, so a read that starts
        // at a wrong offset gives different data.
        contents[i] = static_cast<uint8_t>(i * 7);
    }
    // Binary mode matters on Windows: the pattern contains 0x0A, which a text stream would write
    // as two bytes.
    std::ofstream(storage / "sub" / "b.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(contents.data()),
               static_cast<std::streamsize>(contents.size()));
    // 0xD02E caps what one partial read answers with.
    StartServer(std::string(kCamera) + "storage = " + storage.string() +
                "\nproperty = 0xD02E u32 16\nproperty = 0x5001 u16 3\n");
    RawSession& session = Open();
    Bytes answer;
    // It refers to answer and does not copy it, so each call gives the data of the latest
    // exchange.
    const auto data = [&answer] { return Bytes(answer.begin() + 41, answer.end()); };

    ASSERT_TRUE(session.command.Exchange(Operation(0x1004, {}, 3), answer));
    EXPECT_EQ(U32At(answer, 7), 0u);
    // A list is a count followed by its entries: one storage, 0x00010001.
    EXPECT_EQ(data(), (Bytes{1, 0, 0, 0, 0x01, 0x00, 0x01, 0x00}));

    // Handles in the order the paths were first seen: parents before children, names in order.
    ASSERT_TRUE(session.command.Exchange(Operation(0x1007, {0xFFFFFFFF, 0, 0}, 3), answer));
    EXPECT_EQ(U32At(answer, 7), 0u);
    EXPECT_EQ(data(), (Bytes{3, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0}));
    // The third parameter narrows the list to the children of folder 2, which leaves handle 3.
    ASSERT_TRUE(session.command.Exchange(Operation(0x1007, {0x00010001, 0, 2}, 3), answer));
    EXPECT_EQ(data(), (Bytes{1, 0, 0, 0, 3, 0, 0, 0}));

    // A whole read is not bound by the limit of 16: all 300 bytes come in one answer.
    ASSERT_TRUE(session.command.Exchange(Operation(0x1009, {3}, 3), answer));
    EXPECT_EQ(U32At(answer, 7), 0u);
    EXPECT_EQ(data(), contents);
    // The request asks for 100 bytes from offset 2 and gets the 16 that the limit allows, bytes 2
    // to 17.
    ASSERT_TRUE(session.command.Exchange(Operation(0x901B, {3, 2, 100, 0}, 3), answer));
    EXPECT_EQ(U32At(answer, 7), 0u);
    EXPECT_EQ(data(), Bytes(contents.begin() + 2, contents.begin() + 18));

    ASSERT_TRUE(session.command.Exchange(Operation(0x1008, {1}, 3), answer));
    EXPECT_EQ(U32At(answer, 7), 0u);
    const Bytes info = data();
    ASSERT_EQ(info.size(), 582u);
    EXPECT_EQ(U32At(info, 0), 0x00010001u);
    EXPECT_EQ(U16At(info, 4), 0x3004);  // text
    EXPECT_EQ(U32At(info, 8), 13u);
    EXPECT_EQ(U32At(info, 38), 0u);  // in the root
    EXPECT_EQ(info[52], 5);
    // The explicit length of 6 includes the zero behind the name, so the terminator is compared as
    // well.
    EXPECT_EQ(std::string(info.begin() + 53, info.begin() + 59), std::string("a.txt", 6));
    ASSERT_TRUE(session.command.Exchange(Operation(0x1008, {3}, 3), answer));
    EXPECT_EQ(U32At(answer, 41 + 38), 2u);  // in sub

    // Properties other than the transfer limits come from the camera's table too.
    ASSERT_TRUE(session.command.Exchange(Operation(0x1015, {0x5001}, 3), answer));
    EXPECT_EQ(data(), (Bytes{3, 0}));

    // Failures are the camera's answers, the PTP code as result and response code.
    const struct {
        Bytes request;
        uint32_t result;
    } failures[] = {
        {Operation(0x1009, {2}, 3), 0x2009},  // a folder
        {Operation(0x1009, {99}, 3), 0x2009},
        {Operation(0x1008, {0}, 3), 0x2009},
        {Operation(0x1005, {0x00020001}, 3), 0x2008},
        {Operation(0x1014, {0x15001}, 3), 0x200A},
        {Operation(0x1010, {}), 0x2005},
        {Operation(0x9FFF, {1, 2}), 0x2005},
    };
    for (const auto& c : failures) {
        ASSERT_TRUE(session.command.Exchange(c.request, answer));
        ASSERT_EQ(answer.size(), 41u) << std::hex << U16At(c.request, 9);
        EXPECT_EQ(U32At(answer, 7), c.result) << std::hex << U16At(c.request, 9);
        EXPECT_EQ(U16At(answer, 11), c.result) << std::hex << U16At(c.request, 9);
    }
    EXPECT_EQ(Close(session), 0u);
}

TEST_F(CameraTest, TellsOfObjectsItMakesItselfOnceAndNotAsFoundInItsStorage) {
    const fs::path storage = root_ / "storage";
    fs::create_directories(storage);
    std::ofstream(storage / "a.jpg") << "before the session";
    StartServer(std::string(kCamera) + "storage = " + storage.string() + "\npoll-ms = 20\n");
    RawSession& session = Open();
    Bytes answer;
    // The 42 is the transaction ID. It comes back as the data of the 0x400D event, which lets a
    // client match the event to its request.
    ASSERT_TRUE(session.command.Exchange(Operation(0x100E, {0, 0}, 5, 42), answer));
    ASSERT_EQ(answer.size(), 41u);
    EXPECT_EQ(U32At(answer, 7), 0u);
    // The file must be in the folder by the time the answer arrives, before either event is read.
    // It takes handle 2, after a.jpg.
    EXPECT_TRUE(fs::is_regular_file(storage / "CAPT0001.BMP"));
    for (const Bytes& expected : {Event(0x4002, U32Bytes(2)), Event(0x400D, U32Bytes(42))}) {
        ASSERT_TRUE(session.event.reader.Receive(answer, kWaitMs));
        EXPECT_EQ(answer, expected);
        ASSERT_TRUE(session.event.writer.Send(EventReply(U32At(expected, 5))));
    }

    // An upload: the ObjectInfoRecord names the file and its size, SendObject brings the data.
    Bytes record(582, 0);
    PutU32(record, 8, 5);
    record[52] = 5;
    std::memcpy(record.data() + 53, "c.txt", 5);
    Bytes announce = Operation(0x100C, {0, 0}, 4);
    announce.insert(announce.end(), record.begin(), record.end());
    // The length field was set for the bare header and has to grow with the appended data: 47 +
    // 582 = 629. The upload below needs the same, 47 + 5 = 52.
    PutU32(announce, 0, static_cast<uint32_t>(announce.size()));
    ASSERT_TRUE(session.command.Exchange(announce, answer));
    EXPECT_EQ(U32At(answer, 7), 0u);
    // The answer's parameters start at 21 with four bytes each, so 21 + 8 is the third.
    EXPECT_EQ(U32At(answer, 21 + 8), 3u);  // the new handle
    Bytes upload = Operation(0x100D, {5, 1}, 4);
    for (const char c : std::string("12345")) {
        upload.push_back(static_cast<uint8_t>(c));
    }
    PutU32(upload, 0, static_cast<uint32_t>(upload.size()));
    ASSERT_TRUE(session.command.Exchange(upload, answer));
    EXPECT_EQ(U32At(answer, 7), 0u);
    std::ifstream written(storage / "c.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "12345");

    // Many scans later the watch has announced neither; a file put there by someone else is.
    EXPECT_FALSE(session.event.reader.Receive(answer, kQuietMs));
    std::ofstream(storage / "b.jpg") << "new";
    ASSERT_TRUE(session.event.reader.Receive(answer, kWaitMs));
    // Handle 4 shows that the capture and the upload kept 2 and 3 and that the scans gave them no
    // second handles.
    EXPECT_EQ(answer, Event(0x4002, U32Bytes(4)));
    ASSERT_TRUE(session.event.writer.Send(EventReply(0x4002)));
    EXPECT_EQ(Close(session), 0u);
}

TEST_F(CameraTest, HonoursReadOnlyAndScratchStorages) {
    const fs::path locked = root_ / "locked";
    const fs::path scratch = root_ / "scratch";
    for (const fs::path& folder : {locked, scratch}) {
        fs::create_directories(folder);
        std::ofstream(folder / "a.txt") << "kept?";
    }
    // Both folders start with the same file, so what is left at the end depends only on the
    // storage's own setting.
    StartServer(std::string(kCamera) + "storage = " + locked.string() +
                "\nstorage-read-only = yes\n"
                "[camera]\nmodel = VX-200\nport = COM7\nstorage = " +
                scratch.string() + "\nstorage-scratch = yes\n");
    RawSession& first = Open();
    RawSession& second = Open("VX-200_COM7");
    Bytes answer;
    ASSERT_TRUE(first.command.Exchange(Operation(0x1005, {0x00010001}, 3), answer));
    EXPECT_EQ(U32At(answer, 7), 0u);
    EXPECT_EQ(U16At(answer, 41 + 4), 1);  // AccessCapability: read-only
    const struct {
        RawSession* session;
        Bytes request;
        uint32_t result;
    } cases[] = {
        {&first, Operation(0x100B, {1, 0}), 0x200E},
        {&first, Operation(0x100F, {0x00010001, 0}), 0x200E},
        {&first, Operation(0x100E, {0, 0}), 0x200E},
        {&second, Operation(0x100F, {0x00010001, 0}), 0},
    };
    // The three requests that would change the read-only storage are each refused with 0x200E. The
    // same 0x100F succeeds on the scratch one.
    for (const auto& c : cases) {
        ASSERT_TRUE(c.session->command.Exchange(c.request, answer));
        EXPECT_EQ(U32At(answer, 7), c.result) << std::hex << U16At(c.request, 9);
    }
    // The disk is checked too, not just the answers: the refused requests removed nothing, and the
    // accepted one emptied the folder but left it in place.
    EXPECT_TRUE(fs::exists(locked / "a.txt"));
    EXPECT_TRUE(fs::is_empty(scratch));
    EXPECT_EQ(Close(first), 0u);
    EXPECT_EQ(Close(second), 0u);
}

TEST_F(CameraTest, ServesTwoSessionsAtOnceEachOnItsOwnLines) {
    StartServer(std::string(kCamera) +
                "property = 0xD02E u32 1000\n[event]\ncode = 0x4006\n"
                "[camera]\nmodel = VX-200\nport = COM7\nproperty = 0xD02E u32 2000\n"
                "[event]\ncode = 0xC002\n");
    RawSession& first = Open();
    RawSession& second = Open("VX-200_COM7");
    EXPECT_NE(first.ids.command, second.ids.command);
    EXPECT_NE(first.ids.event, second.ids.event);

    Bytes answer;
    // The sessions take turns, second, first, second, so an answer on the wrong line or a value
    // from the other camera's table would show.
    for (RawSession* session : {&second, &first, &second}) {
        const std::string name = session == &first ? kSessionName : "VX-200_COM7";
        ASSERT_TRUE(session->command.Exchange(Reused(0x1015, 0xD02E, name), answer));
        EXPECT_EQ(U32At(answer, 41), session == &first ? 1000u : 2000u);
    }
    // The second session's event is read first, while the first session's is still unanswered.
    // Waiting for a reply in one session must not hold up the other.
    for (const auto& [session, code] : {std::pair{&second, 0xC002u}, std::pair{&first, 0x4006u}}) {
        ASSERT_TRUE(session->event.reader.Receive(answer, kWaitMs));
        EXPECT_EQ(answer, Event(code));
        ASSERT_TRUE(session->event.writer.Send(EventReply(code)));
    }
    EXPECT_EQ(Close(first), 0u);
    // Closing the first session leaves the second working.
    ASSERT_TRUE(second.command.Exchange(Reused(0x1015, 0xD02E, "VX-200_COM7"), answer));
    EXPECT_EQ(U32At(answer, 41), 2000u);
    EXPECT_EQ(Close(second), 0u);
}

TEST_F(CameraTest, RefusesOpenSessionRequestsThatNameNoCamera) {
    StartServer(kCamera);
    // Three ways to spoil a name: 256 characters with no terminator, an empty one, and data cut to
    // five bytes. The fourth request spells the port with its usb prefix, which is not part of a
    // session name.
    Bytes noTerminator = OpenSessionRequest(std::string(256, 'V'));
    Bytes shortName = OpenSessionRequest(kSessionName);
    // 47 header bytes and 5 of data. The length field is adjusted to match, so it is the short
    // name that gets refused and not a wrong length.
    shortName.resize(47 + 5);
    PutU32(shortName, 0, 47 + 5);
    ASSERT_NO_FATAL_FAILURE(OpenCommandLine(line_));
    for (const Bytes& request : {OpenSessionRequest("VX-100_usb\\VX100-0001"),
                                 OpenSessionRequest(""), noTerminator, shortName}) {
        Bytes answer;
        ASSERT_TRUE(line_.Exchange(request, answer));
        // A refusal has no data and so no line ids, and the control line stays usable for the next
        // request.
        ASSERT_EQ(answer.size(), 41u);
        EXPECT_EQ(U32At(answer, 7), 0x201Du);
    }
}

TEST_F(CameraTest, RefusesHandshakesWithAnotherIdentity) {
    StartServer(kCamera);
    // The name, or the command line id, that the handshake carries on either line.
    for (const bool eventLine : {false, true}) {
        for (const bool wrongName : {false, true}) {
            RawSession& session = sessions_.emplace_back();
            // Each combination opens the camera anew, although the session before it was dropped
            // without a CloseSession.
            const Ids ids = OpenedIds();
            session.ids = ids;
            ASSERT_TRUE(session.command.Connect(ids.command, 0, 1, false));
            ASSERT_TRUE(session.event.Connect(ids.event, 2, 3, false));
            RawLine& refused = eventLine ? session.event : session.command;
            RawLine& accepted = eventLine ? session.command : session.event;
            Bytes answer;
            // The other line gets a correct handshake first, so the refusal can only come from the
            // one field that is wrong.
            ASSERT_TRUE(accepted.Exchange(HandshakeMessage(kSessionName, ids.command), answer));
            EXPECT_EQ(U32At(answer, 269), 0u);
            // On the event line the wrong id is that line's own, a plausible mistake that must
            // still be refused. On the command line it is the right id plus 1.
            const Bytes handshake =
                wrongName ? HandshakeMessage("VX-100_VX100-0002", ids.command)
                          : HandshakeMessage(kSessionName, eventLine ? ids.event : ids.command + 1);
            ASSERT_TRUE(refused.Exchange(handshake, answer));
            ASSERT_EQ(answer.size(), 273u);
            EXPECT_EQ(U32At(answer, 269), 2u) << eventLine << wrongName;
            session.Close();
        }
    }
}

TEST_F(CameraTest, AnswersRequestsOutOfOrderOrMalformedWithFailures) {
    StartServer(kCamera);
    RawSession& session = sessions_.emplace_back();
    ASSERT_NO_FATAL_FAILURE(Attach(session, OpenedIds()));
    // The rows run in order on one session and build on each other. A refused request leaves the
    // state as it was, so the correct one after it succeeds, and repeating that one gives 0x201E.
    const struct {
        RawLine* line;
        Bytes request;
        uint32_t result;
    } cases[] = {
        // Before the repeated OpenSession nothing but it is served.
        {&session.command, Reused(0x1015, 0xD02E), 0x2003},
        {&session.command, OpenSessionRequest("VX-100_Other"), 0x201D},
        {&session.command, OpenSessionRequest(kSessionName), 0},
        {&session.command, OpenSessionRequest(kSessionName), 0x201E},
        {&session.command, Request(0x1010), 0x2005},
        {&session.command, Request(0x9D10), 0x2005},
        {&session.command, {5, 0, 0, 0, 0}, 0x2002},
        // The event line takes its registration and nothing else.
        {&session.event, OpenSessionRequest(kSessionName, 0), 0x201D},
        {&session.event, OpenSessionRequest("VX-100_Other", 1), 0x201D},
        {&session.event, Request(0x1015, 0xD02E), 0x2005},
        {&session.event, {6, 0, 0, 0, 0, 0}, 0x2002},
        {&session.event, OpenSessionRequest(kSessionName, 1), 0},
        {&session.event, OpenSessionRequest(kSessionName, 1), 0x201E},
    };
    for (const auto& c : cases) {
        Bytes answer;
        ASSERT_TRUE(c.line->Exchange(c.request, answer));
        ASSERT_EQ(answer.size(), 41u);
        EXPECT_EQ(U32At(answer, 7), c.result) << std::hex << U16At(c.request, 9);
    }
    EXPECT_EQ(Close(session), 0u);
}

TEST_F(CameraTest, InjectsTheFaultsItIsConfiguredWith) {
    StartServer(
        "[camera]\nmodel = OPEN\nport = 1\nopen-result = 0x2019\nopen-delay-ms = 200\n"
        "[camera]\nmodel = LINES\nport = 2\nlines-fail = 1\n"
        "[camera]\nmodel = CLOSE\nport = 3\nclose-result = 0x2002\nend-marker = no\n"
        "response-delay-ms = 150\n"
        "[camera]\nmodel = REGISTER\nport = 4\nregister-result = 0x2019\n"
        "session-open-result = 0x2003\n");
    // OpenSession answered late with a failure, and no lines.
    Bytes answer;
    // The clock also covers opening the control line, which can only lengthen the time, so the
    // lower bound of 200 ms holds.
    const uint32_t start = platform::TickCount();
    ASSERT_NO_FATAL_FAILURE(OpenOnControl("OPEN_1", answer));
    EXPECT_GE(platform::TickCount() - start, 200u);
    ASSERT_EQ(answer.size(), 41u);
    EXPECT_EQ(U32At(answer, 7), 0x2019u);

    // The first open's lines are never made; the second's are.
    const Ids missing = OpenedIds("LINES_2");
    RawWriter writer;
    EXPECT_FALSE(writer.Open(MailslotName(missing.command, 1), false));
    EXPECT_FALSE(writer.Open(MailslotName(missing.event, 3), false));
    RawSession& lines = sessions_.emplace_back();
    // lines-fail is a count of 1, so it is used up by the first open and the second one attaches
    // normally.
    ASSERT_NO_FATAL_FAILURE(Attach(lines, OpenedIds("LINES_2"), "LINES_2"));
    lines.Close();

    // A close that fails and no end marker; each answer on the command line comes late.
    RawSession& close = Open("CLOSE_3");
    // The delay also applied to the exchanges inside Open. It is timed here on one plain request.
    const uint32_t asked = platform::TickCount();
    ASSERT_TRUE(close.command.Exchange(Reused(0x1015, 0xD02E, "CLOSE_3"), answer));
    EXPECT_GE(platform::TickCount() - asked, 150u);
    EXPECT_EQ(Close(close, false), 0x2002u);

    // The repeated open and the registration answered with failures.
    RawSession& registering = sessions_.emplace_back();
    ASSERT_NO_FATAL_FAILURE(Attach(registering, OpenedIds("REGISTER_4"), "REGISTER_4"));
    ASSERT_TRUE(registering.command.Exchange(OpenSessionRequest("REGISTER_4"), answer));
    EXPECT_EQ(U32At(answer, 7), 0x2003u);
    ASSERT_TRUE(registering.event.Exchange(OpenSessionRequest("REGISTER_4", 1), answer));
    EXPECT_EQ(U32At(answer, 7), 0x2019u);
    // Neither failure ends the session: it still closes with result 0 and an end marker.
    EXPECT_EQ(Close(registering), 0u);
}

TEST_F(CameraTest, StopsSendingEventsWhenAReplyDoesNotCome) {
    StartServer(std::string(kCamera) +
                "event-reply-timeout-ms = 100\n[event]\ncode = 0x4006\n[event]\ncode = 0x400D\n");
    RawSession& session = Open();
    Bytes event;
    ASSERT_TRUE(session.event.reader.Receive(event, kWaitMs));
    EXPECT_EQ(event, Event(0x4006));
    // Three times the configured limit of 100 ms, so the reply that follows is clearly too late.
    platform::SleepMs(300);
    ASSERT_TRUE(session.event.writer.Send(EventReply(0x4006)));
    // The late reply does not bring the second event. The session itself goes on and closes
    // normally.
    EXPECT_FALSE(session.event.reader.Receive(event, kQuietMs));
    EXPECT_EQ(Close(session), 0u);
}

TEST_F(CameraTest, ServesSessionsOnTheWin9xFamilyToo) {
    // The variable has to be set before the server starts, and win9x_ before the first line is
    // connected, since Attach hands it to each Connect.
    SetEnvironment("ZIVODIZU_OS_VERSION", "1.4.10");
    win9x_ = true;
    StartServer(std::string(kCamera) + "descriptor-count = 1000\n[event]\ncode = 0x400D\n");
    RawSession& session = Open();
    Bytes answer;
    ASSERT_TRUE(session.event.reader.Receive(answer, kWaitMs));
    EXPECT_EQ(answer, Event(0x400D));
    ASSERT_TRUE(session.event.writer.Send(EventReply(0x400D)));
    // A block of 4656 bytes comes in two chunks.
    ASSERT_TRUE(session.command.Exchange(Request(0x9D03, 9, 4656, 2, 3), answer));
    // 656 + 4 x 1000 = 4656 bytes of block behind the 41 of the header. Exchange returns them
    // joined, so the offsets are the same as in the test with ten entries.
    ASSERT_EQ(answer.size(), 41u + 4656);
    EXPECT_EQ(U16At(answer, 41 + 652), 1000);
    EXPECT_EQ(Close(session), 0u);
}

}  // namespace
}  // namespace zv::server_test
