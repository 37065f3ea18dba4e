// Source enumeration and session open on scripted channels: the exact bytes of every step, the
// source list and its name copies, the two-pass attach, the transfer-abort flag, the line tag and
// the failures of each step.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/source_list.h"
#include "fixtures/scripted_channel.h"
#include "platform/text.h"
#include "sessions_fixture.h"
#include "zivodizu/codes.h"

namespace zv::test {
namespace {

// --- Wire helpers, written from the layouts ---

Bytes SourceBytes(const std::string& model, uint32_t kind, uint32_t parameter,
                  const std::u16string& name) {
    // The record is 328 bytes: the model in the first 64, the kind at 64, the parameter at 68, and
    // from 72 a UTF-16 name of up to 128 units, 256 bytes. A shorter text is followed by zeros.
    Bytes bytes(328, 0);
    std::memcpy(bytes.data(), model.data(), model.size());
    std::memcpy(bytes.data() + 64, &kind, 4);
    std::memcpy(bytes.data() + 68, &parameter, 4);
    // A longer name is cut to fit the record. One of exactly 128 units fills the field and leaves
    // no terminator.
    std::memcpy(bytes.data() + 72, name.data(), std::min<size_t>(name.size(), 128) * 2);
    return bytes;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

Bytes U32Data(uint32_t value) {
    Bytes bytes;
    PutU32(bytes, value);
    return bytes;
}

const Bytes kEnumRequest = RequestMessage(MakeRequest(0x9D10));
const Bytes kCloseRequest = RequestMessage(MakeRequest(0x1003));

// The OpenSession request with the session name as its 256 data bytes; the later exchanges of
// the open change the code, Parameter1 and Parameter5 only.
Bytes OpenRequest(const std::string& name, uint16_t code = 0x1002, uint32_t parameter1 = 0,
                  uint32_t parameter5 = 0) {
    OperationRequest request = MakeRequest(code, {parameter1});
    // Parameter5 is set apart from the list, so the parameter count in the message stays 1 even
    // when Parameter5 is used.
    request.Parameter5 = parameter5;
    // The name is padded with zeros to 256 bytes, so the message has 47 + 256 = 303 bytes whatever
    // the name's length. The name itself must not be longer than that.
    Bytes data(256, 0);
    std::memcpy(data.data(), name.data(), name.size());
    return RequestMessage(request, data);
}

// The command line's number is at data offset 5 and the event line's at 9, 13 data bytes in all.
// The 0xEE filler gives odd line numbers if the code reads from the wrong offset.
Bytes OpenAnswer(uint32_t command, uint32_t event) {
    Bytes data(5, 0xEE);  // bytes 0 to 4 are not read
    PutU32(data, command);
    PutU32(data, event);
    return ResponseMessage(0, {}, data);
}

// A descriptor block of 656 + 4 * count bytes with entry 0 set to entry0.
Bytes DescriptorBlock(uint16_t count, uint32_t entry0) {
    // Uses the same layout as the session's block elsewhere: the count at 652 and entry 0 at 654.
    // A count of 40 gives 816 bytes and 10 gives 696. The count must be at least 1, or entry 0
    // would not fit in the block.
    Bytes block(656 + 4 * size_t{count}, 0);
    std::memcpy(block.data() + 652, &count, 2);
    std::memcpy(block.data() + 654, &entry0, 4);
    return block;
}

// --- A recording stream ---

struct StreamLog {
    int opens = 0;
    uint32_t openMode = 0;
    int closes = 0;
    std::vector<Bytes> writes;
    uint32_t openError = 0;
    // The default is an index no write reaches, so writes succeed unless a test picks one.
    size_t failWrite = SIZE_MAX;  // index of the write that fails
    uint32_t writeError = 0;
};

// The context is the address of a StreamLog, which must outlive the table that carries it.
// Failures are reported through error while the function itself returns 0, so the code under test
// has to look at error.
uint32_t ZV_CDECL LogOpen(uintptr_t context, uint32_t mode, uint32_t* error) {
    auto& log = *reinterpret_cast<StreamLog*>(context);
    ++log.opens;
    log.openMode = mode;
    *error = log.openError;
    return 0;
}
uint32_t ZV_CDECL LogClose(uintptr_t context, uint32_t* error) {
    ++reinterpret_cast<StreamLog*>(context)->closes;
    *error = 0;
    return 0;
}
uint32_t ZV_CDECL LogWrite(uintptr_t context, const void* buffer, uint32_t* length,
                           uint32_t* error) {
    auto& log = *reinterpret_cast<StreamLog*>(context);
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    // The bytes are copied because the caller's buffer need not outlive the call. A failing write
    // is logged too, which is how a test sees where the writing stopped.
    log.writes.emplace_back(bytes, bytes + *length);
    *error = log.writes.size() - 1 == log.failWrite ? log.writeError : 0;
    return 0;
}

StreamTable LogStream(StreamLog& log) {
    // The remaining members stay null, so code that used any function other than open, close and
    // write would call a null pointer.
    StreamTable table{};
    table.context = reinterpret_cast<uintptr_t>(&log);
    table.open = LogOpen;
    table.close = LogClose;
    table.write = LogWrite;
    return table;
}

SourceRecord RecordOf(const Bytes& item) {
    SourceRecord record{};
    // Skips the 12-byte item header in front of the record. Copying avoids a cast to a type with
    // stricter alignment than a byte vector promises.
    std::memcpy(&record, item.data() + 12, sizeof record);
    return record;
}

// --- Events ---

struct SeenEvent {
    uint32_t code;
    Bytes data;
    uintptr_t context;
};
// Filled by the callback on the listener's thread and not locked. The test clears it before the
// open and reads it after the close, so the two threads do not use it at once.
std::vector<SeenEvent> g_events;

uint32_t ZV_CDECL RecordEvent(uint32_t code, const void* data, uint32_t length, uintptr_t context) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    g_events.push_back({code, Bytes(bytes, bytes + length), context});
    // The listener's reply has to carry this number back, which the script of the open test
    // checks.
    return 0x5A5A;
}

class SessionsTest : public ScriptedClientTest {
  protected:
    // Scripts one enumeration on the control channel that answers with response; the answer is
    // awaited for the channel's default time-out, as every exchange on the control line is.
    void ScriptEnumeration(const Bytes& response) {
        // One enumeration attaches the control channel, makes one exchange and closes it again, so
        // a test with several enumerations scripts the open and close each time.
        control_.ExpectOpen(0, LinePair{0, 0}, "")
            .ExpectSend(Line::kCommand, kEnumRequest)
            .WithTimeout(kDefaultTimeout)
            .Receive(Line::kCommand, response)
            .WithTimeout(kDefaultTimeout)
            .ExpectClose(0);
    }
    uint32_t Enumerate(StreamLog& log, uint32_t& count) {
        // The table is a local, so the client may use it only during this call. The log belongs to
        // the test and stays readable afterwards.
        StreamTable stream = LogStream(log);
        return client_.EnumSources(&count, &stream);
    }

