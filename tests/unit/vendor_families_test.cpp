// The vendor operations that move parameters and small blocks: what each sends, what it hands
// back, and when it writes its out-values, as one table of cases per family.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "unit/vendor_fixture.h"
#include "zivodizu/codes.h"

namespace zv::test::vendor {
namespace {

// Fills every out-value before a call. It differs from 0, so a test can tell a value that was set
// to 0 from one that was never written.
constexpr uint32_t kUntouched = 0xDEADBEEFu;
constexpr uint8_t kOldByte = 0xEE;
// A response code that is not a success; the calls are expected to return it unchanged.
constexpr uint32_t kServerFailure = 0x2019;

// The out-values and the buffer a call may write.
struct Outputs {
    uint32_t values[3] = {kUntouched, kUntouched, kUntouched};
    uint8_t buffer[48];
    // Prepares the whole buffer with kOldByte, so that a byte written beyond the expected data
    // shows as a difference.
    Outputs() { std::memset(buffer, kOldByte, sizeof buffer); }
};

using Call = std::function<uint32_t(vxCPTPClient&, void*, Outputs&)>;

// One exchange with the server: the call, the bytes it must send, the answer it gets, and
// everything it may change. A case that says nothing about values or buffer thereby demands that
// they stay untouched.
struct FamilyCase {
    // Also becomes part of the test's name in googletest, so it must be unique within its suite
    // and hold only letters, digits and underscores.
    std::string name;
    Call call;
    Bytes request;   // the exact request message
    Bytes response;  // the message the server answers with
    uint32_t result;
    std::array<uint32_t, 3> values = {kUntouched, kUntouched, kUntouched};
    Bytes buffer = {};  // the buffer's expected leading bytes; the rest keeps kOldByte
};

// Failures name the case instead of dumping its bytes.
void PrintTo(const FamilyCase& c, std::ostream* os) {
    *os << c.name;
}

// The full message expected on the command line, made with the fixture's own helpers. A call
// without a data phase leaves data empty.
Bytes Request(uint16_t code, std::initializer_list<uint32_t> parameters, uint32_t phase,
              const Bytes& data = {}) {
    return RequestMessage(MakeRequest(code, parameters, phase), data);
}

Bytes Text(const std::string& text) {
    Bytes bytes(text.begin(), text.end());
    // The terminating zero is part of what is sent: "abc" goes out as four bytes.
    bytes.push_back(0);
    return bytes;
}

// Five bytes, matching the literal 5 that the cases below pass as the length and expect among the
// parameters.
const Bytes kBlock = Pattern(5);
// For the record calls, which take a pointer and no length. The 40 bytes are fixed by the
// operation, so the buffer passed must hold that many.
const Bytes kRecord40 = Pattern(40, 0x40);

std::vector<FamilyCase> SimpleCases() {
    using M = uint32_t (vxCPTPClient::*)(SessionHandle);
    // Each method stands beside the operation code it must send, so a method wired to the wrong
    // code fails under its own name.
    const std::pair<const char*, std::pair<M, uint16_t>> noArguments[] = {
        {"VendorOp9003", {&vxCPTPClient::VendorOp9003, 0x9003}},
        {"VendorOp9008", {&vxCPTPClient::VendorOp9008, 0x9008}},
        {"VendorOp9009", {&vxCPTPClient::VendorOp9009, 0x9009}},
        {"VendorOp900A", {&vxCPTPClient::VendorOp900A, 0x900A}},
        {"VendorOp900B", {&vxCPTPClient::VendorOp900B, 0x900B}},
        {"VendorOp900C", {&vxCPTPClient::VendorOp900C, 0x900C}},
        {"VendorOp9014", {&vxCPTPClient::VendorOp9014, 0x9014}},
        {"VendorOp9015", {&vxCPTPClient::VendorOp9015, 0x9015}},
        {"VendorOp9018", {&vxCPTPClient::VendorOp9018, 0x9018}},
        {"VendorOp901A", {&vxCPTPClient::VendorOp901A, 0x901A}},
        {"VendorOp9022", {&vxCPTPClient::VendorOp9022, 0x9022}},
        {"VendorOp9023", {&vxCPTPClient::VendorOp9023, 0x9023}},
        {"VendorOp9026", {&vxCPTPClient::VendorOp9026, 0x9026}},
        {"VendorOp9A01", {&vxCPTPClient::VendorOp9A01, 0x9A01}},
        {"VendorOp9A02", {&vxCPTPClient::VendorOp9A02, 0x9A02}},
    };
    std::vector<FamilyCase> cases;
    for (const auto& [name, entry] : noArguments) {
        // Copied into a local so that the lambda can hold it by value. The table is gone when this
        // function returns, long before the calls are made.
        const M method = entry.first;
        // The answer carries a parameter that these calls have no place for; it must not disturb
        // the result.
        cases.push_back({name,
                         [method](vxCPTPClient& c, void* s, Outputs&) { return (c.*method)(s); },
                         Request(entry.second, {}, NO_DATA), ResponseMessage(0, {7}), 0});
    }
    // The server's result passes through.
    cases.push_back(
        {"VendorOp9003Fails", [](vxCPTPClient& c, void* s, Outputs&) { return c.VendorOp9003(s); },
         Request(0x9003, {}, NO_DATA), ResponseMessage(kServerFailure), kServerFailure});

    using M1 = uint32_t (vxCPTPClient::*)(SessionHandle, uint32_t);
    const std::pair<const char*, std::pair<M1, uint16_t>> oneParameter[] = {
        {"VendorOp900D", {&vxCPTPClient::VendorOp900D, 0x900D}},
        {"VendorOp901F", {&vxCPTPClient::VendorOp901F, 0x901F}},
        {"VendorOp9A06", {&vxCPTPClient::VendorOp9A06, 0x9A06}},
        {"VendorOp9A0D", {&vxCPTPClient::VendorOp9A0D, 0x9A0D}},
    };
    for (const auto& [name, entry] : oneParameter) {
        const M1 method = entry.first;
        // The four bytes of 0x12345678 all differ, so a parameter cut short or sent in the wrong
        // byte order would change the message.
        cases.push_back(
            {name,
             [method](vxCPTPClient& c, void* s, Outputs&) { return (c.*method)(s, 0x12345678); },
             Request(entry.second, {0x12345678}, NO_DATA), ResponseMessage(0), 0});
    }

    using M3 = uint32_t (vxCPTPClient::*)(SessionHandle, uint32_t, uint32_t, uint32_t);
    const std::pair<const char*, std::pair<M3, uint16_t>> threeParameters[] = {
        {"VendorOp901C", {&vxCPTPClient::VendorOp901C, 0x901C}},
        {"VendorOp9A05", {&vxCPTPClient::VendorOp9A05, 0x9A05}},
    };
    for (const auto& [name, entry] : threeParameters) {
        const M3 method = entry.first;
        cases.push_back({name,
                         [method](vxCPTPClient& c, void* s, Outputs&) {
                             // Three different values show any exchange of parameters, and the
                             // upper half of 0xFFFF2222 shows that the second is sent with its
                             // full 32 bits.
                             return (c.*method)(s, 0x11111111, 0xFFFF2222, 0x33333333);
                         },
                         Request(entry.second, {0x11111111, 0xFFFF2222, 0x33333333}, NO_DATA),
                         ResponseMessage(0), 0});
    }
    cases.push_back({"VendorOp9002",
                     [](vxCPTPClient& c, void* s, Outputs&) { return c.VendorOp9002(s, 1, 2); },
                     Request(0x9002, {1, 2}, NO_DATA), ResponseMessage(0), 0});
    return cases;
}

// Out-values: "always" ones are written after a failure too (then 0), "on success" ones are not.
std::vector<FamilyCase> QueryCases() {
    std::vector<FamilyCase> cases;
    // Adds two cases for one call: a success answered with three parameters and a failure answered
    // with one. Entries of onSuccess left at kUntouched are values the call does not have, so they
    // stay untouched in both.
    const auto both = [&cases](const std::string& name, const Call& call, const Bytes& request,
                               std::array<uint32_t, 3> onSuccess, bool always) {
        cases.push_back(
            {name, call, request, ResponseMessage(0, {0xA1, 0xA2, 0xA3}), 0, onSuccess});
        std::array<uint32_t, 3> onFailure = {kUntouched, kUntouched, kUntouched};
        for (size_t i = 0; i < 3; ++i) {
            // An "always" call sets its own out-values to 0 on failure. For VendorOp9001 that
            // gives 0, 0 and untouched.
            if (always && onSuccess[i] != kUntouched) {
                onFailure[i] = 0;
            }
        }
        // The failing answer still carries 0xA1, so this also shows that a value arriving with a
        // failure is not handed on. The added "Fails" keeps the case names unique.
        cases.push_back({name + "Fails", call, request, ResponseMessage(kServerFailure, {0xA1}),
                         kServerFailure, onFailure});
    };
    both(
        "VendorOp9001",
        [](vxCPTPClient& c, void* s, Outputs& o) {
            return c.VendorOp9001(s, 5, 6, &o.values[0], &o.values[1]);
        },
        Request(0x9001, {5, 6}, NO_DATA), {0xA1, 0xA2, kUntouched}, true);
    both(
        "VendorOp9012",
        [](vxCPTPClient& c, void* s, Outputs& o) { return c.VendorOp9012(s, &o.values[0]); },
        Request(0x9012, {}, NO_DATA), {0xA1, kUntouched, kUntouched}, true);
    // The one call in this table that leaves its out-value alone on failure; a caller cannot count
    // on finding 0 there.
    both(
        "VendorOp901E",
        [](vxCPTPClient& c, void* s, Outputs& o) { return c.VendorOp901E(s, 9, &o.values[0]); },
        Request(0x901E, {9}, NO_DATA), {0xA1, kUntouched, kUntouched}, false);
    both(
        "VendorOp9A03",
        [](vxCPTPClient& c, void* s, Outputs& o) { return c.VendorOp9A03(s, 9, &o.values[0]); },
        Request(0x9A03, {9}, NO_DATA), {0xA1, kUntouched, kUntouched}, true);
    both(
        "VendorOp9A0E",
        [](vxCPTPClient& c, void* s, Outputs& o) { return c.VendorOp9A0E(s, &o.values[0]); },
        Request(0x9A0E, {}, NO_DATA), {0xA1, kUntouched, kUntouched}, true);
    both(
        "VendorOp9A15",
        [](vxCPTPClient& c, void* s, Outputs& o) { return c.VendorOp9A15(s, &o.values[0]); },
        Request(0x9A15, {}, NO_DATA), {0xA1, kUntouched, kUntouched}, true);
    // The text travels in the data phase and not as a parameter, while the answer still comes back
    // as a response parameter.
    both(
        "VendorOp9006",
        [](vxCPTPClient& c, void* s, Outputs& o) { return c.VendorOp9006(s, "abc", &o.values[0]); },
        Request(0x9006, {}, DATA_OUT, Text("abc")), {0xA1, kUntouched, kUntouched}, true);
    return cases;
}

std::vector<FamilyCase> BlockOutCases() {
    using M = uint32_t (vxCPTPClient::*)(SessionHandle, uint32_t, const void*);
    // These calls share one form: the length goes out as the only parameter and the block itself
    // as the data.
    const std::pair<const char*, std::pair<M, uint16_t>> family[] = {
        {"VendorOp9A09", {&vxCPTPClient::VendorOp9A09, 0x9A09}},
        {"VendorOp9A0B", {&vxCPTPClient::VendorOp9A0B, 0x9A0B}},
        {"VendorOp9A0F", {&vxCPTPClient::VendorOp9A0F, 0x9A0F}},
        {"VendorOp9A11", {&vxCPTPClient::VendorOp9A11, 0x9A11}},
        {"VendorOp9A13", {&vxCPTPClient::VendorOp9A13, 0x9A13}},
        {"VendorOp9A17", {&vxCPTPClient::VendorOp9A17, 0x9A17}},
    };
    std::vector<FamilyCase> cases;
    for (const auto& [name, entry] : family) {
        const M method = entry.first;
        cases.push_back({name,
                         [method](vxCPTPClient& c, void* s, Outputs&) {
                             return (c.*method)(s, static_cast<uint32_t>(kBlock.size()),
                                                kBlock.data());
                         },
                         Request(entry.second, {5}, DATA_OUT, kBlock), ResponseMessage(0), 0});
    }
    cases.push_back(
        {"VendorOp9A17Fails",
         [](vxCPTPClient& c, void* s, Outputs&) { return c.VendorOp9A17(s, 5, kBlock.data()); },
         Request(0x9A17, {5}, DATA_OUT, kBlock), ResponseMessage(kServerFailure), kServerFailure});
    // The length follows the three plain parameters, so it is the fourth one sent.
    cases.push_back({"VendorOp9A18",
                     [](vxCPTPClient& c, void* s, Outputs&) {
                         return c.VendorOp9A18(s, 1, 2, 3, 5, kBlock.data());
                     },
                     Request(0x9A18, {1, 2, 3, 5}, DATA_OUT, kBlock), ResponseMessage(0), 0});
    // Neither the call nor the request names a size; the 40 data bytes alone show how much was
    // read from the pointer.
    cases.push_back(
        {"VendorOp9A07",
         [](vxCPTPClient& c, void* s, Outputs&) { return c.VendorOp9A07(s, kRecord40.data()); },
         Request(0x9A07, {}, DATA_OUT, kRecord40), ResponseMessage(0), 0});
    // Here the length is the second of three parameters, between two plain ones.
    cases.push_back({"VendorOp9019",
                     [](vxCPTPClient& c, void* s, Outputs&) {
                         return c.VendorOp9019(s, 7, 5, 9, kBlock.data());
                     },
                     Request(0x9019, {7, 5, 9}, DATA_OUT, kBlock), ResponseMessage(0), 0});
    // The call takes the data pointer before the length, but the request still carries the
    // parameters in the order 7, 5.
    cases.push_back(
        {"VendorOp9D04",
         [](vxCPTPClient& c, void* s, Outputs&) { return c.VendorOp9D04(s, 7, kBlock.data(), 5); },
         Request(0x9D04, {7, 5}, DATA_OUT, kBlock), ResponseMessage(0), 0});
    // No parameter gives the text's length; its terminating zero arrives as part of the data.
    cases.push_back({"VendorOp9D0B",
                     [](vxCPTPClient& c, void* s, Outputs&) { return c.VendorOp9D0B(s, "name"); },
                     Request(0x9D0B, {}, DATA_OUT, Text("name")), ResponseMessage(0), 0});
    return cases;
}

std::vector<FamilyCase> BlockInCases() {
    using M = uint32_t (vxCPTPClient::*)(SessionHandle, uint32_t, void*);
    // The counterpart of the block-out calls: the size goes out as the only parameter, and the
    // server's data is written to the caller's buffer.
    const std::pair<const char*, std::pair<M, uint16_t>> family[] = {
        {"VendorOp9A0A", {&vxCPTPClient::VendorOp9A0A, 0x9A0A}},
        {"VendorOp9A0C", {&vxCPTPClient::VendorOp9A0C, 0x9A0C}},
        {"VendorOp9A10", {&vxCPTPClient::VendorOp9A10, 0x9A10}},
        {"VendorOp9A12", {&vxCPTPClient::VendorOp9A12, 0x9A12}},
        {"VendorOp9A14", {&vxCPTPClient::VendorOp9A14, 0x9A14}},
        {"VendorOp9A16", {&vxCPTPClient::VendorOp9A16, 0x9A16}},
        {"VendorOp9A19", {&vxCPTPClient::VendorOp9A19, 0x9A19}},
    };
    std::vector<FamilyCase> cases;
    for (const auto& [name, entry] : family) {
        const M method = entry.first;
        // The 8 bytes asked for are written and the other 40 of the buffer must keep their filler,
        // so writing past the given size is noticed.
        cases.push_back(
            {name,
             [method](vxCPTPClient& c, void* s, Outputs& o) { return (c.*method)(s, 8, o.buffer); },
             Request(entry.second, {8}, DATA_IN),
             ResponseMessage(0, {}, Pattern(8)),
             0,
             {kUntouched, kUntouched, kUntouched},
             Pattern(8)});
    }
    // Fewer bytes than the buffer holds: only those are written, and the call succeeds.
    cases.push_back(
        {"VendorOp9A0APartial",
         [](vxCPTPClient& c, void* s, Outputs& o) { return c.VendorOp9A0A(s, 8, o.buffer); },
         Request(0x9A0A, {8}, DATA_IN),
         ResponseMessage(0, {}, Pattern(3)),
         0,
         {kUntouched, kUntouched, kUntouched},
         Pattern(3)});
    // No data byte at all: 2, the buffer untouched.
    cases.push_back(
        {"VendorOp9A0ANoData",
         [](vxCPTPClient& c, void* s, Outputs& o) { return c.VendorOp9A0A(s, 8, o.buffer); },
         Request(0x9A0A, {8}, DATA_IN), ResponseMessage(0), ::VX_ERR_COMMUNICATION});
    // A failure's own code stands, the buffer untouched.
    cases.push_back(
        {"VendorOp9A0AFails",
         [](vxCPTPClient& c, void* s, Outputs& o) { return c.VendorOp9A0A(s, 8, o.buffer); },
         Request(0x9A0A, {8}, DATA_IN), ResponseMessage(kServerFailure), kServerFailure});
    // The size is the second parameter here, behind a plain one.
    cases.push_back(
        {"VendorOp9A04",
         [](vxCPTPClient& c, void* s, Outputs& o) { return c.VendorOp9A04(s, 3, 8, o.buffer); },
         Request(0x9A04, {3, 8}, DATA_IN),
         ResponseMessage(0, {}, Pattern(8)),
         0,
         {kUntouched, kUntouched, kUntouched},
         Pattern(8)});
    // Size 0 goes out as it is; no data byte can arrive, so a success becomes 2.
    cases.push_back(
        {"VendorOp9A04SizeZero",
         [](vxCPTPClient& c, void* s, Outputs& o) { return c.VendorOp9A04(s, 3, 0, o.buffer); },
         Request(0x9A04, {3, 0}, DATA_IN), ResponseMessage(0), ::VX_ERR_COMMUNICATION});
    // The call takes no size: 40 bytes are written, so the caller's record needs room for all of
    // them.
    cases.push_back(
        {"VendorOp9A08",
         [](vxCPTPClient& c, void* s, Outputs& o) { return c.VendorOp9A08(s, 4, o.buffer); },
         Request(0x9A08, {4}, DATA_IN),
         ResponseMessage(0, {}, kRecord40),
         0,
         {kUntouched, kUntouched, kUntouched},
         kRecord40});
    // Neither an argument nor a parameter tells the size; the 20 bytes that arrive are copied to
    // the record.
    cases.push_back(
        {"VendorOp900E",
         [](vxCPTPClient& c, void* s, Outputs& o) { return c.VendorOp900E(s, o.buffer); },
         Request(0x900E, {}, DATA_IN),
         ResponseMessage(0, {}, Pattern(20)),
         0,
         {kUntouched, kUntouched, kUntouched},
         Pattern(20)});
    // A success without a data byte becomes 2 for this record too, and the record keeps its old
    // content.
    cases.push_back(
        {"VendorOp900ENoData",
         [](vxCPTPClient& c, void* s, Outputs& o) { return c.VendorOp900E(s, o.buffer); },
         Request(0x900E, {}, DATA_IN), ResponseMessage(0), ::VX_ERR_COMMUNICATION});
    // 0x901B checks the count the camera names against what arrived.
    cases.push_back({"VendorOp901B",
                     [](vxCPTPClient& c, void* s, Outputs& o) {
                         // The third argument is the buffer's size. Six bytes for a size of 16 are
                         // a success, because the count in the answer matches the data that came.
                         return c.VendorOp901B(s, 1, 2, 16, 4, &o.values[0], o.buffer);
                     },
                     Request(0x901B, {1, 2, 16, 4}, DATA_IN),
                     ResponseMessage(0, {6}, Pattern(6)),
                     0,
                     {6, kUntouched, kUntouched},
                     Pattern(6)});
    // The answer names 10 bytes but only 8 come: the result is 2 and the buffer stays as it was,
    // yet the out-value already holds the 10. After a failure the count therefore says nothing
    // about the buffer.
    cases.push_back({"VendorOp901BCountMismatch",
                     [](vxCPTPClient& c, void* s, Outputs& o) {
                         return c.VendorOp901B(s, 1, 2, 16, 4, &o.values[0], o.buffer);
                     },
                     Request(0x901B, {1, 2, 16, 4}, DATA_IN),
                     ResponseMessage(0, {10}, Pattern(8)),
                     ::VX_ERR_COMMUNICATION,
                     {10, kUntouched, kUntouched}});
    // A count of 0 with no data agrees with itself, so it is a success. This differs from the
    // plain block calls, where missing data gives 2.
    cases.push_back({"VendorOp901BCountZero",
                     [](vxCPTPClient& c, void* s, Outputs& o) {
                         return c.VendorOp901B(s, 1, 2, 16, 4, &o.values[0], o.buffer);
                     },
                     Request(0x901B, {1, 2, 16, 4}, DATA_IN),
                     ResponseMessage(0, {0}),
                     0,
                     {0, kUntouched, kUntouched}});
    // The answer names a count of 6, but with a failing code the out-value is not written at all.
    cases.push_back({"VendorOp901BFails",
                     [](vxCPTPClient& c, void* s, Outputs& o) {
                         return c.VendorOp901B(s, 1, 2, 16, 4, &o.values[0], o.buffer);
                     },
                     Request(0x901B, {1, 2, 16, 4}, DATA_IN), ResponseMessage(kServerFailure, {6}),
                     kServerFailure});
    return cases;
}

// Joins the fixture's client and scripted channel with one row of the tables; the four
// instantiations below feed it.
class VendorFamilyTest : public VendorTest, public ::testing::WithParamInterface<FamilyCase> {};

TEST_P(VendorFamilyTest, SendsItsRequestAndHandsBackWhatTheTableSays) {
    const FamilyCase& c = GetParam();
    // The script must be in place before the call is made: it holds the exact bytes to expect and
    // the answer to give back.
    channel_.ExpectSend(Line::kCommand, c.request).Receive(Line::kCommand, c.response);
    Outputs outputs;
    EXPECT_EQ(c.result, c.call(client_, handle_, outputs));
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(c.values[i], outputs.values[i]) << "out-value " << i + 1;
    }
    // The expected buffer is built in full, filler and then the leading data, so the comparison
    // covers the bytes that had to stay as well as those that had to change.
    Bytes expected(sizeof outputs.buffer, kOldByte);
    std::copy(c.buffer.begin(), c.buffer.end(), expected.begin());
    EXPECT_EQ(expected, Bytes(outputs.buffer, outputs.buffer + sizeof outputs.buffer));
}

std::string CaseName(const ::testing::TestParamInfo<FamilyCase>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Simple, VendorFamilyTest, ::testing::ValuesIn(SimpleCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(OutValues, VendorFamilyTest, ::testing::ValuesIn(QueryCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(BlockOut, VendorFamilyTest, ::testing::ValuesIn(BlockOutCases()),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(BlockIn, VendorFamilyTest, ::testing::ValuesIn(BlockInCases()), CaseName);

// Calls refused before anything is sent: the scripted channel fails the test on any send.
struct RefusedCase {
    // Becomes the test's name, so the same rules hold as for FamilyCase. No request or answer is
    // needed, since nothing may be sent.
    std::string name;
    Call call;
};

// Failures name the case instead of dumping its bytes.
void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<RefusedCase> RefusedCases() {
    // One character over the limit of VendorOp9006, which takes 258 and the terminating zero. It
    // is static because the calls run after this function has returned.
    static const std::string kLongText(259, 'x');
    // A table whose entries are all null: the pointer to it is valid, but there is no function to
    // call.
    static StreamTable noWrite = [] {
        StreamTable table{};
        return table;
    }();
    // Each case spoils one argument and keeps the rest usable, so the refusal can be traced to
    // that argument. For the unknown session the handle is the address of the local buffer, which
    // the client never gave out.
    return {
        {"NullSession", [](vxCPTPClient& c, void*, Outputs&) { return c.VendorOp9003(nullptr); }},
        {"UnknownSession",
         [](vxCPTPClient& c, void*, Outputs& o) { return c.VendorOp9A06(o.buffer, 1); }},
        {"VendorOp9001NullOut",
         [](vxCPTPClient& c, void* s, Outputs& o) {
             // The first pointer is good and the second is null. The test then checks that not
             // even the first value was written, so the pointers are checked before anything is
             // stored.
             return c.VendorOp9001(s, 1, 2, &o.values[0], nullptr);
         }},
        {"VendorOp9006NullText",
         [](vxCPTPClient& c, void* s, Outputs& o) {
             return c.VendorOp9006(s, nullptr, &o.values[0]);
         }},
        {"VendorOp9006NullOut",
         [](vxCPTPClient& c, void* s, Outputs&) { return c.VendorOp9006(s, "abc", nullptr); }},
        {"VendorOp9006Text259",
         [](vxCPTPClient& c, void* s, Outputs& o) {
             return c.VendorOp9006(s, kLongText.c_str(), &o.values[0]);
         }},
        {"VendorOp900ENullRecord",
         [](vxCPTPClient& c, void* s, Outputs&) { return c.VendorOp900E(s, nullptr); }},
        {"VendorOp9012NullOut",
         [](vxCPTPClient& c, void* s, Outputs&) { return c.VendorOp9012(s, nullptr); }},
        {"VendorOp9019NullData",
         [](vxCPTPClient& c, void* s, Outputs&) { return c.VendorOp9019(s, 1, 5, 3, nullptr); }},
        {"VendorOp9019LengthZero",
         [](vxCPTPClient& c, void* s, Outputs& o) { return c.VendorOp9019(s, 1, 0, 3, o.buffer); }},
        {"VendorOp901BNullOut",
         [](vxCPTPClient& c, void* s, Outputs& o) {
             return c.VendorOp901B(s, 1, 2, 8, 4, nullptr, o.buffer);
         }},
        {"VendorOp901BNullBuffer",
         [](vxCPTPClient& c, void* s, Outputs& o) {
             return c.VendorOp901B(s, 1, 2, 8, 4, &o.values[0], nullptr);
         }},
        {"VendorOp901BSizeZero",
         [](vxCPTPClient& c, void* s, Outputs& o) {
             // With size 0 this call is refused, whereas VendorOp9A04 sends a size of 0 to the
             // server.
             return c.VendorOp901B(s, 1, 2, 0, 4, &o.values[0], o.buffer);
         }},
        {"VendorOp901ENullOut",
         [](vxCPTPClient& c, void* s, Outputs&) { return c.VendorOp901E(s, 1, nullptr); }},
        {"VendorOp9027BZero",
         [](vxCPTPClient& c, void* s, Outputs&) {
             // The stream is complete, so the refusal can only come from the 0 among the
             // parameters.
             RecordingStream stream;
             return c.VendorOp9027(s, 1, 0, 3, &stream.table);
         }},
        {"VendorOp9A03NullOut",
         [](vxCPTPClient& c, void* s, Outputs&) { return c.VendorOp9A03(s, 1, nullptr); }},
        {"VendorOp9A04NullBuffer",
         [](vxCPTPClient& c, void* s, Outputs&) { return c.VendorOp9A04(s, 1, 8, nullptr); }},
        {"VendorOp9A07NullRecord",
         [](vxCPTPClient& c, void* s, Outputs&) { return c.VendorOp9A07(s, nullptr); }},
        {"VendorOp9A08NullRecord",
         [](vxCPTPClient& c, void* s, Outputs&) { return c.VendorOp9A08(s, 1, nullptr); }},
        {"VendorOp9A09LengthZero",
         [](vxCPTPClient& c, void* s, Outputs& o) { return c.VendorOp9A09(s, 0, o.buffer); }},
        {"VendorOp9A09NullData",
         [](vxCPTPClient& c, void* s, Outputs&) { return c.VendorOp9A09(s, 5, nullptr); }},
        {"VendorOp9A0ASizeZero",
         [](vxCPTPClient& c, void* s, Outputs& o) { return c.VendorOp9A0A(s, 0, o.buffer); }},
        {"VendorOp9A0ANullBuffer",
         [](vxCPTPClient& c, void* s, Outputs&) { return c.VendorOp9A0A(s, 8, nullptr); }},
        {"VendorOp9A0ENullOut",
         [](vxCPTPClient& c, void* s, Outputs&) { return c.VendorOp9A0E(s, nullptr); }},
        {"VendorOp9A18LengthZero",
         [](vxCPTPClient& c, void* s, Outputs& o) {
             return c.VendorOp9A18(s, 1, 2, 3, 0, o.buffer);
         }},
        {"VendorOp9D04LengthZero",
         [](vxCPTPClient& c, void* s, Outputs& o) { return c.VendorOp9D04(s, 1, o.buffer, 0); }},
        {"VendorOp9D04NullData",
         [](vxCPTPClient& c, void* s, Outputs&) { return c.VendorOp9D04(s, 1, nullptr, 5); }},
        {"VendorOp9D0BNullText",
         [](vxCPTPClient& c, void* s, Outputs&) { return c.VendorOp9D0B(s, nullptr); }},
        {"VendorOp900FNullStream",
         [](vxCPTPClient& c, void* s, Outputs&) { return c.VendorOp900F(s, nullptr); }},
        {"VendorOp9010NoEntries",
         [](vxCPTPClient& c, void* s, Outputs&) { return c.VendorOp9010(s, 1, &noWrite); }},
        {"VendorOp9011NoRead",
         [](vxCPTPClient& c, void* s, Outputs&) {
             RecordingStream stream;
             // Only the read entry is taken away. This call gets its data from the stream, so a
             // table without it is refused before the request goes out.
             stream.table.read = nullptr;
             return c.VendorOp9011(s, 1, &stream.table);
         }},
        {"VendorOp9021NoWrite",
         [](vxCPTPClient& c, void* s, Outputs&) {
             RecordingStream stream;
             // The opposite direction: this call delivers into the stream and so cannot do without
             // the write entry.
             stream.table.write = nullptr;
             return c.VendorOp9021(s, 1, 2, 3, 4, &stream.table);
         }},
        {"VendorOp9024NullRecord",
         [](vxCPTPClient& c, void* s, Outputs& o) {
             return c.VendorOp9024(s, 1, 2, nullptr, &o.values[0], &o.values[1], &o.values[2]);
         }},
        {"VendorOp9025NoRead",
         [](vxCPTPClient& c, void* s, Outputs&) {
             RecordingStream stream;
             stream.table.read = nullptr;
             return c.VendorOp9025(s, 10, &stream.table, 0);
         }},
        {"VendorOp9D07NullStream",
         [](vxCPTPClient& c, void* s, Outputs&) { return c.VendorOp9D07(s, nullptr); }},
    };
}

class VendorRefusedTest : public VendorTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(VendorRefusedTest, Gives96AndSendsNothing) {
    Outputs outputs;
    // The client itself gives this code. The scripted channel has no answer prepared, so it cannot
    // have come from the server.
    EXPECT_EQ(::VX_ERR_INVALID_ARGUMENT, GetParam().call(client_, handle_, outputs));
    EXPECT_TRUE(Sent().empty());
    // A refused call leaves the out-value alone, even for calls that set it to 0 after a failure
    // reported by the server.
    EXPECT_EQ(kUntouched, outputs.values[0]);
}

INSTANTIATE_TEST_SUITE_P(Arguments, VendorRefusedTest, ::testing::ValuesIn(RefusedCases()),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) {
                             return info.param.name;
                         });

TEST_F(VendorTest, A258CharacterTextGoesOutWithItsNul) {
    const std::string text(258, 'x');
    channel_.ExpectSend(Line::kCommand, Request(0x9006, {}, DATA_OUT, Text(text)))
        .Receive(Line::kCommand, ResponseMessage(0, {42}));
    uint32_t out = 0;
    EXPECT_EQ(0u, client_.VendorOp9006(handle_, text.c_str(), &out));
    EXPECT_EQ(42u, out);
    ASSERT_EQ(1u, Sent().size());
    // 258 characters and the zero make 259 bytes of data behind 47 bytes of request, 306 in all.
    // This is the longest text the call accepts.
    EXPECT_EQ(47u + 259u, Sent()[0].size());
}

// The limit of VendorOp9006 does not hold for this operation: 5000 characters go out in one
// message, and the server's code comes back unchanged.
TEST_F(VendorTest, VendorOp9D0BSendsATextOfAnyLength) {
    const std::string text(5000, 'n');
    channel_.ExpectSend(Line::kCommand, Request(0x9D0B, {}, DATA_OUT, Text(text)))
        .Receive(Line::kCommand, ResponseMessage(0x2002));
    EXPECT_EQ(0x2002u, client_.VendorOp9D0B(handle_, text.c_str()));
}

}  // namespace
}  // namespace zv::test::vendor
