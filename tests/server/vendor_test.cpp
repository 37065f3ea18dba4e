// What a camera's configuration makes of its session: property forms on the wire, the request
// log, repeated events, vendor operations and server-driven step exchanges.
#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <numeric>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "session_fixture.h"

namespace zv::server_test {
namespace {

// One tagged description record: tag, count 1, element size, the value's little-endian bytes.
Bytes Record(uint32_t field, uint32_t size, uint64_t value) {
    // The header is three 32-bit words, so the value starts at byte 12. A field above 0xFF is
    // simply or-ed into the tag: Record(0x107, 1, 2) has the tag 0x10140107, count 1, size 1 and
    // then the byte 2.
    Bytes record(12, 0);
    PutU32(record, 0, 0x10140000u | field);
    PutU32(record, 4, 1);
    PutU32(record, 8, size);
    for (uint32_t i = 0; i < size; ++i) {
        record.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
    return record;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// An answer's header takes 41 bytes and its data is what follows. The answer must hold at least
// those 41 bytes, or the range would start past its end.
Bytes DataOf(const Bytes& answer) {
    return Bytes(answer.begin() + 41, answer.end());
}

using VendorTest = SessionTest;

// The two properties cover the two forms: 0x5001 has a range and a default that differs from its
// value, 0x5004 has a list and no configured default. For the latter the fourth record (field 3)
// is expected to equal the current value, 1.
TEST_F(VendorTest, DescribesAndChangesPropertiesWithinTheirForms) {
    StartCamera(
        "property = 0x5001 u16 3\n"
        "property-range = 0x5001 0 10 1\n"
        "property-settable = 0x5001 yes\n"
        "property-default = 0x5001 5\n"
        "property = 0x5004 u8 1\n"
        "property-enum = 0x5004 1 2 3\n"
        "property-settable = 0x5004 yes\n");
    OpenRawSession& session = Open();
    Bytes answer;
    // A range: six records, then minimum, maximum and step.
    ASSERT_TRUE(session.command.Exchange(Operation(0x1014, {0x5001}, {}, 3), answer));
    EXPECT_EQ(U32At(answer, 7), 0u);
    EXPECT_EQ(DataOf(answer), Join({Record(0, 2, 0x5001), Record(1, 2, 0x0004), Record(2, 1, 1),
                                    Record(3, 2, 5), Record(4, 2, 3), Record(5, 1, 1),
                                    Record(6, 2, 0), Record(7, 2, 10), Record(8, 2, 1)}));
    // Three values: six records, the count and one record per value.
    ASSERT_TRUE(session.command.Exchange(Operation(0x1014, {0x5004}, {}, 3), answer));
    EXPECT_EQ(DataOf(answer),
              Join({Record(0, 2, 0x5004), Record(1, 2, 0x0002), Record(2, 1, 1), Record(3, 1, 1),
                    Record(4, 1, 1), Record(5, 1, 2), Record(0x106, 2, 3), Record(0x107, 1, 1),
                    Record(0x107, 1, 2), Record(0x107, 1, 3)}));

    // The rows run in order against one session, so later ones build on earlier ones. 11 lies
    // outside 0 to 10 and 4 is not among 1, 2, 3, which both give 0x201C; one byte for a u16 gives
    // 0x201B. The second {3} succeeds but changes nothing, which matters for the events below. The
    // last two codes are not in the configuration at all.
    const struct {
        uint32_t code;
        Bytes value;
        uint32_t result;
    } sets[] = {
        {0x5001, {7, 0}, 0},
        {0x5001, {11, 0}, 0x201C},
        {0x5001, {7}, 0x201B},
        {0x5004, {4}, 0x201C},
        {0x5004, {3}, 0},
        {0x5004, {3}, 0},
        {0xD02E, {0, 0, 1, 0}, 0x200F},
        {0x5009, {1}, 0x200A},
    };
    for (const auto& set : sets) {
        ASSERT_TRUE(session.command.Exchange(Operation(0x1016, {set.code}, set.value, 4), answer));
        EXPECT_EQ(U32At(answer, 7), set.result) << std::hex << set.code;
    }
    // A change is told once per changed value, in the order of the changes.
    for (const uint32_t code : {0x5001u, 0x5004u}) {
        // The event is 13 bytes: its length at 0, a 2 at 4, the code 0x4006 at 5 and the changed
        // property's code at 9.
        Bytes event;
        ASSERT_TRUE(session.event.reader.Receive(event, kWaitMs));
        Bytes expected = {13, 0, 0, 0, 2, 0x06, 0x40, 0, 0, 0, 0, 0, 0};
        PutU32(expected, 9, code);
        EXPECT_EQ(event, expected);
        // The second event is held back until the first has its reply, so without this the next
        // Receive would time out.
        ASSERT_TRUE(session.event.writer.Send(EventReplyMessage(0x4006)));
    }
    Bytes none;
    // Eight sets led to two events: the refused ones and the repeat of an unchanged value must
    // stay silent.
    EXPECT_FALSE(session.event.reader.Receive(none, kQuietMs));
    // The refused 11 and the refused single byte came after the 7, so reading 7 back shows that a
    // refusal leaves the value alone.
    ASSERT_TRUE(session.command.Exchange(Operation(0x1015, {0x5001}, {}, 3), answer));
    EXPECT_EQ(DataOf(answer), (Bytes{7, 0}));
}

TEST_F(VendorTest, LogsEveryMessageOfTheCommandLineInOrder) {
    StartCamera("property = 0x5001 u16 3\n");
    OpenRawSession& session = Open();
    Bytes answer;
    ASSERT_TRUE(session.command.Exchange(Operation(0x1015, {0x5001}, {}, 3), answer));
    ASSERT_TRUE(session.command.Exchange(Operation(0x9006, {}, {'A', 'B', 0}, 4), answer));
    Bytes big(100);
    std::iota(big.begin(), big.end(), uint8_t{0});
    ASSERT_TRUE(
        session.command.Exchange(Operation(0x9A09, {100, 2, 3, 4, 0xFFFFFFFF}, big, 4), answer));
    // Twelve bytes whose length field is truthful and whose code at 9 is 0x1015, but which end
    // before the parameters. The server still answers, with 0x2002, and keeps the session going.
    ASSERT_TRUE(session.command.Exchange(Bytes{12, 0, 0, 0, 0, 0, 0, 0, 0, 0x15, 0x10, 0}, answer));
    EXPECT_EQ(U32At(answer, 7), 0x2002u);
    const std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 5u);
    // The checksum of the opening request's 256 bytes of data is left out of the comparison; only
    // the text up to it is fixed.
    const std::string open =
        "0x1002 0x00000000 0x00000000 0x00000000 0x00000000 0x00000000 data=256 crc32=0x";
    EXPECT_EQ(lines[0].substr(0, open.size()), open);
    EXPECT_EQ(lines[1], "0x1015 0x00005001 0x00000000 0x00000000 0x00000000 0x00000000 data=0");
    // Short data is logged as hex digits, here three bytes as 414200, while the 100 bytes of the
    // next request are logged as a checksum.
    EXPECT_EQ(lines[2],
              "0x9006 0x00000000 0x00000000 0x00000000 0x00000000 0x00000000 data=3 414200");
    EXPECT_EQ(lines[3],
              "0x9A09 0x00000064 0x00000002 0x00000003 0x00000004 0xFFFFFFFF data=100 "
              "crc32=0x58C932F5");
    EXPECT_EQ(lines[4], "malformed 12");
}

TEST_F(VendorTest, RepeatsAnEventEachTimeAfterItsReply) {
    StartCamera("", "[event]\ncode = 0x4006\ndata = 01 50 00 00\nrepeat = 3\n");
    OpenRawSession& session = Open();
    Bytes event;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(session.event.reader.Receive(event, kWaitMs)) << i;
        EXPECT_EQ(event, (Bytes{13, 0, 0, 0, 2, 0x06, 0x40, 0, 0, 0x01, 0x50, 0, 0})) << i;
        // The event must not come again until the reply is sent. After the third round this holds
        // as well, since the repeats are used up.
        EXPECT_FALSE(session.event.reader.Receive(event, 50)) << "before the reply " << i;
        ASSERT_TRUE(session.event.writer.Send(EventReplyMessage(0x4006)));
    }
    EXPECT_FALSE(session.event.reader.Receive(event, kQuietMs));
}

// 251 is a prime just under 256, so the pattern does not line up with power-of-two chunk sizes:
// byte 65536 is 25, not 0, and a chunk sent twice or out of place shows up. It serves both as the
// expected content of data-size answers and as the stream a client offers in a pull.
Bytes Pattern(size_t size) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(i % 251);
    }
    return bytes;
}