    // The control channel's part of one attempt of an open.
    void ScriptControlAttempt(const std::string& name, const Bytes& answer) {
        // The script stops before the close, which callers add themselves. The wait for this
        // answer has its own time-out of 420000, while the send uses the default.
        control_.ExpectOpen(0, LinePair{0, 0}, "")
            .ExpectSend(Line::kCommand, OpenRequest(name))
            .WithTimeout(kDefaultTimeout)
            .Receive(Line::kCommand, answer)
            .WithTimeout(420000);
    }
    // The session channel's part of an open up to the transfer limits.
    static void ScriptSessionStart(ScriptedChannel& session, const std::string& name,
                                   LinePair lines, uint32_t incoming = 4096,
                                   uint32_t outgoing = 2048) {
        // The repeated OpenSession needs no more than the 11-byte header in its answer.
        Bytes bare = ResponseMessage(0, {}, {}, 11);
        // Cuts the answer to its header, so the client has to accept an answer without a response
        // record at this step.
        bare.resize(11);
        // The order is fixed: attach to the two lines from the control answer, repeat OpenSession
        // on the command line, register the event line with Parameter5 set to 1, then read 0xD02E
        // for the incoming limit and 0xD02F for the outgoing one. The limits differ by default
        // (4096 and 2048), so swapping them would show.
        session.ExpectOpen(0, lines, name)
            .ExpectSend(Line::kCommand, OpenRequest(name))
            .WithTimeout(kDefaultTimeout)
            .Receive(Line::kCommand, bare)
            .WithTimeout(kDefaultTimeout)
            .ExpectSend(Line::kEvent, OpenRequest(name, 0x1002, 0, 1))
            .WithTimeout(kDefaultTimeout)
            .Receive(Line::kEvent, ResponseMessage(0))
            .WithTimeout(kDefaultTimeout)
            .ExpectSend(Line::kCommand, OpenRequest(name, 0x1015, 0xD02E, 1))
            .Receive(Line::kCommand, ResponseMessage(0, {}, U32Data(incoming)))
            .ExpectSend(Line::kCommand, OpenRequest(name, 0x1015, 0xD02F, 1))
            .Receive(Line::kCommand, ResponseMessage(0, {}, U32Data(outgoing)));
    }
    static void ScriptVersion(ScriptedChannel& session, const std::string& name, uint32_t value) {
        // Belongs directly after the two limits, and only for sources whose port parameter is not
        // 1: the client does not ask the others, and an unused script entry is a failure.
        session.ExpectSend(Line::kCommand, OpenRequest(name, 0x1015, 0xD030, 1))
            .Receive(Line::kCommand, ResponseMessage(0, {}, U32Data(value)));
    }
    // The listener's wait for the end marker, which answers the close's message on the event
    // line (the eventSends-th message sent there), and the close's exchanges.
    static void ScriptListenerAndClose(ScriptedChannel& session, size_t eventSends = 2) {
        // The end marker is held back until the event line has seen eventSends messages. The
        // registration is the first and the close request the second, hence the default of 2. Each
        // event the listener answers before the close adds one. With too low a number the listener
        // could end before the close begins.
        session.Receive(Line::kEvent, EventMessage(0, 0x1003))
            .WithTimeout(platform::kInfinite)
            .AfterSends(Line::kEvent, eventSends)
            .ExpectSend(Line::kCommand, kCloseRequest)
            .Receive(Line::kCommand, ResponseMessage(0))
            .ExpectSend(Line::kEvent, kCloseRequest)
            .ExpectClose(0);
    }

