// The pass-through operation and the simple operations: exact requests, out-values, errors.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ops_fixture.h"
#include "session/operation_lock.h"

namespace zv::test {
namespace {

// Checks the operations that move no dataset through a stream, and the pass-through that hands the
// caller's own request record to the device. SimpleRequestTest runs one table of methods through a
// success and a server error, comparing the exact request each time. The SimpleOperationTest cases
// then cover what differs between methods: when out-values are written, the long wait of one
// operation, and the size rules of the pass-through. The last test collects the session methods in
// one list and calls them with bad handles, so a new method that takes a session belongs there as
// well.
class SimpleOperationTest : public OperationTest {};

// One method with its arguments fixed, and the request those arguments must produce.
struct SimpleCase {
    const char* name;
    // Out-values are local to the lambda and discarded; the tests of GetNumObjects and
    // VendorOp9D01 look at them.
    std::function<uint32_t(vxCPTPClient&, SessionHandle)> call;
    OperationRequest request;
};

// Derives from OperationTest and not from SimpleOperationTest, which adds nothing to it; the
// parameter interface is mixed in because the fixture is already a Test.
class SimpleRequestTest : public OperationTest, public ::testing::WithParamInterface<SimpleCase> {};

// Each method sends its code and parameters (16-bit ones with the upper half cleared) with NO_DATA,
// and passes the server's result through.
TEST_P(SimpleRequestTest, SendsItsRequestAndReturnsTheServersResult) {
    // The successful answer carries three parameters although several of these methods have no use
    // for them, so surplus parameters must not disturb the result.
    const SimpleCase& c = GetParam();
    Expect(c.request, ResponseMessage(0, {1, 2, 3}));
    EXPECT_EQ(0u, c.call(client_, session()));
    channel_.Verify();

    // The second exchange on the same session also shows that the first one left it usable.
    Expect(c.request, ResponseMessage(0x2009));
    EXPECT_EQ(0x2009u, c.call(client_, session()));
}

// The 16-bit arguments carry rubbish in their upper half, which must not reach the wire, while the
// 32-bit ones are sent unchanged.
INSTANTIATE_TEST_SUITE_P(
    Methods, SimpleRequestTest,
    ::testing::Values(SimpleCase{"DeleteObject",
                                 [](vxCPTPClient& c, SessionHandle s) {
                                     // 0xABCD3801 goes out as 0x3801; the handle 0x00010002 keeps
                                     // its upper half.
                                     return c.DeleteObject(s, 0x00010002, 0xABCD3801);
                                 },
                                 MakeRequest(0x100B, {0x00010002, 0x3801}, NO_DATA)},
                      SimpleCase{"InitiateCapture",
                                 [](vxCPTPClient& c, SessionHandle s) {
                                     return c.InitiateCapture(s, 0x00010001, 0x12343801);
                                 },
                                 MakeRequest(0x100E, {0x00010001, 0x3801}, NO_DATA)},
                      SimpleCase{"FormatStore",
                                 [](vxCPTPClient& c, SessionHandle s) {
                                     return c.FormatStore(s, 0x00020001, 0xFFFF0002);
                                 },
                                 MakeRequest(0x100F, {0x00020001, 0x0002}, NO_DATA)},
                      SimpleCase{"SetObjectProtection",
                                 [](vxCPTPClient& c, SessionHandle s) {
                                     // Bit 15 is set in the low half, so this also shows that the
                                     // value is cut and not sign-extended: 0x80008001 becomes
                                     // 0x00008001.
                                     return c.SetObjectProtection(s, 77, 0x80008001);
                                 },
                                 MakeRequest(0x1012, {77, 0x8001}, NO_DATA)},
                      SimpleCase{"GetNumObjects",
                                 [](vxCPTPClient& c, SessionHandle s) {
                                     uint32_t count = 0;
                                     // Just the middle argument is a 16-bit one: 0x5555B982
                                     // becomes 0xB982, while both 0xFFFFFFFF values stay whole.
                                     return c.GetNumObjects(s, 0xFFFFFFFF, 0x5555B982, 0xFFFFFFFF,
                                                            &count);
                                 },
                                 MakeRequest(0x1006, {0xFFFFFFFF, 0xB982, 0xFFFFFFFF}, NO_DATA)},
                      SimpleCase{"VendorOp9D01",
                                 [](vxCPTPClient& c, SessionHandle s) {
                                     uint32_t value = 0;
                                     return c.VendorOp9D01(s, &value);
                                 },
                                 MakeRequest(0x9D01, {}, NO_DATA)}),
    [](const auto& info) { return std::string(info.param.name); });

// The failing answer carries 42 as well and `count` still holds 42 from the first call, so the
// final 0 can come neither from the answer nor from a variable left alone. Callers therefore
// cannot keep an old count across a failure.
TEST_F(SimpleOperationTest, GetNumObjectsWritesTheCountAlwaysAndZeroAfterAFailure) {
    const OperationRequest request = MakeRequest(0x1006, {1, 0, 0}, NO_DATA);
    uint32_t count = 99;
    Expect(request, ResponseMessage(0, {42}));
    EXPECT_EQ(0u, client_.GetNumObjects(session(), 1, 0, 0, &count));
    EXPECT_EQ(42u, count);
    channel_.Verify();

    Expect(request, ResponseMessage(0x2008, {42}));
    EXPECT_EQ(0x2008u, client_.GetNumObjects(session(), 1, 0, 0, &count));
    EXPECT_EQ(0u, count);
}

// The opposite rule to GetNumObjects: after a failure the caller's 7 survives, although the answer
// carried a 5. The failure comes first so that the old value can be told from the answer's.
TEST_F(SimpleOperationTest, VendorOp9D01WritesItsValueOnlyOnSuccess) {
    const OperationRequest request = MakeRequest(0x9D01, {}, NO_DATA);
    uint32_t value = 7;
    Expect(request, ResponseMessage(0x2002, {5}));
    EXPECT_EQ(0x2002u, client_.VendorOp9D01(session(), &value));
    EXPECT_EQ(7u, value);
    channel_.Verify();

    Expect(request, ResponseMessage(0, {5}));
    EXPECT_EQ(0u, client_.VendorOp9D01(session(), &value));
    EXPECT_EQ(5u, value);
}

// Each WithTimeout belongs to the step before it. The send keeps the default, and the wait for the
// answer alone is raised to 120000 ms, which is two minutes.
TEST_F(SimpleOperationTest, VendorOp9D02WaitsTwoMinutesForItsAnswer) {
    channel_.ExpectSend(Line::kCommand, RequestMessage(MakeRequest(0x9D02, {0xCAFE}, NO_DATA)))
        .WithTimeout(kDefaultTimeout)
        .Receive(Line::kCommand, ResponseMessage(0))
        .WithTimeout(120000);
    EXPECT_EQ(0u, client_.VendorOp9D02(session(), 0xCAFE));
    channel_.Verify();

    // A connection closed after a complete message still counts as success. The answer is then
    // measured: 10 bytes do not even fill the 11-byte header, and a length field of 60 exceeds the
    // 41 bytes that came.
    struct Case {
        Bytes reply;
        uint32_t receiveResult;
        uint32_t expected;
    } cases[] = {
        {ResponseMessage(0x201E), 0, 0x201E},
        {ResponseMessage(0), ::VX_CLOSED_AFTER_DATA, 0},
        {Slice(ResponseMessage(0), 0, 10), 0, ::VX_ERR_COMMUNICATION},
        // A length field that claims more than arrived.
        {ResponseMessage(0, {}, {}, 60), 0, ::VX_ERR_COMMUNICATION},
        // Last: the time-out leaves the line out of step, unusable for a further case.
        {{}, ::VX_ERR_TIMEOUT_OR_CLOSED, ::VX_ERR_TIMEOUT_OR_CLOSED},
    };
    // These cases differ in the answer, so the request is accepted without comparing it; its exact
    // form was checked above.
    for (const Case& c : cases) {
        channel_.AcceptSend(Line::kCommand).Receive(Line::kCommand, c.reply, c.receiveResult);
        EXPECT_EQ(c.expected, client_.VendorOp9D02(session(), 1))
            << "reply of " << c.reply.size() << " bytes, receive result " << c.receiveResult;
        channel_.Verify();
    }
    // The lock was released on every path: it can be taken at once.
    ASSERT_NE(nullptr, head().operationLock.Get());
    // A wait of 0 gets the semaphore only if the last call, the one that timed out, gave it back.
    // The release then undoes this wait.
    EXPECT_EQ(platform::WaitResult::kSignaled,
              platform::WaitSemaphore(head().operationLock.Get(), 0));
    EXPECT_TRUE(ReleaseOperationLock(head().operationLock.Get()));
}

// The caller's record is the 38-byte request followed directly by the data, 48 bytes in all. The
// response buffer is returned without the 11-byte header, and its size is what the request
// announces to the server.
TEST_F(SimpleOperationTest, ExecuteOperationPassesTheCallersRecordThroughAndAnnouncesItsSize) {
    const OperationRequest request = MakeRequest(0x9123, {1, 2, 3, 4, 5}, DATA_OUT);
    const Bytes data = Pattern(10);
    // Sized to the fixed part first and then extended, so the 10 data bytes begin right at offset
    // 38.
    Bytes record(sizeof request);
    std::memcpy(record.data(), &request, sizeof request);
    record.insert(record.end(), data.begin(), data.end());
    // 30 + 8: the response record and room for 8 data bytes; the server sends 3.
    channel_.ExpectSend(Line::kCommand, RequestMessage(request, data, 38))
        .Receive(Line::kCommand, ResponseMessage(0, {9, 8, 7, 6, 5}, {0xA, 0xB, 0xC}));
    // The filler distinguishes bytes the call cleared from bytes it never touched.
    Bytes response(38, 0xEE);
    uint32_t received = 0;
    ASSERT_EQ(0u, client_.ExecuteOperation(
                      session(), reinterpret_cast<const OperationRequest*>(record.data()),
                      static_cast<uint32_t>(record.size()),
                      reinterpret_cast<OperationResponse*>(response.data()), 38, &received));
    // 30 bytes of response record plus the 3 data bytes that came, not the 38 the buffer could
    // hold.
    EXPECT_EQ(33u, received);
    // The slice skips the 11-byte header and keeps the 30-byte record. After it come the 3 data
    // bytes and 5 zeros, 30 + 3 + 5 = 38, so the unused tail is cleared too.
    Bytes expected = Slice(ResponseMessage(0, {9, 8, 7, 6, 5}), 11, 30);
    expected.insert(expected.end(), {0xA, 0xB, 0xC, 0, 0, 0, 0, 0});
    EXPECT_EQ(expected, response);
}

// On a server error the code is the return value alone: neither the response record nor the
// received count is written, even though the answer carries a parameter.
TEST_F(SimpleOperationTest, ExecuteOperationWithoutDataAndItsFailures) {
    const OperationRequest request = MakeRequest(0x1002, {1}, NO_DATA);
    OperationResponse response{};
    // A start value other than 0 shows that a failed call leaves the count as it was.
    uint32_t received = 5;
    // With no data in either direction the announced size is just the response record's 30 bytes.
    channel_.ExpectSend(Line::kCommand, RequestMessage(request, {}, 30))
        .Receive(Line::kCommand, ResponseMessage(0x201D, {1}));
    EXPECT_EQ(0x201Du, client_.ExecuteOperation(session(), &request, 38, &response, 30, &received));
    EXPECT_EQ(5u, received);
    // The unary plus hands the macro a plain value instead of a reference to the record's member.
    EXPECT_EQ(0u, +response.Parameter1);

    // Records too small for their fixed parts, and null pointers, are refused before sending.
    EXPECT_EQ(::VX_ERR_INVALID_ARGUMENT,
              client_.ExecuteOperation(session(), &request, 37, &response, 30, &received));
    EXPECT_EQ(::VX_ERR_INVALID_ARGUMENT,
              client_.ExecuteOperation(session(), &request, 38, &response, 29, &received));
    EXPECT_EQ(::VX_ERR_INVALID_ARGUMENT,
              client_.ExecuteOperation(session(), nullptr, 38, &response, 30, &received));
    EXPECT_EQ(::VX_ERR_INVALID_ARGUMENT,
              client_.ExecuteOperation(session(), &request, 38, nullptr, 30, &received));
    // The count pointer is required even when the caller has no interest in the size received.
    EXPECT_EQ(::VX_ERR_INVALID_ARGUMENT,
              client_.ExecuteOperation(session(), &request, 38, &response, 30, nullptr));
}

// A handle is looked up before it is used: both null and a pointer to something that is no session
// must come back as 96, with no request sent and no stream opened.
TEST_F(SimpleOperationTest, NullPointersAndUnknownSessionsGive96WithoutSending) {
    // Its address is a valid pointer that belongs to no session, which is the case a mere null
    // check would let through.
    int stranger = 0;
    StreamTable* none = nullptr;
    TestStream stream;
    ObjectInfoRecord info{};
    StorageInfoRecord storage{};
    OperationRequest request = MakeRequest(0x1001);
    OperationResponse response{};
    uint32_t value = 0;
    // The other arguments of each call are valid, so the handle is the sole reason for refusal.
    // GetObject appears twice because modes 1 and 0 use different requests.
    const std::function<uint32_t(SessionHandle)> calls[] = {
        [&](SessionHandle s) {
            return client_.ExecuteOperation(s, &request, 38, &response, 30, &value);
        },
        [&](SessionHandle s) { return client_.VendorOp9D01(s, &value); },
        [&](SessionHandle s) { return client_.VendorOp9D02(s, 1); },
        [&](SessionHandle s) { return client_.GetDeviceInfo(s, stream.table()); },
        [&](SessionHandle s) { return client_.GetStorageIDs(s, stream.table()); },
        [&](SessionHandle s) { return client_.GetStorageInfo(s, 1, &storage); },
        [&](SessionHandle s) { return client_.GetNumObjects(s, 1, 0, 0, &value); },
        [&](SessionHandle s) { return client_.GetObjectHandles(s, 1, 0, 0, stream.table()); },
        [&](SessionHandle s) { return client_.GetObjectInfo(s, 1, &info); },
        [&](SessionHandle s) { return client_.GetObject(s, 1, 10, stream.table(), 1); },
        [&](SessionHandle s) { return client_.GetObject(s, 1, 10, stream.table(), 0); },
        [&](SessionHandle s) { return client_.GetThumb(s, 1, stream.table()); },
        [&](SessionHandle s) { return client_.DeleteObject(s, 1, 0); },
        [&](SessionHandle s) {
            return client_.SendObjectInfo(s, 1, 0, &info, &value, &value, &value);
        },
        [&](SessionHandle s) { return client_.SendObject(s, 10, stream.table(), 0); },
        [&](SessionHandle s) { return client_.InitiateCapture(s, 0, 0); },
        [&](SessionHandle s) { return client_.FormatStore(s, 1, 0); },
        [&](SessionHandle s) { return client_.SetObjectProtection(s, 1, 0); },
        [&](SessionHandle s) { return client_.VendorOp901BChunked(s, 1, 0, 10, stream.table()); },
    };
    // The callables have no names, so the position in the list is what identifies a failing one;
    // it counts from 0.
    size_t index = 0;
    for (const auto& call : calls) {
        EXPECT_EQ(::VX_ERR_INVALID_ARGUMENT, call(nullptr)) << "call " << index;
        EXPECT_EQ(::VX_ERR_INVALID_ARGUMENT, call(&stranger)) << "call " << index;
        ++index;
    }
    // And the required pointers of the open session's methods.
    EXPECT_EQ(::VX_ERR_INVALID_ARGUMENT, client_.VendorOp9D01(session(), nullptr));
    // From here on the handle is good and a single pointer is missing in each call.
    EXPECT_EQ(::VX_ERR_INVALID_ARGUMENT, client_.GetNumObjects(session(), 1, 0, 0, nullptr));
    EXPECT_EQ(::VX_ERR_INVALID_ARGUMENT, client_.GetStorageInfo(session(), 1, nullptr));
    EXPECT_EQ(::VX_ERR_INVALID_ARGUMENT, client_.GetObjectInfo(session(), 1, nullptr));
    EXPECT_EQ(::VX_ERR_INVALID_ARGUMENT, client_.GetDeviceInfo(session(), none));
    EXPECT_EQ(::VX_ERR_INVALID_ARGUMENT,
              client_.SendObjectInfo(session(), 1, 0, nullptr, &value, &value, &value));
    // Just one of the three out-pointers is null, and that is enough to refuse the call.
    EXPECT_EQ(::VX_ERR_INVALID_ARGUMENT,
              client_.SendObjectInfo(session(), 1, 0, &info, &value, nullptr, &value));
    // One check at the end covers the whole test, because the channel and the stream are shared by
    // the calls above.
    EXPECT_TRUE(channel_.Sent(Line::kCommand).empty());
    EXPECT_TRUE(stream.calls.empty());
}

}  // namespace
}  // namespace zv::test