// Sections and requests are paired by code; 0x9003, 0x9008, 0x9D05 and 0x9024 have no section on
// purpose, to show what the server answers by itself.
TEST_F(VendorTest, AnswersVendorOperationsAsConfiguredAndTheClientsOwnFlowsWithout) {
    StartCamera("status-record = 01 02\n",
                "[vendor]\ncode = 0x9A0A\ndata = 0A 0B 0C 0D\nparams = size 9\n"
                "[vendor]\ncode = 0x9A0C\ndata = 0A 0B 0C 0D\n"
                "[vendor]\ncode = 0x9010\ndata-size = 70000\n"
                "[vendor]\ncode = 0x9021\ndata-size = 70000\n"
                "[vendor]\ncode = 0x9001\nresult = 0x2019\nparams = 5 6\n"
                "[vendor]\ncode = 0x900E\ndata-size = 30\nclip = no\n"
                "[vendor]\ncode = 0x9A09\nparams = 1\n");
    OpenRawSession& session = Open();
    // The parameter 100 would let all four configured bytes through, so the clipping must come
    // from the size written at 5: 33 less 30 leaves room for three, 0A 0B 0C.
    Bytes announced = Operation(0x9A0C, {100}, {}, 3);
    PutU32(announced, 5, 30 + 3);
    // The configured record 01 02 is expected to be filled up with zeros to the 48 bytes that the
    // request's third parameter asks for.
    Bytes status(48, 0);
    status[0] = 1;
    status[1] = 2;
    // For 0x9A0A the room is 2 bytes, so two of four come back and the word "size" in params turns
    // into 2, the clipped count. Of two sections with 70000 bytes, 0x9010 is cut to 65536 and
    // 0x9021 passes whole. With clip = no, 30 bytes come although the request names no room for
    // them.
    const struct {
        const char* what;
        Bytes request;
        uint32_t result;
        uint32_t parameter1;
        uint32_t parameter2;
        Bytes data;
    } cases[] = {
        {"a round trip without a section", Operation(0x9003, {}), 0, 0, 0, {}},
        {"another code without one", Operation(0x9008, {}), 0x2005, 0, 0, {}},
        {"a block in, clipped to its buffer", Operation(0x9A0A, {2}, {}, 3), 0, 2, 9, {10, 11}},
        {"an announced size", announced, 0, 0, 0, {10, 11, 12}},
        {"a fixed stream capacity", Operation(0x9010, {1}, {}, 3), 0, 0, 0, Pattern(65536)},
        {"an unbounded stream", Operation(0x9021, {1, 2, 3, 4}, {}, 3), 0, 0, 0, Pattern(70000)},
        {"a failure with parameters", Operation(0x9001, {1, 2}), 0x2019, 5, 6, {}},
        {"clip = no", Operation(0x900E, {}, {}, 3), 0, 0, 0, Pattern(30)},
        {"a block out", Operation(0x9A09, {3}, {1, 2, 3}, 4), 0, 1, 0, {}},
        {"the status record", Operation(0x9D05, {10, 0, 48}, {}, 3), 0, 0, 0, status},
        {"another status sub-code", Operation(0x9D05, {9, 0, 48}, {}, 3), 0x2005, 0, 0, {}},
        {"the twin of SendObjectInfo",
         Operation(0x9024, {0, 0}, Bytes(582, 0), 4),
         0x2008,
         0,
         0,
         {}},
    };
    for (const auto& c : cases) {
        Bytes answer;
        ASSERT_TRUE(session.command.Exchange(c.request, answer)) << c.what;
        // These checks hold for failures too: the length at 0 counts the whole answer, and the
        // code stands at 5 in an answer but at 9 in a request.
        EXPECT_EQ(U32At(answer, 0), answer.size()) << c.what;
        EXPECT_EQ(U16At(answer, 5), U16At(c.request, 9)) << c.what;
        EXPECT_EQ(U32At(answer, 7), c.result) << c.what;
        EXPECT_EQ(U32At(answer, 21), c.parameter1) << c.what;
        EXPECT_EQ(U32At(answer, 25), c.parameter2) << c.what;
        EXPECT_EQ(DataOf(answer), c.data) << c.what;
    }
    // The last case is the last request sent, so its line is at the end of the log; a case added
    // after it would break this check.
    EXPECT_EQ(LogLines().back(),
              "0x9024 0x00000000 0x00000000 0x00000000 0x00000000 0x00000000 data=582 "
              "crc32=0x9C21DB4E");
}

