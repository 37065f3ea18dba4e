// The session's descriptor block on a scripted channel: its size (816 or counted), its one read
// and cache, the entries and their adjustment by the model data, and the two vendor operations
// that read it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "fixtures/scripted_channel.h"
#include "fixtures/test_session.h"
#include "session/operation_lock.h"
#include "sessions_fixture.h"
#include "zivodizu/codes.h"

namespace zv::test {
namespace {

// Builds a block with the layout the tests rely on: 652 filler bytes, a 16-bit entry count at 652,
// then 4-byte entries from 654. The default size is 656 + 4 * count, so 40 entries give 816 bytes,
// two more than the entries fill. An explicit size lets the count disagree with the room there is.
Bytes Block(uint16_t count, std::initializer_list<std::pair<uint16_t, uint32_t>> entries,
            size_t size = 0) {
    Bytes block(size != 0 ? size : 656 + 4 * size_t{count}, 0);
    std::memcpy(block.data() + 652, &count, 2);
    // Entries not listed stay 0, which reads as absent because bit 31 is clear. The index is not
    // checked against the size, so it must fit the block.
    for (const auto& [index, value] : entries) {
        std::memcpy(block.data() + 654 + 4 * size_t{index}, &value, 4);
    }
    // The filler differs from byte to byte, so a copy taken from the wrong offset shows up. It
    // stops before the count at 652.
    for (size_t i = 0; i < 652; ++i) {
        block[i] = static_cast<uint8_t>(i);
    }
    return block;
}

const Bytes kCountRequest = RequestMessage(MakeRequest(0x9D08, {}, NO_DATA));
// The second parameter is the block's size, so a wrongly computed size already fails as a
// differing send.
Bytes BlockRequest(uint32_t size) {
    return RequestMessage(MakeRequest(0x9D03, {9, size}, DATA_IN));
}

class DescriptorTest : public ScriptedClientTest {
  protected:
    // A session of the model whose block the channel answers with block.
    void TearDown() override {
        // The session was built on the client's session table, so it goes before the base class
        // terminates the client.
        DropSession();
        ScriptedClientTest::TearDown();
    }
    // Replaces the current session, so a reference from an earlier call is no longer valid. The
    // default version 0x0500 is below 0x0600 and keeps the size at 816 without a count request.
    TestSession& Session(const char* model = "VX-100", uint32_t version = 0x0500) {
        DropSession();
        session_ = std::make_unique<TestSession>(client_.sessions(), 1024, 1024, model);
        session_->record().versionAndFlags = version;
        return *session_;
    }
    uint32_t ReadBlock(TestSession& session, void* buffer, uint32_t& length) {
        return client_.ReadDescriptorBlock(session.handle(), buffer, &length);
    }
    // Reads the block the channel answers with, as session open does.
    void LoadBlock(TestSession& session, const Bytes& block) {
        // The expected request names the size of the given block, so that size must be the one the
        // session works out itself: 816 for the default version.
        session.channel()
            .ExpectSend(Line::kCommand, BlockRequest(static_cast<uint32_t>(block.size())))
            .Receive(Line::kCommand, ResponseMessage(0, {}, block));
        Bytes copy(block.size());
        uint32_t length = static_cast<uint32_t>(copy.size());
        // A failed assertion here leaves this helper but not the test that called it.
        ASSERT_EQ(0u, ReadBlock(session, copy.data(), length));
        ASSERT_EQ(block, copy);
    }

    void DropSession() { session_.reset(); }

