// The vendor operations whose data passes through the caller's stream: data phases received into
// it, one sent from it, one received whole through the session's response stream, and the two
// object-upload twins.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "unit/vendor_fixture.h"
#include "zivodizu/codes.h"

namespace zv::test::vendor {
namespace {

using Strings = std::vector<std::string>;

// Builds the bytes a test expects on the command line for one request. The data argument stays
// empty for DATA_IN requests, and for an upload that has nothing to send.
Bytes Request(uint16_t code, std::initializer_list<uint32_t> parameters, uint32_t phase,
              const Bytes& data = {}) {
    return RequestMessage(MakeRequest(code, parameters, phase), data);
}

using StreamCall = std::function<uint32_t(vxCPTPClient&, void*, StreamTable*)>;

// One row per operation. The call member hides the differing parameter lists, so the four TEST_P
// bodies below can run unchanged against each row.
struct StreamInCase {
    std::string name;
    StreamCall call;
    // The exact message the call must send; the arguments fixed inside the lambda and the
    // parameters here have to be changed together.
    Bytes request;
    uint32_t minimumData;  // fewer data bytes give 2 and the stream stays closed
};

// Failures name the case instead of dumping its bytes.
void PrintTo(const StreamInCase& c, std::ostream* os) {
    *os << c.name;
}

// A new receiving operation joins the shared tests by adding a row here. The row for 0x900F states
// only the limit for an error result; its second limit, at 16 bytes, has a test of its own further
// down.
std::vector<StreamInCase> StreamInCases() {
    return {
        {"VendorOp9010",
         [](vxCPTPClient& c, void* s, StreamTable* t) { return c.VendorOp9010(s, 7, t); },
         Request(0x9010, {7}, DATA_IN), 1},
        {"VendorOp9013",
         [](vxCPTPClient& c, void* s, StreamTable* t) { return c.VendorOp9013(s, t); },
         Request(0x9013, {}, DATA_IN), 0},
        {"VendorOp901D",
         [](vxCPTPClient& c, void* s, StreamTable* t) { return c.VendorOp901D(s, t); },
         Request(0x901D, {}, DATA_IN), 0},
        {"VendorOp9020",
         [](vxCPTPClient& c, void* s, StreamTable* t) { return c.VendorOp9020(s, t); },
         Request(0x9020, {}, DATA_IN), 4},
        {"VendorOp9027",
         [](vxCPTPClient& c, void* s, StreamTable* t) {
             // The last argument goes out as 0x1234, its low 16 bits. The upper half is nonzero on
             // purpose: with a small value the expected request would look the same whether or not
             // the operation cut it.
             return c.VendorOp9027(s, 1, 2, 0xABCD1234, t);
         },
         Request(0x9027, {1, 2, 0x1234}, DATA_IN), 4},
        {"VendorOp9D07",
         [](vxCPTPClient& c, void* s, StreamTable* t) { return c.VendorOp9D07(s, t); },
         Request(0x9D07, {}, DATA_IN), 0},
        {"VendorOp900F",
         [](vxCPTPClient& c, void* s, StreamTable* t) { return c.VendorOp900F(s, t); },
         Request(0x900F, {}, DATA_IN), 1},
    };
}

// VendorTest supplies the channel, client and handle; the parameter interface is added here rather
// than in the fixture, so the plain TEST_F tests can use VendorTest directly.
class VendorStreamInTest : public VendorTest, public ::testing::WithParamInterface<StreamInCase> {};

TEST_P(VendorStreamInTest, DeliversTheDataPhaseInOneWrite) {
    const StreamInCase& c = GetParam();
    // 20 bytes exceed the largest minimum in the table, 4, and also the 16 bytes that VendorOp900F
    // needs before it touches the stream, so one size suits all rows.
    channel_.ExpectSend(Line::kCommand, c.request)
        .Receive(Line::kCommand, ResponseMessage(0, {}, Pattern(20)));
    RecordingStream stream;
    EXPECT_EQ(0u, c.call(client_, handle_, &stream.table));
    EXPECT_EQ((Strings{"open 3", "write 20", "close"}), stream.calls);
    EXPECT_EQ(Pattern(20), stream.written);
}

TEST_P(VendorStreamInTest, BelowItsMinimumGives2WithoutOpeningTheStream) {
    const StreamInCase& c = GetParam();
    // A minimum of 0 leaves no shorter phase to try, and minimumData - 1 would wrap around to
    // 4294967295 in uint32_t. These rows therefore check the empty phase and return early.
    if (c.minimumData == 0) {
        // An empty data phase is delivered as a write of 0 bytes.
        channel_.ExpectSend(Line::kCommand, c.request).Receive(Line::kCommand, ResponseMessage(0));
        RecordingStream stream;
        EXPECT_EQ(0u, c.call(client_, handle_, &stream.table));
        EXPECT_EQ((Strings{"open 3", "write 0", "close"}), stream.calls);
        return;
    }
    // One byte short of the limit: a minimum of 4 gets 3 bytes, a minimum of 1 gets none. The
    // response code is 0, so the error can only come from the length.
    channel_.ExpectSend(Line::kCommand, c.request)
        .Receive(Line::kCommand, ResponseMessage(0, {}, Pattern(c.minimumData - 1)));
    RecordingStream stream;
    EXPECT_EQ(::VX_ERR_COMMUNICATION, c.call(client_, handle_, &stream.table));
    EXPECT_TRUE(stream.calls.empty());
}

TEST_P(VendorStreamInTest, AServerFailureLeavesTheStreamAlone) {
    const StreamInCase& c = GetParam();
    // The reply carries the same 20 bytes that are delivered on success, so the response code
    // alone keeps the stream closed. The caller gets that code back unchanged.
    channel_.ExpectSend(Line::kCommand, c.request)
        .Receive(Line::kCommand, ResponseMessage(0x2002, {}, Pattern(20)));
    RecordingStream stream;
    EXPECT_EQ(0x2002u, c.call(client_, handle_, &stream.table));
    EXPECT_TRUE(stream.calls.empty());
}

TEST_P(VendorStreamInTest, AWriteErrorComesBeforeTheCloseError) {
    const StreamInCase& c = GetParam();
    channel_.ExpectSend(Line::kCommand, c.request)
        .Receive(Line::kCommand, ResponseMessage(0, {}, Pattern(20)));
    RecordingStream stream;
    // Both errors are armed, and the differing values show which one is returned. The call list
    // also proves that the stream is still closed after a failed write.
    stream.writeError = 0x51;
    stream.closeError = 0x52;
    EXPECT_EQ(0x51u, c.call(client_, handle_, &stream.table));
    EXPECT_EQ((Strings{"open 3", "write 20", "close"}), stream.calls);
}

INSTANTIATE_TEST_SUITE_P(Vendor, VendorStreamInTest, ::testing::ValuesIn(StreamInCases()),
                         [](const ::testing::TestParamInfo<StreamInCase>& info) {
                             // The name becomes the suffix of the test's name, so gtest needs it
                             // to be unique and made of letters, digits and underscores.
                             return info.param.name;
                         });

TEST_F(VendorTest, VendorOp900FWithFewerThan16DataBytesSucceedsWithoutTheStream) {
    // 1 and 15 are the two ends of the range that succeeds silently. An empty phase is different:
    // the table above expects an error for it.
    for (const uint32_t count : {1u, 10u, 15u}) {
        channel_.ExpectSend(Line::kCommand, Request(0x900F, {}, DATA_IN))
            .Receive(Line::kCommand, ResponseMessage(0, {}, Pattern(count)));
        RecordingStream stream;
        EXPECT_EQ(0u, client_.VendorOp900F(handle_, &stream.table)) << count;
        EXPECT_TRUE(stream.calls.empty()) << count;
    }
    // 16 is the first size that reaches the stream, and it is written whole.
    channel_.ExpectSend(Line::kCommand, Request(0x900F, {}, DATA_IN))
        .Receive(Line::kCommand, ResponseMessage(0, {}, Pattern(16)));
    RecordingStream stream;
    EXPECT_EQ(0u, client_.VendorOp900F(handle_, &stream.table));
    EXPECT_EQ(Pattern(16), stream.written);
}

TEST_F(VendorTest, FixedCapacitiesHoldTheirWholeDataPhase) {
    // 0x901D takes 25600 bytes whatever the session's maximum (1024 here).
    channel_.ExpectSend(Line::kCommand, Request(0x901D, {}, DATA_IN))
        .Receive(Line::kCommand, ResponseMessage(0, {}, Pattern(25600)));
    RecordingStream stream;
    EXPECT_EQ(0u, client_.VendorOp901D(handle_, &stream.table));
    EXPECT_EQ((Strings{"open 3", "write 25600", "close"}), stream.calls);
    EXPECT_EQ(Pattern(25600), stream.written);

    // The same holds for 0x9010 with 65536 bytes, 64 times the session's maximum.
    channel_.ExpectSend(Line::kCommand, Request(0x9010, {1}, DATA_IN))
        .Receive(Line::kCommand, ResponseMessage(0, {}, Pattern(65536)));
    RecordingStream big;
    EXPECT_EQ(0u, client_.VendorOp9010(handle_, 1, &big.table));
    EXPECT_EQ(Pattern(65536), big.written);
}

TEST_F(VendorTest, VendorOp9011SendsWhatOneReadDelivers) {
    RecordingStream stream;
    stream.source = Pattern(300);
    // The read asks for 65536 bytes but gets 300, and the request must carry exactly those 300:
    // its size follows what the read returned, not what was asked for.
    channel_.ExpectSend(Line::kCommand, Request(0x9011, {5}, DATA_OUT, Pattern(300)))
        .Receive(Line::kCommand, ResponseMessage(0));
    EXPECT_EQ(0u, client_.VendorOp9011(handle_, 5, &stream.table));
    EXPECT_EQ((Strings{"open 1", "read 65536", "close"}), stream.calls);
}

TEST_F(VendorTest, VendorOp9011WithAnEmptyStreamSendsNoDataBytes) {
    RecordingStream stream;
    // The request still announces DATA_OUT although no bytes follow. The server's failure code
    // then comes back as the result.
    channel_.ExpectSend(Line::kCommand, Request(0x9011, {5}, DATA_OUT))
        .Receive(Line::kCommand, ResponseMessage(0x2005));
    EXPECT_EQ(0x2005u, client_.VendorOp9011(handle_, 5, &stream.table));
}

TEST_F(VendorTest, VendorOp9011StreamErrorsSendNothing) {
    {
        // A read error wins over a close error, yet the stream is closed all the same.
        RecordingStream stream;
        stream.readError = 0x61;
        stream.closeError = 0x62;
        EXPECT_EQ(0x61u, client_.VendorOp9011(handle_, 5, &stream.table));
        EXPECT_EQ((Strings{"open 1", "read 65536", "close"}), stream.calls);
    }
    {
        // The read succeeds here, so a close error alone is enough to stop the request. This pins
        // the order: the stream is closed before anything is sent.
        RecordingStream stream;
        stream.closeError = 0x62;
        EXPECT_EQ(0x62u, client_.VendorOp9011(handle_, 5, &stream.table));
    }
    {
        // A stream that failed to open is neither read nor closed.
        RecordingStream stream;
        stream.openError = 0x63;
        EXPECT_EQ(0x63u, client_.VendorOp9011(handle_, 5, &stream.table));
        EXPECT_EQ((Strings{"open 1"}), stream.calls);
    }
    // Checked once for all three blocks above, none of which queued an expected request.
    EXPECT_TRUE(Sent().empty());
}

TEST_F(VendorTest, VendorOp9021DeliversADataPhaseLargerThanTheSessionMaximum) {
    CreateResponseStream();
    const Bytes data = Pattern(3000);
    // The second parameter is cut to its low 16 bits: 0x12345678 is sent as 0x5678. The others are
    // small and go out as given.
    channel_.ExpectSend(Line::kCommand, Request(0x9021, {1, 0x5678, 3, 4}, DATA_IN))
        .Receive(Line::kCommand, ResponseMessage(0, {}, data));
    RecordingStream stream;
    EXPECT_EQ(0u, client_.VendorOp9021(handle_, 1, 0x12345678, 3, 4, &stream.table));
    EXPECT_EQ((Strings{"open 3", "write 3000", "close"}), stream.calls);
    EXPECT_EQ(data, stream.written);
}

TEST_F(VendorTest, VendorOp9021RefusesShortAndOverlongMessages) {
    CreateResponseStream();
    struct Case {
        const char* name;
        Bytes message;
        uint32_t result;
    };
    // The message is cut to 30 bytes and its first byte set to the new length, so that the length
    // field agrees with what arrives and only the shortness can cause the error.
    Bytes shortMessage = ResponseMessage(0);
    shortMessage.resize(30);
    shortMessage[0] = 30;
    // The second case claims a length of 200 while bringing only 10 data bytes. The third is well
    // formed, so its own code is returned instead of the communication error.
    const Case cases[] = {
        {"below 41 bytes", shortMessage, ::VX_ERR_COMMUNICATION},
        {"length field beyond what arrived", ResponseMessage(0, {}, Pattern(10), 200),
         ::VX_ERR_COMMUNICATION},
        {"server failure", ResponseMessage(0x2019, {}, Pattern(10)), 0x2019},
    };
    for (const Case& c : cases) {
        channel_.ExpectSend(Line::kCommand, Request(0x9021, {1, 2, 3, 4}, DATA_IN))
            .Receive(Line::kCommand, c.message);
        RecordingStream stream;
        EXPECT_EQ(c.result, client_.VendorOp9021(handle_, 1, 2, 3, 4, &stream.table)) << c.name;
        EXPECT_TRUE(stream.calls.empty()) << c.name;
    }
}

TEST_F(VendorTest, VendorOp9024IsSendObjectInfoWithItsCode) {
    ObjectInfoRecord info{};
    // Counting bytes make a shifted or shortened copy show up in the comparison; the values start
    // again at 0 from byte 256.
    for (size_t i = 0; i < sizeof info.bytes; ++i) {
        info.bytes[i] = static_cast<uint8_t>(i);
    }
    // Both exchanges are queued before the first call, so the two calls below must keep this
    // order.
    channel_
        .ExpectSend(Line::kCommand,
                    Request(0x9024, {0x10001, 0x20}, DATA_OUT, Bytes(info.bytes, info.bytes + 582)))
        .Receive(Line::kCommand, ResponseMessage(0, {0x10001, 0x20, 0x77}))
        .ExpectSend(Line::kCommand,
                    Request(0x9024, {1, 2}, DATA_OUT, Bytes(info.bytes, info.bytes + 582)))
        .Receive(Line::kCommand, ResponseMessage(0x2019, {9, 9, 9}));
    uint32_t out[3] = {};
    EXPECT_EQ(0u, client_.VendorOp9024(handle_, 0x10001, 0x20, &info, &out[0], &out[1], &out[2]));
    EXPECT_EQ(0x10001u, out[0]);
    EXPECT_EQ(0x20u, out[1]);
    EXPECT_EQ(0x77u, out[2]);
    // The failing reply carries 9, 9, 9, so an operation that copied parameters before checking
    // the code would overwrite the 0x77 kept from the first call.
    EXPECT_EQ(0x2019u, client_.VendorOp9024(handle_, 1, 2, &info, &out[0], &out[1], &out[2]));
    EXPECT_EQ(0x77u, out[2]) << "left alone after a failure";
}

TEST_F(VendorTest, VendorOp9025ChunksUseItsCodeOnlyInMode1) {
    RecordingStream whole;
    whole.source = Pattern(100);
    channel_.ExpectSend(Line::kCommand, Request(0x9025, {100, 1}, DATA_OUT, Pattern(100)))
        .Receive(Line::kCommand, ResponseMessage(0));
    // The mode counts by its low 16 bits: 0x10001 acts as mode 1 and is sent as 1.
    EXPECT_EQ(0u, client_.VendorOp9025(handle_, 100, &whole.table, 0x10001));

    RecordingStream chunked;
    chunked.source = Pattern(100);
    channel_
        .ExpectSend(Line::kCommand, Request(0x9019, {0, 100, CHUNK_ONLY}, DATA_OUT, Pattern(100)))
        .Receive(Line::kCommand, ResponseMessage(0));
    // In mode 0 the same 100 bytes travel under 0x9019, with other parameters.
    EXPECT_EQ(0u, client_.VendorOp9025(handle_, 100, &chunked.table, 0));

    // Mode 1 with more than one data phase is refused before the stream is opened.
    RecordingStream tooLarge;
    // 1025 is one byte more than the session's maximum of 1024, the smallest size that must be
    // refused.
    EXPECT_EQ(::VX_ERR_INVALID_ARGUMENT, client_.VendorOp9025(handle_, 1025, &tooLarge.table, 1));
    EXPECT_TRUE(tooLarge.calls.empty());
}

}  // namespace
}  // namespace zv::test::vendor