// A step reply as the client sends it: 41 bytes (and a read step's data), zero but for the code
// at 5, the status at 7, the kind at 21 and a told position at 25.
Bytes StepReply(uint16_t code, uint32_t kind, uint32_t status = 0, uint32_t position = 0,
                const Bytes& data = {}) {
    Bytes reply(41, 0);
    // The length must count the data as well, because a reply whose length differs from its real
    // size is taken as malformed.
    PutU32(reply, 0, static_cast<uint32_t>(41 + data.size()));
    reply[5] = static_cast<uint8_t>(code);
    reply[6] = static_cast<uint8_t>(code >> 8);
    PutU32(reply, 7, status);
    PutU32(reply, 21, kind);
    PutU32(reply, 25, position);
    reply.insert(reply.end(), data.begin(), data.end());
    return reply;
}

// A step as the client reads it.
struct Step {
    // Kind 0 asks for a read, 1 carries data, 2 seeks, 3 asks for the position and 4 reports
    // progress. For a seek, p2 is the origin and p3 the offset; for progress, p2 is the
    // percentage. The field read is the number of bytes a read step wants, and data is how many
    // bytes follow the step's header.
    uint32_t kind = 0;
    uint32_t p2 = 0;
    uint32_t p3 = 0;
    uint32_t read = 0;
    size_t data = 0;

