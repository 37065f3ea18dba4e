// Vendor operation 0x9D05: request data out and a fixed-size answer in, in one exchange.
#include <gtest/gtest.h>

#include "props_fixture.h"

namespace zv::test {
namespace {

using Vendor9D05Test = OperationTest;

// Of the 48 bytes asked for, 20 arrive and the other 28 must become zeros. The buffer has 49
// bytes, so its last 0xEE would show a write past the length.
TEST_F(Vendor9D05Test, CopiesTheWholeBufferWithZerosWhereNothingArrived) {
    const Bytes request = {1, 2, 3};
    Expect(MakeRequest(0x9D05, {7, 3, 48}, DATA_IN), ResponseMessage(0, {}, Pattern(20)), request);
    Bytes buffer(49, 0xEE);
    ASSERT_EQ(0u, client_.VendorOp9D05(session(), 7, 3, request.data(), 48, buffer.data()));
    EXPECT_EQ(Cat({Pattern(20), Bytes(28, 0), U8(0xEE)}), buffer);
    channel_.Verify();
}

TEST_F(Vendor9D05Test, NullPointersAreAcceptedWhereTheirLengthIs0) {
    Expect(MakeRequest(0x9D05, {10, 0, 0}, DATA_IN), ResponseMessage(0));
    EXPECT_EQ(0u, client_.VendorOp9D05(session(), 10, 0, nullptr, 0, nullptr));
    uint8_t buffer[4];
    // The next three calls have no script, so they must be refused before anything is sent: first
    // a null request with length 1, then a null answer buffer with length 4, then a null session.
    EXPECT_EQ(96u, client_.VendorOp9D05(session(), 10, 1, nullptr, 4, buffer));
    EXPECT_EQ(96u, client_.VendorOp9D05(session(), 10, 0, nullptr, 4, nullptr));
    EXPECT_EQ(96u, client_.VendorOp9D05(nullptr, 10, 0, nullptr, 4, buffer));
    channel_.Verify();
}

TEST_F(Vendor9D05Test, FailuresLeaveTheBufferUntouched) {
    Bytes buffer(8, 0xEE);
    // The refused answer carries 8 data bytes, so this also shows that its data is dropped.
    Expect(MakeRequest(0x9D05, {1, 0, 8}, DATA_IN), ResponseMessage(0x2002, {}, Pattern(8)));
    EXPECT_EQ(0x2002u, client_.VendorOp9D05(session(), 1, 0, nullptr, 8, buffer.data()));
    // An answer without the response record: only the 11-byte header arrived.
    Expect(MakeRequest(0x9D05, {1, 0, 8}, DATA_IN), Slice(ResponseMessage(0, {}, {}, 11), 0, 11));
    EXPECT_EQ(::VX_ERR_COMMUNICATION,
              client_.VendorOp9D05(session(), 1, 0, nullptr, 8, buffer.data()));
    EXPECT_EQ(Bytes(8, 0xEE), buffer);
    channel_.Verify();
}

TEST_F(Vendor9D05Test, LengthsThatWouldWrapGive3) {
    uint8_t byte = 0;
    // A request has 47 bytes before its data, so this length would wrap to 26. The single byte
    // behind the pointer suffices because the refusal must come before any copy.
    EXPECT_EQ(::VX_ERR_NO_MEMORY,
              client_.VendorOp9D05(session(), 1, UINT32_MAX - 20, &byte, 0, nullptr));
    EXPECT_EQ(::VX_ERR_NO_MEMORY,
              client_.VendorOp9D05(session(), 1, 0, nullptr, UINT32_MAX, &byte));
    channel_.Verify();
}

}  // namespace
}  // namespace zv::test