    std::unique_ptr<TestSession> session_;
};

TEST_F(DescriptorTest, SizeIs816BelowVersion0x600WithoutAnyExchange) {
    // Only the low 16 bits are compared with 0x600. The whole number 0x120500 is larger, but its
    // low half 0x0500 is below the limit. Nothing is scripted, so a count request would fail the
    // test.
    TestSession& session = Session("VX-100", 0x120500);
    uint32_t length = 0;
    EXPECT_EQ(0u, ReadBlock(session, nullptr, length));
    EXPECT_EQ(816u, length);
}

TEST_F(DescriptorTest, SizeFromVersion0x600IsCountedOnceWith0x9D08) {
    TestSession& session = Session("VX-100", 0x0600);
    // A count of 10 gives 656 + 4 * 10 = 696 bytes. One exchange is scripted for two calls, so the
    // second must use what the session kept.
    session.channel()
        .ExpectSend(Line::kCommand, kCountRequest)
        .Receive(Line::kCommand, ResponseMessage(0, {10}));
    uint32_t length = 0;
    EXPECT_EQ(0u, ReadBlock(session, nullptr, length));
    EXPECT_EQ(696u, length);
    length = 0;
    EXPECT_EQ(0u, ReadBlock(session, nullptr, length));
    EXPECT_EQ(696u, length);
}

TEST_F(DescriptorTest, FailedCountIsReturnedAndAskedAgainNextTime) {
    TestSession& session = Session("VX-100", 0x0700);
    // The refused count must not be kept as a size: the second call has to ask again, and its
    // count of 1 gives 656 + 4 = 660.
    session.channel()
        .ExpectSend(Line::kCommand, kCountRequest)
        .Receive(Line::kCommand, ResponseMessage(0x2005))
        .ExpectSend(Line::kCommand, kCountRequest)
        .Receive(Line::kCommand, ResponseMessage(0, {1}));
    uint32_t length = 0;
    EXPECT_EQ(0x2005u, ReadBlock(session, nullptr, length));
    EXPECT_EQ(0u, ReadBlock(session, nullptr, length));
    EXPECT_EQ(660u, length);
}

TEST_F(DescriptorTest, BlockIsReadOnceAndServedInTheCallersLength) {
    TestSession& session = Session();
    const Bytes block = Block(40, {{0, 0x80000001u}});
    session.channel()
        .ExpectSend(Line::kCommand, BlockRequest(816))
        .Receive(Line::kCommand, ResponseMessage(0, {}, block));
    uint8_t small[100];
    std::memset(small, 0xAB, sizeof small);
    // The length passed is smaller than the array, so byte 64 shows whether the copy stops at the
    // caller's length and not at the array's end.
    uint32_t length = 64;
    ASSERT_EQ(0u, ReadBlock(session, small, length));
    EXPECT_EQ(64u, length);
    EXPECT_EQ(0, std::memcmp(small, block.data(), 64));
    EXPECT_EQ(0xAB, small[64]);

    // No second read from the camera: the channel has nothing more scripted.
    Bytes whole(900, 0xCD);
    // The length works both ways: 900 goes in as the room available, and 816 comes back as the
    // bytes copied.
    length = 900;
    ASSERT_EQ(0u, ReadBlock(session, whole.data(), length));
    EXPECT_EQ(816u, length);
    EXPECT_EQ(block, Bytes(whole.begin(), whole.begin() + 816));
}

TEST_F(DescriptorTest, FailedReadIsReturnedAndNothingCached) {
    TestSession& session = Session();
    session.channel()
        .ExpectSend(Line::kCommand, BlockRequest(816))
        .Receive(Line::kCommand, ResponseMessage(0x2002))
        .ExpectSend(Line::kCommand, BlockRequest(816))
        .Receive(Line::kCommand, ResponseMessage(0));  // no data bytes at all
    uint8_t buffer[16];
    uint32_t length = sizeof buffer;
    EXPECT_EQ(0x2002u, ReadBlock(session, buffer, length));
    // The second answer reports success but brings no data, which counts as a broken exchange. The
    // length is reused from the first call, so that failure must not have set it to 0: a length of
    // 0 with a buffer is an invalid argument.
    EXPECT_EQ(::VX_ERR_COMMUNICATION, ReadBlock(session, buffer, length));
    EXPECT_EQ(nullptr, session.record().descriptorBlock);
}

TEST_F(DescriptorTest, ReadChecksItsArguments) {
    TestSession& session = Session();
    uint8_t buffer[4];
    uint32_t length = 0;
    // A length of 0 is accepted only together with a null buffer, as a question for the size.
    EXPECT_EQ(::VX_ERR_INVALID_ARGUMENT, ReadBlock(session, buffer, length)) << "length 0";
    EXPECT_EQ(::VX_ERR_INVALID_ARGUMENT,
              client_.ReadDescriptorBlock(session.handle(), buffer, nullptr));
    // The address of a local variable is not null but belongs to no session, so the handle has to
    // be looked up before it is used.
    int stranger = 0;
    length = 4;
    EXPECT_EQ(::VX_ERR_INVALID_ARGUMENT, client_.ReadDescriptorBlock(&stranger, buffer, &length));
}

TEST_F(DescriptorTest, EntriesArePresentAbsentOrOutOfRange) {
    // The test model data has no such model, so the entries come back without any adjustment.
    TestSession& session = Session("VX-UNKNOWN");
    uint16_t present = 7;
    uint32_t value = 0xFEEDu;
    // Entries are taken from the cached block. This call does not fetch the block itself, and
    // nothing is scripted that could answer it.
    EXPECT_EQ(::VX_ERR_INVALID_ARGUMENT,
              client_.GetDescriptorEntry(session.handle(), 0, &present, &value))
        << "no block read yet";
    // Entry count 45 claims more entries than the 816 bytes hold (40).
    LoadBlock(session, Block(45, {{0, 0x12345678u}, {1, 0x80000000u | 0x1234u}}, 816));

    // Bit 31 marks an entry as present. It is clear in 0x12345678, so the call succeeds and
    // reports the entry as absent.
    EXPECT_EQ(0u, client_.GetDescriptorEntry(session.handle(), 0, &present, &value));
    EXPECT_EQ(0u, present);
    EXPECT_EQ(0xFEEDu, value) << "an absent entry leaves the value";
    // 0x10001 is cut to 1. That entry holds 0x80001234, and the value comes back without the
    // presence bit, as 0x1234.
    EXPECT_EQ(0u, client_.GetDescriptorEntry(session.handle(), 0x10001, &present, &value))
        << "only the low 16 bits of the index count";
    EXPECT_EQ(1u, present);
    EXPECT_EQ(0x1234u, value);
    // Entry 39 occupies bytes 810 to 813 and is the last that fits in 816. Entry 40 would end at
    // 818, so it is refused although the count of 45 includes it.
    EXPECT_EQ(0u, client_.GetDescriptorEntry(session.handle(), 39, &present, &value));
    EXPECT_EQ(::VX_ERR_INVALID_ARGUMENT,
              client_.GetDescriptorEntry(session.handle(), 40, &present, &value))
        << "beyond the block";
    EXPECT_EQ(::VX_ERR_INVALID_ARGUMENT,
              client_.GetDescriptorEntry(session.handle(), 0, nullptr, &value));
    EXPECT_EQ(::VX_ERR_INVALID_ARGUMENT,
              client_.GetDescriptorEntry(session.handle(), 0, &present, nullptr));
}

TEST_F(DescriptorTest, EntryCountBoundsTheIndex) {
    TestSession& session = Session();
    // Here the count is the tighter limit: bytes for entry 3 exist in the 816-byte block, but the
    // count of 3 ends the range at index 2.
    LoadBlock(session, Block(3, {{2, 0x80000002u}}, 816));
    uint16_t present = 0;
    uint32_t value = 0;
    EXPECT_EQ(0u, client_.GetDescriptorEntry(session.handle(), 2, &present, &value));
    EXPECT_EQ(2u, value);
    EXPECT_EQ(::VX_ERR_INVALID_ARGUMENT,
              client_.GetDescriptorEntry(session.handle(), 3, &present, &value));
}

TEST_F(DescriptorTest, Entry26IsAdjustedByTheModelData) {
    // The starting value is 0x100 throughout, and expected adds the bits each matching model row
    // contributes. VX-100 gets 0x10000, 0x80000 and 0x20000, together 0xB0100.
    struct Case {
        const char* model;
        uint16_t index;
        uint32_t expected;
    } cases[] = {
        // 0x0002 = 1, 0x0003 = 0, 0x0004 = 1: all three rows.
        {"VX-100", 26, 0x00000100u | 0x00010000u | 0x00080000u | 0x00020000u},
        // Only 0x0002 is known.
        {"VX-ONLY2", 26, 0x00000100u | 0x00010000u},
        // 0x0002 has another value, 0x0003 another size.
        {"VX-WRONG", 26, 0x00000100u},
        {"VX-UNKNOWN", 26, 0x00000100u},
        // The rows are for entry 26 only.
        {"VX-100", 25, 0x00000100u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        TestSession& session = Session(c.model);
        // Entries 25 and 26 hold the same number, so a different result can only come from the
        // index.
        LoadBlock(session, Block(40, {{25, 0x80000100u}, {26, 0x80000100u}}));
        uint16_t present = 0;
        uint32_t value = 0;
        EXPECT_EQ(0u, client_.GetDescriptorEntry(session.handle(), c.index, &present, &value));
        EXPECT_EQ(1u, present);
        EXPECT_EQ(c.expected, value);
    }
}

TEST_F(DescriptorTest, VendorOp9D03FillsOnlyWhatArrived) {
    TestSession& session = Session();
    // Three exchanges in order: 3 of 8 bytes arrive, then none of 8, then none for a size of 0.
    // The first succeeds, the other two count as failed.
    session.channel()
        .ExpectSend(Line::kCommand, RequestMessage(MakeRequest(0x9D03, {4, 8}, DATA_IN)))
        .Receive(Line::kCommand, ResponseMessage(0, {}, {1, 2, 3}))
        .ExpectSend(Line::kCommand, RequestMessage(MakeRequest(0x9D03, {4, 8}, DATA_IN)))
        .Receive(Line::kCommand, ResponseMessage(0))
        .ExpectSend(Line::kCommand, RequestMessage(MakeRequest(0x9D03, {4, 0}, DATA_IN)))
        .Receive(Line::kCommand, ResponseMessage(0));
    uint8_t buffer[8];
    std::memset(buffer, 0xEE, sizeof buffer);
    // The last argument, 0x99, does not appear in the expected request, which carries only 4 and
    // 8.
    EXPECT_EQ(0u, client_.VendorOp9D03(session.handle(), 4, buffer, 8, 0x99));
    // The five bytes that did not arrive keep their 0xEE. Operation 0x9D05 differs here: it fills
    // such bytes with zeros.
    EXPECT_EQ(Bytes({1, 2, 3, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}), Bytes(buffer, buffer + 8));
    std::memset(buffer, 0xEE, sizeof buffer);
    EXPECT_EQ(::VX_ERR_COMMUNICATION, client_.VendorOp9D03(session.handle(), 4, buffer, 8, 0));
    EXPECT_EQ(Bytes(8, 0xEE), Bytes(buffer, buffer + 8));
    EXPECT_EQ(::VX_ERR_COMMUNICATION, client_.VendorOp9D03(session.handle(), 4, buffer, 0, 0))
        << "a size of 0 is sent, and no data byte can arrive";
    // The script is used up by now, so a null buffer must be refused before sending.
    EXPECT_EQ(::VX_ERR_INVALID_ARGUMENT, client_.VendorOp9D03(session.handle(), 4, nullptr, 8, 0));
}

TEST_F(DescriptorTest, VendorOp9D08WithoutTheLockFlagLeavesTheLockAlone) {
    TestSession& session = Session();
    session.channel()
        .ExpectSend(Line::kCommand, kCountRequest)
        .Receive(Line::kCommand, ResponseMessage(0, {12}))
        .ExpectSend(Line::kCommand, kCountRequest)
        .Receive(Line::kCommand, ResponseMessage(0x2019, {13}));
    // The lock is held here: a call that took it would never return.
    OperationLockHold hold;
    ASSERT_EQ(VX_OK, AcquireSessionLock(client_.sessions(), session.record(), hold));
    uint32_t count = 0;
    EXPECT_EQ(0u, client_.VendorOp9D08(session.handle(), &count, 0));
    EXPECT_EQ(12u, count);
    // The refused answer carries 13, which must not replace the 12 from the first call.
    EXPECT_EQ(0x2019u, client_.VendorOp9D08(session.handle(), &count, 0));
    EXPECT_EQ(12u, count) << "written on success only";
    EXPECT_EQ(::VX_ERR_INVALID_ARGUMENT, client_.VendorOp9D08(session.handle(), nullptr, 0));
}

}  // namespace
}  // namespace zv::test