    bool operator==(const Step&) const = default;
};

// A step's header is 47 bytes, so the message must be at least that long; below it the size of the
// data would wrap around to a huge number.
Step StepOf(const Bytes& message) {
    return {U32At(message, 19), U32At(message, 23), U32At(message, 27), U32At(message, 5),
            message.size() - 47};
}

std::ostream& operator<<(std::ostream& out, const Step& step) {
    return out << "kind " << step.kind << " p2 " << step.p2 << " p3 " << step.p3 << " read "
               << step.read << " data " << step.data;
}

// The name travels as the request's data with a closing NUL, which the server insists on. An empty
// name therefore still sends one byte.
Bytes PullRequest(uint16_t code, const std::string& name) {
    Bytes text(name.begin(), name.end());
    text.push_back(0);
    Bytes request = Operation(code, {3}, text, 0);
    return request;
}

// Adds the client's half of a pull to the session fixture. The server leads: it sends a step,
// waits for the reply and then sends the next one, so the client just reacts to what it gets.
class StepTest : public SessionTest {
  protected:
    // Plays the client's stream for a pull until the final response, which it returns; every
    // step is kept in steps_.
    Bytes PlayPull(RawLine& line, const Bytes& request, const Bytes& stream) {
        const uint16_t code = U16At(request, 9);
        uint32_t position = 0;
        Bytes message;
        EXPECT_TRUE(line.Exchange(request, message));
        // A final response is 41 bytes and a step at least 47, so the size alone tells them apart.
        while (message.size() > 42) {
            const Step step = StepOf(message);
            steps_.push_back(step);
            Bytes reply = StepReply(code, step.kind);
            if (step.kind == 0) {
                // A read past the end gets what is left, possibly nothing. The subtraction relies
                // on position never exceeding the stream, which holds as long as seeks land at or
                // before its end.
                const size_t count = std::min<size_t>(step.read, stream.size() - position);
                // A read's reply carries 0x9D09 whichever pull code started the exchange, unlike
                // the other replies, which repeat the request's code.
                reply = StepReply(
                    0x9D09, 0, 0, 0,
                    Bytes(stream.begin() + position,
                          stream.begin() + static_cast<std::ptrdiff_t>(position + count)));
                position += static_cast<uint32_t>(count);
            } else if (step.kind == 2) {
                // Origin 3 counts from the end of the stream and anything else from its start.
                // With 2500 bytes, a seek of 3, 0 puts position at 2500, the next tell reports
                // that as the size, and a seek of 1, 0 goes back to 0 for the reads.
                position = (step.p2 == 3 ? static_cast<uint32_t>(stream.size()) : 0) + step.p3;
            } else if (step.kind == 3) {
                reply = StepReply(code, 3, 0, position);
            }
            // ASSERT macros cannot be used in a function that returns a value, so the failure is
            // recorded by hand. The empty result then fails the caller's check for 41 bytes.
            if (!line.Exchange(reply, message)) {
                ADD_FAILURE() << "no answer to " << step;
                return {};
            }
        }
        return message;
    }