    // Closes the session once its listener waits on the event line (a listener that has not
    // reached its first receive when the close begins ends without reading).
    uint32_t CloseWhenListening(ScriptedChannel& session, SessionHandle handle) {
        EXPECT_TRUE(session.WaitForReceivesTaken(Line::kEvent));
        return client_.CloseSession(handle);
    }

    uint32_t Open(const SourceRecord& source, SessionHandle& handle, char* tag = nullptr) {
        // The context 0xC0DE has to come back in each recorded event, which shows that it is
        // passed through unchanged.
        return client_.OpenSession(&source, RecordEvent, 0xC0DE, &handle, tag);
    }
    static SourceRecord Source(const std::string& model, uint32_t parameter,
                               const std::u16string& port, uint32_t kind = 1) {
        // The 12 zero bytes stand where an item's header would be, because RecordOf skips that
        // many.
        return RecordOf(Join({Bytes(12, 0), SourceBytes(model, kind, parameter, port)}));
    }
    SessionSnapshot Snapshot(SessionHandle handle) {
        // The hold is checked before use. Without a session the test fails and gets an empty
        // snapshot, so nothing is read through an invalid hold.
        const SessionHold hold = client_.sessions().Find(handle);
        EXPECT_TRUE(hold);
        return hold ? hold.snapshot() : SessionSnapshot{};
    }

