// The scripted channel itself: it must catch what the code under test does wrong.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "fixtures/scripted_channel.h"
#include "platform/sync.h"
#include "streams/memory_stream.h"
#include "zivodizu/codes.h"

namespace zv::test {
namespace {

TEST(ScriptedChannelTest, BuildersFollowTheWireLayout) {
    // The fixed part of a request is 47 bytes, so one data byte gives 48. The last argument, 34,
    // lands in bytes 5 to 8, and the code 0x1006 follows with its low byte first.
    const Bytes request = RequestMessage(MakeRequest(0x1006, {0x10001, 0xFFFF}, NO_DATA), {9}, 34);
    ASSERT_EQ(48u, request.size());
    EXPECT_EQ(Bytes({48, 0, 0, 0, 0, 34, 0, 0, 0, 0x06, 0x10}),
              Bytes(request.begin(), request.begin() + 11));
    EXPECT_EQ(0x01, request[19]);  // Parameter1 = 0x10001 at offset 9 + 10
    EXPECT_EQ(2, request[39]);     // NumParameters at offset 9 + 30
    EXPECT_EQ(NO_DATA, request[43]);
    EXPECT_EQ(9, request[47]);

    // The fixed part of a response is 41 bytes, and two data bytes make 43. The result 0x2002 is
    // at offset 7, low byte first.
    const Bytes response = ResponseMessage(0x2002, {5}, {1, 2});
    ASSERT_EQ(43u, response.size());
    EXPECT_EQ(43, response[0]);
    EXPECT_EQ(0x02, response[7]);
    EXPECT_EQ(0x20, response[8]);
    EXPECT_EQ(5, response[21]);
    EXPECT_EQ(Bytes({13, 0, 0, 0, 1, 3, 0x10, 0, 0, 7, 0, 0, 0}), EventReplyMessage(0x1003, 7));
}

TEST(ScriptedChannelTest, ReportsASendThatDiffersFromTheScript) {
    const Bytes sent = {1, 2, 3};
    // The macro passes only if the block raises exactly one non-fatal failure containing the text.
    // The channel lives inside the block, so what its destructor reports is caught as well.
    EXPECT_NONFATAL_FAILURE(
        {
            ScriptedChannel channel;
            channel.ExpectSend(Line::kCommand, {1, 2, 4});
            uint32_t size = 3;
            (void)channel.SendCommandLine(sent.data(), &size, kDefaultTimeout);
        },
        "first difference at offset 2");
}

TEST(ScriptedChannelTest, ReportsUnexpectedAndUnusedCalls) {
    EXPECT_NONFATAL_FAILURE(
        {
            ScriptedChannel channel;
            uint8_t buffer[8];
            uint32_t size = sizeof buffer;
            EXPECT_EQ(VX_ERR_COMMUNICATION,
                      channel.ReceiveEventLine(buffer, &size, platform::kInfinite));
        },
        "nothing scripted");
    // The scripted reply is not fetched, and no call here could notice that. The report has to
    // come by the time the channel is destroyed at the end of the block.
    EXPECT_NONFATAL_FAILURE(
        {
            ScriptedChannel channel;
            channel.Receive(Line::kCommand, {1});
        },
        "never used");
    EXPECT_NONFATAL_FAILURE(
        {
            ScriptedChannel channel;
            (void)channel.ShareCommandLine();
        },
        "ShareCommandLine");
    // The send itself is accepted, even with no bytes, so the time-out is the single mismatch the
    // macro allows.
    EXPECT_NONFATAL_FAILURE(
        {
            ScriptedChannel channel;
            channel.AcceptSend(Line::kCommand).WithTimeout(1000);
            uint32_t size = 0;
            (void)channel.SendCommandLine(nullptr, &size, kDefaultTimeout);
        },
        "time-out");
}

TEST(ScriptedChannelTest, CutsAReplyToTheCapacityAndDeliversStreamsWhole) {
    ScriptedChannel channel;
    // The first reply has 4 bytes but only 2 fit. The rest must be dropped and not put in front of
    // the next reply, which would then give 1002 bytes instead of 1000.
    channel.Receive(Line::kCommand, {1, 2, 3, 4}).Receive(Line::kCommand, Bytes(1000, 5));
    uint8_t buffer[2];
    uint32_t size = sizeof buffer;
    EXPECT_EQ(VX_OK, channel.ReceiveCommandLine(buffer, &size, 0));
    EXPECT_EQ(2u, size);
    ScopedMemoryStream stream;
    ASSERT_EQ(VX_OK, stream.Create());
    EXPECT_EQ(VX_OK, channel.ReceiveCommandLineToStream(&stream.table(), 0));
    uint32_t length = 0;
    // With a null buffer the call is used to get the length alone.
    EXPECT_EQ(VX_OK, QueryMemoryStream(&stream.table(), &length, nullptr));
    EXPECT_EQ(1000u, length);
}

}  // namespace
}  // namespace zv::test