    // Steps pile up over calls of PlayPull, so a test that compares them must clear this before
    // each new pull.
    std::vector<Step> steps_;
};

TEST_F(StepTest, PushesItsFileInDataStepsEachAfterTheReplyToTheLast) {
    Bytes file(200000);
    for (size_t i = 0; i < file.size(); ++i) {
        // The term i * 7 alone repeats every 256 bytes, which would make all full chunks equal.
        // Adding i / 4096 shifts each 65536-byte chunk by 16 against the one before, so swapped or
        // repeated chunks are noticed.
        file[i] = static_cast<uint8_t>(i * 7 + i / 4096);
    }
    fs::create_directories(root_);
    std::ofstream(root_ / "push.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
    StartCamera("push-file = push.bin\n");
    OpenRawSession& session = Open();
    Bytes message;
    ASSERT_TRUE(session.command.Exchange(Operation(0x9D06, {3, 7, 8}, {}, 3), message));
    Bytes pushed;
    while (message.size() > 42) {
        const Step step = StepOf(message);
        steps_.push_back(step);
        EXPECT_EQ(U32At(message, 0), message.size());
        EXPECT_EQ(U16At(message, 9), 0x9D06);
        pushed.insert(pushed.end(), message.begin() + 47, message.end());
        // Replies to a push step carry the code 0, not 0x9D06; a reply with the request's own code
        // counts as malformed.
        ASSERT_TRUE(session.command.Exchange(StepReply(0, step.kind), message));
    }
    EXPECT_EQ(message.size(), 41u);
    EXPECT_EQ(U32At(message, 7), 0u);
    EXPECT_EQ(pushed, file);
    // 200000 bytes make three chunks of 65536 and a rest of 3392. Progress is rounded down: 65536
    // of 200000 is 32.8 percent and told as 32, then 65, 98 and 100. There is one progress step
    // before the first chunk and one after each chunk.
    const std::vector<Step> expected = {
        {4, 0, 0, 0, 0},     {1, 0, 0, 0, 65536}, {4, 32, 0, 0, 0},
        {1, 0, 0, 0, 65536}, {4, 65, 0, 0, 0},    {1, 0, 0, 0, 65536},
        {4, 98, 0, 0, 0},    {1, 0, 0, 0, 3392},  {4, 100, 0, 0, 0},
    };
    EXPECT_EQ(steps_, expected);
    // Every reply is in the log after the request.
    const std::vector<std::string> lines = LogLines();
    // The two extra lines are the opening of the session and the push request itself.
    ASSERT_EQ(lines.size(), 2 + expected.size());
    EXPECT_EQ(lines[1], "0x9D06 0x00000003 0x00000007 0x00000008 0x00000000 0x00000000 data=0");
    EXPECT_EQ(lines[2],
              "reply 0x0000 0x00000004 0x00000000 0x00000000 0x00000000 0x00000000 "
              "status=0x00000000 data=0");
}

TEST_F(StepTest, PullsTheCallersStreamIntoANamedFileOfItsFolder) {
    fs::create_directories(root_ / "pulled");
    // The target exists beforehand, so the test also shows that a pull replaces an existing file.
    std::ofstream(root_ / "pulled" / "old.bin") << "old contents";
    StartCamera("pull-folder = pulled\npull-chunk = 1000\n");
    OpenRawSession& session = Open();
    const Bytes stream = Pattern(2500);
    for (const uint16_t code : {0x9D09, 0x9D0A, 0x9D0C}) {
        steps_.clear();
        const Bytes final = PlayPull(session.command, PullRequest(code, "old.bin"), stream);
        ASSERT_EQ(final.size(), 41u) << std::hex << code;
        EXPECT_EQ(U32At(final, 7), 0u);
        // Seek to the end, tell and seek back find the size of 2500 before any data moves. With
        // pull-chunk = 1000 the last read asks for just the 500 left, and progress follows as 40,
        // 80 and 100.
        const std::vector<Step> expected = {
            {2, 3, 0, 0, 0},    {3, 0, 0, 0, 0},   {2, 1, 0, 0, 0},    {4, 0, 0, 0, 0},
            {0, 0, 0, 1000, 0}, {4, 40, 0, 0, 0},  {0, 0, 0, 1000, 0}, {4, 80, 0, 0, 0},
            {0, 0, 0, 500, 0},  {4, 100, 0, 0, 0},
        };
        EXPECT_EQ(steps_, expected) << std::hex << code;
        std::ifstream file(root_ / "pulled" / "old.bin", std::ios::binary);
        const Bytes written{std::istreambuf_iterator<char>(file), {}};
        EXPECT_EQ(written, stream) << std::hex << code;
    }
    // A stream shorter than it told ends the reads; an empty one makes an empty file.
    steps_.clear();
    // The told size is 0, so no read step is sent, yet the file is still created.
    Bytes short_(PlayPull(session.command, PullRequest(0x9D09, "empty.bin"), {}));
    EXPECT_EQ(U32At(short_, 7), 0u);
    EXPECT_EQ(fs::file_size(root_ / "pulled" / "empty.bin"), 0u);
    EXPECT_EQ(steps_.size(), 5u);  // seek, tell, seek, progress 0, progress 100
    // The two entries are old.bin and empty.bin, so no partial file stays behind after four pulls.
    EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "pulled"), {}), 2);
}