    // Queued while the fixture is constructed, after the factory in the base class and before
    // SetUp initialises the client, so it is ready when the client asks for its control channel.
    // The client owns it once it has taken it, so the reference must not be used after the client
    // is gone.
    ScriptedChannel& control_ = factory_.AddControl();
};

// --- Enumeration ---

TEST_F(SessionsTest, EnumerationWritesOneItemPerSourceAndKeepsTheList) {
    const Bytes first = SourceBytes("VX-100", 1, 0, u"USB\\0001");
    const Bytes second = SourceBytes("VX-200", 2, 1, u"USB\\0002");
    ScriptEnumeration(ResponseMessage(0, {2}, Join({first, second})));
    StreamLog log;
    uint32_t count = 99;
    ASSERT_EQ(0u, Enumerate(log, count));
    EXPECT_EQ(2u, count);
    EXPECT_EQ(1, log.opens);
    EXPECT_EQ(kStreamModeWrite, log.openMode);
    EXPECT_EQ(1, log.closes);
    ASSERT_EQ(2u, log.writes.size());
    // The header is three 32-bit numbers, the last being the size of the record behind it. Header
    // and record must arrive in one write of 12 + 328 = 340 bytes per source.
    const Bytes header = Join({U32Data(0x00010000), U32Data(1), U32Data(328)});
    EXPECT_EQ(Join({header, first}), log.writes[0]);
    EXPECT_EQ(Join({header, second}), log.writes[1]);
}

TEST_F(SessionsTest, EnumerationOfNoSourcesOpensAndClosesTheStreamOnly) {
    ScriptEnumeration(ResponseMessage(0, {0}));
    // The starting value of 99 shows that the count of 0 was really written.
    StreamLog log;
    uint32_t count = 99;
    ASSERT_EQ(0u, Enumerate(log, count));
    EXPECT_EQ(0u, count);
    EXPECT_EQ(1, log.opens);
    EXPECT_EQ(1, log.closes);
    EXPECT_TRUE(log.writes.empty());
}

TEST_F(SessionsTest, EnumerationStreamFailures) {
    const Bytes records = Join(
        {SourceBytes("A", 1, 0, u"a"), SourceBytes("B", 1, 0, u"b"), SourceBytes("C", 1, 0, u"c")});
    {
        SCOPED_TRACE("the second write fails: no third write, the close still called");
        ScriptEnumeration(ResponseMessage(0, {3}, records));
        StreamLog log;
        // The index counts from 0, so this is the second of three writes. The stream was opened
        // and must still be closed, but the count stays at 99 because the enumeration failed.
        log.failWrite = 1;
        log.writeError = 0x777;
        uint32_t count = 99;
        EXPECT_EQ(0x777u, Enumerate(log, count));
        EXPECT_EQ(99u, count);
        EXPECT_EQ(2u, log.writes.size());
        EXPECT_EQ(1, log.closes);
    }
    {
        SCOPED_TRACE("the open fails: no write, no close");
        ScriptEnumeration(ResponseMessage(0, {3}, records));
        StreamLog log;
        // A stream that did not open must not be closed either.
        log.openError = 0x55;
        uint32_t count = 99;
        EXPECT_EQ(0x55u, Enumerate(log, count));
        EXPECT_EQ(99u, count);
        EXPECT_TRUE(log.writes.empty());
        EXPECT_EQ(0, log.closes);
    }
}

TEST_F(SessionsTest, EnumerationRefusesBadAnswersWith2) {
    const Bytes one = SourceBytes("A", 1, 0, u"a");
    // The second answer announces 2 sources, 656 bytes of records, but holds only 328.
    const Bytes cases[] = {
        ResponseMessage(0x2005, {1}, one),  // the server's result is not passed on
        ResponseMessage(0, {2}, one),       // more sources than records
        ResponseMessage(0, {0}, {}, 15),    // too short for the count
    };
    for (const Bytes& answer : cases) {
        ScriptEnumeration(answer);
        StreamLog log;
        uint32_t count = 99;
        EXPECT_EQ(::VX_ERR_COMMUNICATION, Enumerate(log, count));
        EXPECT_EQ(99u, count);
        // The stream is not even opened, so the whole answer has to be checked before the first
        // item is delivered.
        EXPECT_EQ(0, log.opens);
    }
}

TEST_F(SessionsTest, EnumerationChecksItsArgumentsBeforeSending) {
    StreamLog log;
    StreamTable stream = LogStream(log);
    uint32_t count = 0;
    EXPECT_EQ(::VX_ERR_INVALID_ARGUMENT, client_.EnumSources(nullptr, &stream));
    EXPECT_EQ(::VX_ERR_INVALID_ARGUMENT, client_.EnumSources(&count, nullptr));
    // The stream is otherwise complete, so this shows that a missing function is found at the
    // start and not when the stream is due to be closed.
    stream.close = nullptr;
    EXPECT_EQ(::VX_ERR_INVALID_ARGUMENT, client_.EnumSources(&count, &stream));
}

TEST_F(SessionsTest, EnumerationFailsWith2WhenTheControlChannelCannotAttach) {
    // The code of the failed attach is replaced by the general communication error. No close is
    // scripted, because the channel never opened.
    control_.ExpectOpen(0x0C00008Bu);
    StreamLog log;
    uint32_t count = 99;
    EXPECT_EQ(::VX_ERR_COMMUNICATION, Enumerate(log, count));
    EXPECT_EQ(0, log.opens);
}

TEST_F(SessionsTest, PortKind4SourcesReachTheCallerWithAPointerToAWholeCopy) {
    const std::u16string shortName = u"USB\\VID_1234";
    const std::u16string longName(100, u'x');  // 100 units: more than a 128-byte copy holds
    ScriptEnumeration(ResponseMessage(
        0, {2},
        Join({SourceBytes("VX-100", 4, 0, shortName), SourceBytes("VX-200", 4, 0, longName)})));
    StreamLog log;
    uint32_t count = 0;
    ASSERT_EQ(0u, Enumerate(log, count));
    ASSERT_EQ(2u, log.writes.size());
    for (size_t i = 0; i < 2; ++i) {
        const SourceRecord record = RecordOf(log.writes[i]);
        // For this kind the first bytes of the inline name are overwritten with a pointer to a
        // separate copy. With 8-byte pointers the first 4 units are lost from the record, so the
        // copy must hold the whole name, including all 100 units of the long one.
        const char16_t* copy = SourceNameCopy(record);
        ASSERT_NE(nullptr, copy);
        EXPECT_EQ(i == 0 ? shortName : longName, std::u16string(copy));
        // The rest of the inline name is as the server sent it.
        const std::u16string& sent = i == 0 ? shortName : longName;
        // Compares only what lies behind the pointer. For the short name of 12 units and an 8-byte
        // pointer that is 24 - 8 = 16 bytes.
        EXPECT_EQ(0, std::memcmp(reinterpret_cast<const uint8_t*>(record.portName) + sizeof copy,
                                 reinterpret_cast<const uint8_t*>(sent.data()) + sizeof copy,
                                 sent.size() * 2 - sizeof copy));
    }
}

// --- Session open ---

TEST_F(SessionsTest, OpenRunsEveryStepAndCloseEndsTheSession) {
    const std::string name = "VX-100_0001";
    ScriptControlAttempt(name, OpenAnswer(17, 18));
    control_.ExpectClose(0);
    ScriptedChannel& session = factory_.AddSession();
    ScriptSessionStart(session, name, {17, 18}, 0x10000, 0x8000);
    // The listener hands an event to the callback and answers with its result.
    session.Receive(Line::kEvent, EventMessage(2, 0x4002, {9, 8, 7}))
        .WithTimeout(platform::kInfinite)
        .ExpectSend(Line::kEvent, EventReplyMessage(0x4002, 0x5A5A))
        .WithTimeout(kDefaultTimeout);
    // Three messages on the event line come before the end marker: the registration, the reply to
    // event 0x4002 and the close request.
    ScriptListenerAndClose(session, 3);

    g_events.clear();
    SessionHandle handle = nullptr;
    char tag[12] = "xxxxxxxxxxx";
    // The port parameter of 1 alone settles the transfer-abort flag, so the script has neither
    // 0xD030 nor a descriptor read.
    ASSERT_EQ(0u, Open(Source("VX-100", 1, u"USB\\0001"), handle, tag));
    EXPECT_STREQ("M17", tag);
    const SessionSnapshot snapshot = Snapshot(handle);
    EXPECT_EQ(0x10000u, snapshot.maxIncomingDataSize);
    EXPECT_EQ(0x8000u, snapshot.maxOutgoingDataSize);
    EXPECT_EQ(1u, snapshot.portParameter);
    EXPECT_EQ(1u, snapshot.canAbortTransfer);
    EXPECT_STREQ("VX-100", snapshot.modelName);
    const SessionRecord& record = *static_cast<SessionRecord*>(handle);
    // The buffers must hold a full transfer with its fixed part: 41 bytes before the data of a
    // response, 47 before that of a request.
    EXPECT_GE(record.responseBuffer.capacity(), 0x10000u + 41);
    EXPECT_GE(record.requestBuffer.capacity(), 0x8000u + 47);

    EXPECT_EQ(0u, CloseWhenListening(session, handle));
    // Reading the list is sound at this point because the close has returned and the listener has
    // seen its end marker.
    ASSERT_EQ(1u, g_events.size());
    EXPECT_EQ(0x4002u, g_events[0].code);
    EXPECT_EQ(Bytes({9, 8, 7}), g_events[0].data);
    EXPECT_EQ(0xC0DEu, g_events[0].context);
    // The handle was valid until the close. It has to be refused now, without reading the record
    // it pointed to.
    EXPECT_EQ(::VX_ERR_INVALID_ARGUMENT, client_.CloseSession(handle));
}

TEST_F(SessionsTest, TransferAbortFlagComesFromThePortParameterTheVersionOrTheDescriptor) {
    // The sources are tried in order: port parameter 1, then bit 0x100000 of the version, then
    // descriptor entry 0. An entry counts only if bit 31 marks it as present, and then bit 30
    // gives the answer. 0xC0000000 has both bits, 0x80000001 lacks bit 30, and 0x40000000 has bit
    // 30 but is absent.
    struct Case {
        const char* what;
        uint32_t portParameter;
        uint32_t version;   // property 0xD030; not read when portParameter is 1
        uint32_t count;     // 0x9D08's count, asked for versions from 0x600
        uint32_t entry0;    // descriptor entry 0
        uint16_t expected;  // canAbortTransfer
    } cases[] = {
        {"port parameter 1: 0xD030 is never read", 1, 0, 0, 0, 1},
        {"bit 0x100000 of 0xD030: no descriptor block", 0, 0x100500, 0, 0, 1},
        {"816-byte block, entry 0 present with bit 30", 0, 0x0500, 0, 0xC0000000u, 1},
        {"816-byte block, entry 0 present without bit 30", 0, 0x0500, 0, 0x80000001u, 0},
        {"696-byte block (count 10), entry 0 absent", 0, 0x0600, 10, 0x40000000u, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "VX-100_p";
        ScriptControlAttempt(name, OpenAnswer(5, 6));
        control_.ExpectClose(0);
        ScriptedChannel& session = factory_.AddSession();
        ScriptSessionStart(session, name, {5, 6});
        if (c.portParameter != 1) {
            ScriptVersion(session, name, c.version);
        }
        // The script follows the same decisions as the client. An exchange too many stays unused
        // and one too few is unexpected, and the channel reports both.
        if (c.portParameter != 1 && (c.version & 0x100000) == 0) {
            uint32_t size = 816;
            uint16_t entries = 40;
            // Only the low half of the version decides whether the entries are counted. For the
            // count of 10 the block has 656 + 40 = 696 bytes, and otherwise the fixed 816.
            if ((c.version & 0xFFFF) >= 0x600) {
                session.ExpectSend(Line::kCommand, RequestMessage(MakeRequest(0x9D08, {}, NO_DATA)))
                    .Receive(Line::kCommand, ResponseMessage(0, {c.count}));
                size = 656 + 4 * c.count;
                entries = static_cast<uint16_t>(c.count);
            }
            session
                .ExpectSend(Line::kCommand, RequestMessage(MakeRequest(0x9D03, {9, size}, DATA_IN)))
                .Receive(Line::kCommand,
                         ResponseMessage(0, {}, DescriptorBlock(entries, c.entry0)));
        }
        ScriptListenerAndClose(session);

        SessionHandle handle = nullptr;
        ASSERT_EQ(0u, Open(Source("VX-100", c.portParameter, u"p"), handle));
        const SessionSnapshot snapshot = Snapshot(handle);
        EXPECT_EQ(c.expected, snapshot.canAbortTransfer);
        // With port parameter 1 the version was not asked for, so the snapshot keeps 0.
        EXPECT_EQ(c.portParameter == 1 ? 0u : c.version, snapshot.versionAndFlags);
        EXPECT_EQ(0u, CloseWhenListening(session, handle));
    }
}

TEST_F(SessionsTest, SessionNameJoinsTheModelAndWhatFollowsTheFirstBackslash) {
    // Text beyond ASCII is converted as the platform converts it (UTF-8, or the ANSI code page).
    std::string accented;
    // The expected text comes from the same conversion, since its bytes depend on the platform's
    // encoding.
    ASSERT_TRUE(platform::WideToNarrow(u"caf\u00e9", accented));
    struct Case {
        std::u16string port;
        uint32_t kind;
        std::string name;
    };
    // Without a backslash the whole port name is used. With several, only the part up to the first
    // is removed, so A\B\C keeps B\C. The kind, 1 or 2, makes no difference to the result.
    const Case cases[] = {
        {u"plain", 1, "VX-100_plain"},
        {u"USB\\0001", 2, "VX-100_0001"},
        {u"A\\B\\C", 1, "VX-100_B\\C"},
        {u"USB\\caf\u00e9", 1, "VX-100_" + accented},
    };
    for (const Case& c : cases) {
        // A refused OpenSession shows the name without going further.
        ScriptControlAttempt(c.name, ResponseMessage(0x201D));
        // The session channel added next gets no script, so an attach after the refusal would fail
        // the test.
        control_.ExpectClose(0);
        (void)factory_.AddSession();
        SessionHandle handle = nullptr;
        EXPECT_EQ(0x201Du, Open(Source("VX-100", 0, c.port, c.kind), handle));
        EXPECT_EQ(nullptr, handle);
        // The control channel serves all cases, so its script is checked after each one. Otherwise
        // a leftover step would show up under the wrong name.
        control_.Verify();
    }
}

TEST_F(SessionsTest, AFailedAttachRunsTheWholeAttemptOnceMore) {
    const std::string name = "VX-100_p";
    // One session channel serves both passes, so the client must attach the same channel again and
    // not ask for another.
    ScriptedChannel& session = factory_.AddSession();
    {
        SCOPED_TRACE("attached in the second pass");
        ScriptControlAttempt(name, OpenAnswer(5, 6));
        control_.ExpectClose(0);
        // The second pass repeats the control exchange as well, and the server may then name other
        // lines. The attach and the tag must use 7 and 8 instead of the outdated 5 and 6.
        ScriptControlAttempt(name, OpenAnswer(7, 8));
        control_.ExpectClose(0);
        // Only a failed attach leads to a second pass. Nothing is sent on the session channel
        // between the two attempts.
        session.ExpectOpen(::VX_ERR_COMMUNICATION, LinePair{5, 6}, name);
        ScriptSessionStart(session, name, {7, 8});
        ScriptListenerAndClose(session);
        SessionHandle handle = nullptr;
        char tag[12] = {};
        ASSERT_EQ(0u, Open(Source("VX-100", 1, u"p"), handle, tag));
        EXPECT_STREQ("M7", tag);
        EXPECT_EQ(0u, CloseWhenListening(session, handle));
    }
    {
        SCOPED_TRACE("not attached in either pass: the attach's result");
        ScriptedChannel& failing = factory_.AddSession();
        ScriptControlAttempt(name, OpenAnswer(5, 6));
        control_.ExpectClose(0);
        ScriptControlAttempt(name, OpenAnswer(7, 8));
        control_.ExpectClose(0);
        // The two attempts fail with different codes to show that the later one is returned, and
        // that no third attempt follows.
        failing.ExpectOpen(0x1234, LinePair{5, 6}, name).ExpectOpen(0x4321, LinePair{7, 8}, name);
        SessionHandle handle = nullptr;
        EXPECT_EQ(0x4321u, Open(Source("VX-100", 1, u"p"), handle));
        EXPECT_EQ(nullptr, handle);
    }
}

TEST_F(SessionsTest, RefusedOpenSessionIsReturnedAndTheControlChannelClosed) {
    // The refusal ends the open at once: one attempt is scripted, so repeating it would fail the
    // test.
    ScriptControlAttempt("VX-100_p", ResponseMessage(0x2019));
    control_.ExpectClose(0);
    (void)factory_.AddSession();
    SessionHandle handle = nullptr;
    EXPECT_EQ(0x2019u, Open(Source("VX-100", 1, u"p"), handle));
    EXPECT_EQ(nullptr, handle);
}

TEST_F(SessionsTest, ControlChannelThatCannotAttachGives2) {
    // As in the enumeration, the attach's own code does not reach the caller.
    control_.ExpectOpen(0x0C00008Bu);
    (void)factory_.AddSession();
    SessionHandle handle = nullptr;
    EXPECT_EQ(::VX_ERR_COMMUNICATION, Open(Source("VX-100", 1, u"p"), handle));
}

TEST_F(SessionsTest, FailuresAfterTheAttachCloseTheSessionOnTheServer) {
    const std::string name = "VX-100_p";
    // Each script ends at the step that fails. The close exchanges are appended to it in the loop,
    // so the client must go straight from the failure to closing. The lambdas capture nothing,
    // which lets them convert to plain function pointers.
    struct Case {
        const char* what;
        uint32_t expected;
        void (*script)(ScriptedChannel&, const std::string&);
    } cases[] = {
        {"repeated OpenSession refused", 0x2002,
         [](ScriptedChannel& s, const std::string& n) {
             s.ExpectOpen(0, LinePair{5, 6}, n)
                 .ExpectSend(Line::kCommand, OpenRequest(n))
                 .Receive(Line::kCommand, ResponseMessage(0x2002));
         }},
        {"event line registration not delivered", ::VX_ERR_COMMUNICATION,
         [](ScriptedChannel& s, const std::string& n) {
             // The send fails with a time-out code, but the caller sees the general communication
             // error. No answer may be awaited on the event line after that.
             s.ExpectOpen(0, LinePair{5, 6}, n)
                 .ExpectSend(Line::kCommand, OpenRequest(n))
                 .Receive(Line::kCommand, ResponseMessage(0))
                 .ExpectSend(Line::kEvent, OpenRequest(n, 0x1002, 0, 1),
                             ::VX_ERR_TIMEOUT_OR_CLOSED);
         }},
        {"event line registration refused", 0x2003,
         [](ScriptedChannel& s, const std::string& n) {
             s.ExpectOpen(0, LinePair{5, 6}, n)
                 .ExpectSend(Line::kCommand, OpenRequest(n))
                 .Receive(Line::kCommand, ResponseMessage(0))
                 .ExpectSend(Line::kEvent, OpenRequest(n, 0x1002, 0, 1))
                 .Receive(Line::kEvent, ResponseMessage(0x2003));
         }},
        {"0xD02E answered without its value", ::VX_ERR_COMMUNICATION,
         [](ScriptedChannel& s, const std::string& n) {
             // The answer reports success yet carries no data for the limit, so the result alone
             // must not be taken as enough.
             s.ExpectOpen(0, LinePair{5, 6}, n)
                 .ExpectSend(Line::kCommand, OpenRequest(n))
                 .Receive(Line::kCommand, ResponseMessage(0))
                 .ExpectSend(Line::kEvent, OpenRequest(n, 0x1002, 0, 1))
                 .Receive(Line::kEvent, ResponseMessage(0))
                 .ExpectSend(Line::kCommand, OpenRequest(n, 0x1015, 0xD02E, 1))
                 .Receive(Line::kCommand, ResponseMessage(0));
         }},
        {"0xD030 refused", 0x200A,
         [](ScriptedChannel& s, const std::string& n) {
             // All earlier steps succeed here, which makes this the latest of the failures.
             ScriptSessionStart(s, n, {5, 6});
             s.ExpectSend(Line::kCommand, OpenRequest(n, 0x1015, 0xD030, 1))
                 .Receive(Line::kCommand, ResponseMessage(0x200A));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptControlAttempt(name, OpenAnswer(5, 6));
        control_.ExpectClose(0);
        ScriptedChannel& session = factory_.AddSession();
        c.script(session, name);
        // The close steps tell the server; there is no listener yet.
        session.ExpectSend(Line::kCommand, kCloseRequest)
            .Receive(Line::kCommand, ResponseMessage(0))
            .ExpectSend(Line::kEvent, kCloseRequest)
            .ExpectClose(0);
        SessionHandle handle = nullptr;
        // The port parameter is 0 because with 1 the client would not ask for 0xD030 and the last
        // case could not fail.
        EXPECT_EQ(c.expected, Open(Source("VX-100", 0, u"p"), handle));
        // The session was already attached when the step failed, yet the caller must not be given
        // a handle to it.
        EXPECT_EQ(nullptr, handle);
    }
}

TEST_F(SessionsTest, OpenOfAPortKind4SourceUsesItsNameCopyWhileTheListHoldsIt) {
    ScriptEnumeration(ResponseMessage(0, {1}, SourceBytes("VX-100", 4, 0, u"USB\\CAM7")));
    StreamLog log;
    uint32_t count = 0;
    ASSERT_EQ(0u, Enumerate(log, count));
    // The record is a copy, but the pointer inside it leads to the name held by the client's
    // source list, so it is good only as long as that list is.
    const SourceRecord source = RecordOf(log.writes.at(0));

    // The name CAM7 has to come from the pointed-to copy, because the start of the inline name is
    // overwritten by the pointer.
    ScriptControlAttempt("VX-100_CAM7", ResponseMessage(0x2019));
    control_.ExpectClose(0);
    (void)factory_.AddSession();
    SessionHandle handle = nullptr;
    EXPECT_EQ(0x2019u, Open(source, handle));

    // Once the next enumeration has replaced the list the pointer names nothing of it: refused,
    // nothing sent.
    ScriptEnumeration(ResponseMessage(0, {0}));
    StreamLog again;
    // An enumeration that finds nothing still replaces the list, so the old record's pointer is
    // outdated.
    ASSERT_EQ(0u, Enumerate(again, count));
    // The pointer must be compared with the current list before it is followed, since the memory
    // behind it may be gone.
    EXPECT_EQ(::VX_ERR_INVALID_ARGUMENT, Open(source, handle));
}

TEST_F(SessionsTest, LineTagIsCutToTwelveBytes) {
    const std::string name = "VX-100_p";
    // The line number is printed as a signed value: 0x80000005 becomes -2147483643. With the M
    // that is 12 characters, one too many for 12 bytes with a terminator, so the last digit is
    // lost.
    ScriptControlAttempt(name, OpenAnswer(0x80000005u, 6));
    control_.ExpectClose(0);
    ScriptedChannel& session = factory_.AddSession();
    ScriptSessionStart(session, name, {0x80000005u, 6});
    ScriptListenerAndClose(session);
    SessionHandle handle = nullptr;
    char tag[16];
    std::memset(tag, '#', sizeof tag);
    ASSERT_EQ(0u, Open(Source("VX-100", 1, u"p"), handle, tag));
    EXPECT_STREQ("M-214748364", tag);
    // The four bytes behind the first twelve must be unchanged, which shows that the limit
    // includes the terminator.
    EXPECT_EQ(std::string(4, '#'), std::string(tag + 12, 4));
    EXPECT_EQ(0u, CloseWhenListening(session, handle));
}

TEST_F(SessionsTest, OpenChecksItsArgumentsBeforeSending) {
    SessionHandle handle = nullptr;
    const SourceRecord source = Source("VX-100", 1, u"p");
    // Nothing is scripted on the control channel, so a call that attached before checking its
    // arguments would fail the test.
    EXPECT_EQ(::VX_ERR_INVALID_ARGUMENT,
              client_.OpenSession(nullptr, nullptr, 0, &handle, nullptr));
    EXPECT_EQ(::VX_ERR_INVALID_ARGUMENT,
              client_.OpenSession(&source, nullptr, 0, nullptr, nullptr));
}

}  // namespace
}  // namespace zv::test