// A pull is first written to a partial file, named with a dot before the name and .partial after
// it. If the server opened whatever already lies there, a link would lead its writes into the
// victim.
TEST_F(StepTest, WritesAPullIntoAFreshFileWhateverThePartialNameHolds) {
    fs::create_directories(root_ / "pulled");
    const fs::path victim = root_ / "victim.txt";
    std::ofstream(victim) << "precious";
    // What may lie under the partial file's name: links to a file outside the folder (where the
    // system has them) and a file left behind.
    const struct {
        const char* name;
        std::function<void(const fs::path&, std::error_code&)> plant;
    } cases[] = {
        {"SYM", [&](const fs::path& at, std::error_code& e) { fs::create_symlink(victim, at, e); }},
        {"HARD",
         [&](const fs::path& at, std::error_code& e) { fs::create_hard_link(victim, at, e); }},
        {"LEFT",
         [](const fs::path& at, std::error_code& e) {
             std::ofstream(at) << "a longer file that an earlier pull left behind";
             // The stream does not report through the error code, so it is cleared to count this
             // case as planted.
             e.clear();
         }},
    };
    std::vector<std::string> planted;
    for (const auto& c : cases) {
        std::error_code error;
        c.plant(root_ / "pulled" / std::string(".").append(c.name).append(".partial"), error);
        // A system that cannot make one of the links just skips that case, and the pulls below run
        // for the names that worked.
        if (!error) {
            planted.push_back(c.name);
        }
    }
    StartCamera("pull-folder = pulled\n");
    OpenRawSession& session = Open();
    const Bytes stream = Pattern(300);
    for (const std::string& name : planted) {
        const Bytes final = PlayPull(session.command, PullRequest(0x9D09, name), stream);
        ASSERT_EQ(final.size(), 41u) << name;
        EXPECT_EQ(U32At(final, 7), 0u) << name;
        std::ifstream file(root_ / "pulled" / name, std::ios::binary);
        EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(file), {}), stream) << name;
        // symlink_status looks at the name itself and does not follow it, so a planted link that
        // is still there would be seen whatever its target.
        const fs::path partial =
            root_ / "pulled" / std::string(".").append(name).append(".partial");
        EXPECT_FALSE(fs::exists(fs::symlink_status(partial))) << name;
    }
    // A hard link shares its content with the victim, so writing in place through either kind of
    // link would have changed this text.
    std::ifstream kept(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "precious");
}

TEST_F(StepTest, RefusesPullNamesOutsideItsFolderAndWritesNothing) {
    fs::create_directories(root_ / "pulled");
    fs::create_directories(root_ / "outside");
    std::vector<std::string> names = {"",       "..",  "../x", "a/b", "a\\b",
                                      "/tmp/x", "C:x", "x..y", "NUL"};
    // Links where the system has them: one to a folder outside, one to a file outside.
    std::error_code noLinks;
    fs::create_directory_symlink(root_ / "outside", root_ / "pulled" / "away", noLinks);
    if (!noLinks) {
        // The target, outside/x, does not exist. Following the link would create it, which the
        // check for an empty outside folder would catch.
        fs::create_symlink(root_ / "outside" / "x", root_ / "pulled" / "link", noLinks);
        names.insert(names.end(), {"away", "away/x", "link"});
    }
    // The count is taken here because it depends on whether the links could be made; the iterator
    // does not descend into them.
    const auto before = std::distance(fs::directory_iterator(root_ / "pulled"), {});
    StartCamera("pull-folder = pulled\n");
    OpenRawSession& session = Open();
    for (const std::string& name : names) {
        Bytes answer;
        ASSERT_TRUE(session.command.Exchange(PullRequest(0x9D09, name), answer)) << name;
        // The refusal is the very first answer, before any step, so the client is never asked for
        // its stream.
        EXPECT_EQ(answer.size(), 41u) << name;
        EXPECT_EQ(U32At(answer, 7), 0x201Du) << name;
    }
    // A text without its NUL is refused too.
    Bytes answer;
    // The name a would be acceptable by itself, so the refusal can come only from the missing NUL.
    ASSERT_TRUE(session.command.Exchange(Operation(0x9D0C, {3}, {'a'}, 0), answer));
    EXPECT_EQ(U32At(answer, 7), 0x201Du);
    EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "pulled"), {}), before);
    EXPECT_TRUE(fs::is_empty(root_ / "outside"));
    // Without a file to push, 0x9D06 is not supported.
    ASSERT_TRUE(session.command.Exchange(Operation(0x9D06, {3, 0, 0}, {}, 3), answer));
    EXPECT_EQ(U32At(answer, 7), 0x2005u);
}

TEST_F(StepTest, EndsAnExchangeOnAMalformedReplyAndQuietlyOnTheClientsError) {
    fs::create_directories(root_ / "pulled");
    std::ofstream(root_ / "push.bin") << "pushed";
    StartCamera("push-file = push.bin\npull-folder = pulled\npull-chunk = 4\n");
    OpenRawSession& session = Open();
    RawLine& line = session.command;
    Bytes message;
    const Bytes push = Operation(0x9D06, {3, 0, 0}, {}, 3);
    // Each of these answers the first step of a push, progress 0 of kind 4 with the code 0. All
    // are wrong in one way: a length of 40 on 41 bytes, for instance, or a byte of data where only
    // a read's reply may have some.
    const struct {
        const char* what;
        Bytes reply;
    } malformed[] = {
        {"another kind", StepReply(0, 1)},
        {"another code", StepReply(0x9D06, 4)},
        {"a short reply",
         [] {
             Bytes reply = StepReply(0, 4);
             reply.resize(30);
             PutU32(reply, 0, 30);
             return reply;
         }()},
        {"a length that lies",
         [] {
             Bytes reply = StepReply(0, 4);
             PutU32(reply, 0, 40);
             return reply;
         }()},
        {"data in a reply", StepReply(0, 4, 0, 0, {1})},
    };
    // Every round starts a new push on the same line, so it also shows that a malformed reply ends
    // the exchange but not the session.
    for (const auto& c : malformed) {
        ASSERT_TRUE(line.Exchange(push, message)) << c.what;
        ASSERT_EQ(StepOf(message).kind, 4u) << c.what;
        ASSERT_TRUE(line.Exchange(c.reply, message)) << c.what;
        EXPECT_EQ(message.size(), 41u) << c.what;
        EXPECT_EQ(U32At(message, 7), 0x2002u) << c.what;
    }
    // The client's error ends the exchange without a final response.
    ASSERT_TRUE(line.Exchange(push, message));
    // This is sent without waiting for an answer, since a reply with an error status gets none.
    // The operation after it shows that the line is ready for the next request.
    ASSERT_TRUE(line.writer.Send(StepReply(0, 4, 0x5555)));
    EXPECT_FALSE(line.reader.Receive(message, kQuietMs));
    ASSERT_TRUE(line.Exchange(Operation(0x9003, {}), message));
    EXPECT_EQ(U32At(message, 7), 0u);
    // A read answered with more than it asked for, and a client that goes on without a reply:
    // nothing is written.
    Bytes pull = PullRequest(0x9D09, "never.bin");
    ASSERT_TRUE(line.Exchange(pull, message));
    // These answer the seek to the end, the tell (with a size of 10), the seek back and progress
    // 0, which brings the pull to its first read. That read asks for 4 bytes, as pull-chunk says,
    // and is then answered with five.
    for (const Bytes& reply : {StepReply(0x9D09, 2), StepReply(0x9D09, 3, 0, 10),
                               StepReply(0x9D09, 2), StepReply(0x9D09, 4)}) {
        ASSERT_TRUE(line.Exchange(reply, message));
    }
    ASSERT_EQ(StepOf(message), (Step{0, 0, 0, 4, 0}));
    ASSERT_TRUE(line.Exchange(StepReply(0x9D09, 0, 0, 0, {1, 2, 3, 4, 5}), message));
    EXPECT_EQ(U32At(message, 7), 0x2002u);
    ASSERT_TRUE(line.Exchange(pull, message));
    // A new request in place of the reply to the first seek drops the pull and is itself answered
    // as usual.
    ASSERT_TRUE(line.Exchange(Operation(0x9003, {}), message));
    EXPECT_EQ(message.size(), 41u);
    EXPECT_EQ(U32At(message, 7), 0u);
    // Neither never.bin nor a partial file of it may remain after the two broken pulls.
    EXPECT_TRUE(fs::is_empty(root_ / "pulled"));
    const std::vector<std::string> lines = LogLines();
    // A reply that is not a response message is logged by its size.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "malformed 41"), 1);
}

TEST_F(StepTest, SendsScriptedStepsAsTheyStandAndLogsTheReplies) {
    StartCamera("",
                "[steps]\ncode = 0x9D06\n"
                "step = data data=0102\n"
                "step = progress 50 7\n"
                "step = read read=10\n"
                "step = 9 1 2\n"
                "step = data length=99\n"
                "step = data size=44\n"
                "result = 0x2019\n");
    OpenRawSession& session = Open();
    Bytes message;
    ASSERT_TRUE(session.command.Exchange(Operation(0x9D06, {3, 0, 0}, {}, 3), message));
    // In each row, size is the number of bytes that really arrive and length is what the message
    // claims. They part at length=99, which changes just the length field, while size=44 cuts the
    // message and its length alike. Kind 9 shows that an unknown kind is sent unchanged.
    const struct {
        size_t size;
        uint32_t length;
        Step step;
        Bytes reply;
    } expected[] = {
        {49, 49, {1, 0, 0, 0, 2}, StepReply(0, 1)},
        {47, 47, {4, 50, 7, 0, 0}, StepReply(0, 4)},
        {47, 47, {0, 0, 0, 10, 0}, StepReply(0x9D09, 0, 0, 0, {0xAB})},
        {47, 47, {9, 1, 2, 0, 0}, StepReply(0, 9)},
        {47, 99, {1, 0, 0, 0, 0}, StepReply(0, 1)},
        {44, 44, {1, 0, 0, 0, 0}, StepReply(0, 1)},
    };
    for (const auto& e : expected) {
        ASSERT_EQ(message.size(), e.size) << e.step;
        EXPECT_EQ(U32At(message, 0), e.length) << e.step;
        // Only bare headers are compared field by field; the 44-byte step is too short for StepOf.
        if (e.size == 47) {
            EXPECT_EQ(StepOf(message), e.step);
        }
        ASSERT_TRUE(session.command.Exchange(e.reply, message));
    }
    // The reply to the last step brings the final response, with the result from the script.
    EXPECT_EQ(message.size(), 41u);
    EXPECT_EQ(U32At(message, 7), 0x2019u);
    const std::vector<std::string> lines = LogLines();
    // The opening, the request and six replies make eight lines, so index 4 is the reply to the
    // third step, the read, with its one byte AB.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[4],
              "reply 0x9D09 0x00000000 0x00000000 0x00000000 0x00000000 0x00000000 "
              "status=0x00000000 data=1 AB");
}

}  // namespace
}  // namespace zv::server_test
