// Reading and setting device property values: the camera's description first, then the cached
// data type; the model data library's values with the dependent-value list.
#include <gtest/gtest.h>

#include "props_fixture.h"

namespace zv::test {
namespace {

using ValueTest = PropertyTest;

// The fixture's type cache starts empty, so the first read has to learn the data type from a
// description. That description already holds the current value, so no value request follows it.
TEST_F(ValueTest, FirstReadAsksForTheDescriptionAndTheSecondForTheValue) {
    // Bits above the property code are not sent.
    const uint32_t code = 0x0007D123;
    // Factory default 7 and current value 0x01020304 differ, so returning the wrong field would
    // show.
    Expect(DescriptionRequest(code),
           ResponseMessage(0, {}, CameraUint32Description(0xD123, 7, 0x01020304)));
    Bytes value;
    ASSERT_EQ(VX_OK, Read(withoutLibrary(), code, value));
    EXPECT_EQ(U32(0x01020304), value);

    // Passed on exactly as the server sends it, whatever the type.
    Expect(ValueRequest(code), ResponseMessage(0, {}, {9, 8, 7}));
    // The cached type is UINT32, yet three bytes come back with size 3: on this path the length is
    // not checked against the type.
    ASSERT_EQ(VX_OK, Read(withoutLibrary(), code, value));
    EXPECT_EQ((Bytes{9, 8, 7}), value);
    channel_.Verify();
}

// A description holds a string in a fixed 260-byte area and an array's count in the record header,
// so the current value has to be repacked. "Owner" becomes 5, the text and a NUL, 7 bytes; the
// three UINT16 become a count and 6 bytes. The descriptions end after the current value, so a read
// must not insist on a form flag.
TEST_F(ValueTest, CurrentValueOfADescriptionArrivesInThePackedEncoding) {
    struct Case {
        const char* name;
        uint16_t type;
        Bytes factory;
        Bytes current;
        Bytes expected;
    } cases[] = {
        {"string", 0xFFFF, TaggedString(DPD_FACTORY_DEFAULT, "a"),
         TaggedString(DPD_CURRENT_VALUE, "Owner"), PackedString("Owner")},
        {"empty string", 0xFFFF, TaggedString(DPD_FACTORY_DEFAULT, "a"),
         TaggedString(DPD_CURRENT_VALUE, ""), PackedString("")},
        {"array", 0x4004, Tagged(DPD_FACTORY_DEFAULT, 1, 2, U16(5)),
         Tagged(DPD_CURRENT_VALUE, 3, 2, Cat({U16(100), U16(200), U16(400)})),
         U16Array({100, 200, 400})},
        {"INT8", 0x0001, Tagged(DPD_FACTORY_DEFAULT, 1, 1, U8(0x80)),
         Tagged(DPD_CURRENT_VALUE, 1, 1, U8(0xFD)), U8(0xFD)},
    };
    // Each case needs a code of its own: once a type is cached, the next read of that code would
    // send a value request instead. The code is raised in the Read call, after the request and the
    // reply were built from it.
    uint32_t code = 0x5100;
    for (const Case& c : cases) {
        Expect(DescriptionRequest(code),
               ResponseMessage(
                   0, {},
                   Cat({CameraHead(static_cast<uint16_t>(code), c.type), c.factory, c.current})));
        Bytes value;
        EXPECT_EQ(VX_OK, Read(withoutLibrary(), code++, value)) << c.name;
        EXPECT_EQ(c.expected, value) << c.name;
    }
}

// The limit holds on both paths, first for the value in a description and then for the one in a
// value reply. The second request being 0x1015 shows that the type was cached although the first
// read failed for lack of room.
TEST_F(ValueTest, ValueLargerThanTheCapacityGives100AndLeavesBufferAndSize) {
    Expect(DescriptionRequest(0xD200),
           ResponseMessage(0, {},
                           Cat({CameraHead(0xD200, 0xFFFF), TaggedString(DPD_FACTORY_DEFAULT, ""),
                                TaggedString(DPD_CURRENT_VALUE, "abcd")})));
    Bytes buffer(5, 0xEE);
    uint32_t size = 5;  // "abcd" needs 6
    EXPECT_EQ(VX_ERR_BUFFER_TOO_SMALL, ReadPropertyValue(withoutLibrary(), session(), 0xD200,
                                                         buffer.data(), &size, true, 0));
    EXPECT_EQ(5u, size);
    EXPECT_EQ(Bytes(5, 0xEE), buffer);

    // Packed, "abcdef" takes 8 bytes: the length, six characters and the NUL.
    Expect(ValueRequest(0xD200), ResponseMessage(0, {}, PackedString("abcdef")));
    EXPECT_EQ(VX_ERR_BUFFER_TOO_SMALL, ReadPropertyValue(withoutLibrary(), session(), 0xD200,
                                                         buffer.data(), &size, true, 0));
    EXPECT_EQ(5u, size);
    EXPECT_EQ(Bytes(5, 0xEE), buffer);
}

// No exchange is scripted, so each of these calls must fail before the channel is used.
TEST_F(ValueTest, ArgumentsAndTheRequiredLibraryAreCheckedBeforeAnything) {
    uint8_t buffer[8];
    uint32_t size = sizeof buffer;
    // Its address serves as a non-null handle that is not in the session table.
    int stranger = 0;
    EXPECT_EQ(VX_ERR_INVALID_ARGUMENT,
              ReadPropertyValue(services(), nullptr, 0xD001, buffer, &size, true, 0));
    EXPECT_EQ(VX_ERR_INVALID_ARGUMENT,
              ReadPropertyValue(services(), session(), 0xD001, nullptr, &size, true, 0));
    EXPECT_EQ(VX_ERR_INVALID_ARGUMENT,
              ReadPropertyValue(services(), session(), 0xD001, buffer, nullptr, true, 0));
    EXPECT_EQ(VX_ERR_INVALID_ARGUMENT,
              ReadPropertyValue(services(), &stranger, 0xD001, buffer, &size, true, 0));
    // With modelDataRequired 1 a missing library is an error. The other tests pass 0, and there
    // the read goes on to the camera for properties that the camera can answer.
    EXPECT_EQ(VX_ERR_ENTRY_POINT_MISSING,
              ReadPropertyValue(withoutLibrary(), session(), 0xD001, buffer, &size, true, 1));
    EXPECT_TRUE(model_.calls.empty());
}

// The library's answer to the size question is final for these codes: its failure is returned and
// there is no request to the camera.
TEST_F(ValueTest, PropertyOnlyTheLibraryKnowsIsNeverAskedOfTheCamera) {
    Bytes value;
    EXPECT_EQ(Result(kModelDataUnknownProperty), Read(services(), 0x0FFF, value));
    EXPECT_EQ(VX_ERR_ENTRY_POINT_MISSING, Read(withoutLibrary(), 0x0002, value))
        << "an absent library counts as 7";
    // The one call comes from the first read and asks for the size, with neither a buffer nor a
    // dependent-value list. Since it failed, no second call for the bytes follows.
    ASSERT_EQ(1u, model_.calls.size());
    EXPECT_EQ("VX-100", model_.calls[0].model);
    EXPECT_FALSE(model_.calls[0].withBuffer);
    EXPECT_FALSE(model_.calls[0].dependentValues.has_value());
}

// A library value takes two calls, one for the size and one with a buffer.
TEST_F(ValueTest, LibraryValueIsCopiedAsTheLibraryWritesIt) {
    model_.values[0x0002] = Answered(U32(1));
    Bytes value;
    ASSERT_EQ(VX_OK, Read(services(), 0x0002, value));
    EXPECT_EQ(U32(1), value);
    ASSERT_EQ(2u, model_.calls.size());
    EXPECT_TRUE(model_.calls[1].withBuffer);
    // The second call passes a list even when there is nothing to put in it. The fake records null
    // as no list at all, which would not equal this empty one.
    EXPECT_EQ(std::vector<uint32_t>{}, model_.calls[1].dependentValues) << "a list of just the 0";
}

// For 0xD01E the value is made of bytes 28 and 29, the low byte first: 0x02 and 0x01 give 0x0102,
// and the mode in byte 8 is ignored. The other codes take byte 8 alone, so 0x22 in byte 9 has no
// effect. The last case shows that the choice goes by the low 16 bits, while the library still
// gets the full code: the fake finds its answer only under 0x1234D040.
TEST_F(ValueTest, DependentPropertiesHandTheLibraryAValueOfTheStatusRecord) {
    struct Case {
        uint32_t code;
        Bytes status;
        uint32_t expected;
    } cases[] = {
        {0xD01E, StatusRecord({{8, 7}, {28, 0x02}, {29, 0x01}}), 0x0102},
        {0xD00A, StatusRecord({{8, 0x81}, {9, 0x22}}), 0x81},
        {0xD01C, StatusRecord({{8, 2}}), 2},
        {0x1234D040, StatusRecord({{8, 3}}), 3},
    };
    for (const Case& c : cases) {
        // The counts and indexes below are per read: call 0 asks for the size and call 1 fetches
        // the bytes.
        model_.calls.clear();
        model_.values[c.code] = Answered(U8(42));
        Expect(StatusRequest(), ResponseMessage(0, {}, c.status));
        Bytes value;
        EXPECT_EQ(VX_OK, Read(services(), c.code, value)) << std::hex << c.code;
        EXPECT_EQ(U8(42), value);
        ASSERT_EQ(2u, model_.calls.size());
        EXPECT_EQ(std::vector<uint32_t>{c.expected}, model_.calls[1].dependentValues);
    }
    channel_.Verify();
}

// A failure of the size call reaches the caller unchanged, but once a size was announced, a
// failing or inconsistent fill becomes a communication error.
TEST_F(ValueTest, LibraryFailuresAfterTheSizeGive2) {
    Bytes value;
    model_.values[0x0003] = Answered(U32(1), kModelDataNoValue);
    EXPECT_EQ(VX_ERR_COMMUNICATION, Read(services(), 0x0003, value));
    // The reported size is an explicit 0, which differs from leaving it out: then the fake would
    // report the true length 4.
    model_.values[0x0004] = Answered(U32(1), 0, 0);
    EXPECT_EQ(VX_ERR_COMMUNICATION, Read(services(), 0x0004, value)) << "a value of size 0";
    // Only 4 bytes were announced. Believing this size would mean copying far past them.
    model_.values[0x0005] = Answered(U32(1), 0, 0x7FFFFFFF);
    EXPECT_EQ(VX_ERR_COMMUNICATION, Read(services(), 0x0005, value))
        << "a size beyond the buffer the library was given";

    // A failed status fetch: the library is not asked for the value.
    model_.calls.clear();
    model_.values[0xD01C] = Answered(U8(1));
    Expect(StatusRequest(), ResponseMessage(0x2019));
    EXPECT_EQ(VX_ERR_COMMUNICATION, Read(services(), 0xD01C, value));
    // The single call is the size question. The camera's 0x2019 is not passed on here, unlike a
    // camera result for the property itself.
    EXPECT_EQ(1u, model_.calls.size());
}

// The fake copies all 3000 bytes without looking at the buffer's size, so a buffer sized by the
// session maximum of 2 would be overrun. The announced size has to win. The caller's capacity is
// raised to 4000 because the default 64 would be too small for the value.
TEST_F(ValueTest, LibraryAnnouncingMoreThanTheSessionMaximumGetsABufferThatHoldsIt) {
    session_.record().maxIncomingDataSize = 2;
    model_.values[0x0006] = Answered(Bytes(3000, 0x5A));
    Bytes value;
    ASSERT_EQ(VX_OK, Read(services(), 0x0006, value, 4000));
    EXPECT_EQ(Bytes(3000, 0x5A), value);
}

// Each leading record has 12 bytes of header before its value: the code record takes 14 bytes and
// the type record another 14, so a cut at 27 loses the type's last byte. In the wrapping case
// 0x40000000 elements of 4 bytes make 2^32, which is 0 in 32 bits; the record would look empty and
// pass a naive bounds check.
TEST_F(ValueTest, MalformedOrShortDescriptionsGive2) {
    const Bytes head = CameraHead(0xD300, 0x0006);
    struct Case {
        const char* name;
        Bytes data;
    } cases[] = {
        {"no data", {}},
        {"data type missing", Slice(head, 0, 27)},
        {"no current value", Cat({head, Tagged(DPD_FACTORY_DEFAULT, 1, 4, U32(1))})},
        {"current value cut short", Cat({head, Tagged(DPD_FACTORY_DEFAULT, 1, 4, U32(1)),
                                         U32(DPD_CURRENT_VALUE), U32(1), U32(4), U16(7)})},
        {"element count that wraps", Cat({head, Tagged(DPD_FACTORY_DEFAULT, 0x40000000, 4, U32(1)),
                                          Tagged(DPD_CURRENT_VALUE, 1, 4, U32(2))})},
        {"element size that disagrees with the type",
         Cat({head, Tagged(DPD_FACTORY_DEFAULT, 1, 4, U32(1)),
              Tagged(DPD_CURRENT_VALUE, 1, 2, U16(2))})},
    };
    uint32_t code = 0xD300;
    for (const Case& c : cases) {
        Expect(DescriptionRequest(code), ResponseMessage(0, {}, c.data));
        Bytes value;
        EXPECT_EQ(VX_ERR_COMMUNICATION, Read(withoutLibrary(), code++, value)) << c.name;
    }
    // A description without its data type taught the cache nothing.
    Expect(DescriptionRequest(0xD301), ResponseMessage(0x2005));
    Bytes value;
    // Code 0xD301 belonged to the case with the cut data type. Had a type been cached for it, this
    // read would have sent a value request.
    EXPECT_EQ(Result(0x2005u), Read(withoutLibrary(), 0xD301, value));
    channel_.Verify();
}

// The packed form needs the text's end and a length that fits in one byte, at most 255.
TEST_F(ValueTest, StringsWithoutTheirNulOrTooLongForALengthByteGive2) {
    Bytes unterminated = TaggedString(DPD_CURRENT_VALUE, "");
    // The value starts after the 12 bytes of tag, count and element size; filling all 260 bytes
    // leaves no NUL to end the text.
    std::fill(unterminated.begin() + 12, unterminated.end(), 'x');
    // 256 characters still fit in the area with a NUL after them, so only the length byte is
    // exceeded.
    Bytes tooLong = TaggedString(DPD_CURRENT_VALUE, std::string(256, 'y'));
    uint32_t code = 0xD400;
    for (const Bytes& current : {unterminated, tooLong}) {
        Expect(DescriptionRequest(code),
               ResponseMessage(0, {},
                               Cat({CameraHead(static_cast<uint16_t>(code), 0xFFFF),
                                    TaggedString(DPD_FACTORY_DEFAULT, ""), current})));
        Bytes value;
        // The capacity of 600 rules out the too-small-buffer error as the reason for the failure.
        EXPECT_EQ(VX_ERR_COMMUNICATION, Read(withoutLibrary(), code++, value, 600));
    }
}

// The type is readable but not one the client can handle, so the result is the argument error and
// not the communication error that damaged data gives.
TEST_F(ValueTest, UnknownDataTypeGives96) {
    Expect(DescriptionRequest(0xD500),
           ResponseMessage(
               0, {},
               Cat({CameraHead(0xD500, 0x000B), Tagged(0, 1, 1, U8(0)), Tagged(0, 1, 1, U8(0))})));
    Bytes value;
    EXPECT_EQ(VX_ERR_INVALID_ARGUMENT, Read(withoutLibrary(), 0xD500, value));
}

// A refused description teaches the cache nothing, so the second read asks for the description
// again. A failure of the channel is passed on just like a server result.
TEST_F(ValueTest, ServerResultsPassThrough) {
    Expect(DescriptionRequest(0xD600), ResponseMessage(0x200A));
    Bytes value;
    EXPECT_EQ(Result(0x200Au), Read(withoutLibrary(), 0xD600, value));
    channel_.ExpectSend(Line::kCommand, DescriptionRequest(0xD600))
        .FailReceive(Line::kCommand, ::VX_ERR_TIMEOUT_OR_CLOSED);
    EXPECT_EQ(VX_ERR_TIMEOUT_OR_CLOSED, Read(withoutLibrary(), 0xD600, value));
}

using SetValueTest = PropertyTest;

// The caller hands over a bare pointer without a length, so the data type must be known before the
// value can be measured and sent. The upper bits of 0xFFFFD700 are dropped, as they are when
// reading.
TEST_F(SetValueTest, UncachedPropertyIsDescribedFirstThenSetWithItsPackedValue) {
    Expect(DescriptionRequest(0xD700),
           ResponseMessage(0, {}, CameraUint32Description(0xD700, 0, 0)));
    Expect(SetRequest(0xD700, U32(0xAABBCCDD)), ResponseMessage(0));
    const Bytes value = U32(0xAABBCCDD);
    EXPECT_EQ(VX_OK, WritePropertyValue(table_, session(), 0xFFFFD700, value.data()));

    // Cached now: one exchange.
    Expect(SetRequest(0xD700, U32(5)), ResponseMessage(0x201C));
    const Bytes five = U32(5);
    EXPECT_EQ(Result(0x201Cu), WritePropertyValue(table_, session(), 0xD700, five.data()))
        << "the camera's answer to a value outside the form";
    channel_.Verify();
}

// The length comes from the value itself: the count for an array, the length byte for a string,
// the type's size for a number. The descriptions end after the factory default, which is enough
// for a set, and an array default of 0 elements is valid.
TEST_F(SetValueTest, ValuesOfEachKindAreSentInThePackedEncoding) {
    struct Case {
        const char* name;
        uint16_t type;
        Bytes factory;
        Bytes value;     // as the caller hands it
        Bytes expected;  // as it is sent
    } cases[] = {
        {"two UINT16", 0x4004, Tagged(DPD_FACTORY_DEFAULT, 0, 2, {}), U16Array({7, 9}),
         U16Array({7, 9})},
        {"string", 0xFFFF, TaggedString(DPD_FACTORY_DEFAULT, ""),
         Cat({U8(3), {'a', 'b', 'c'}, U8(0xEE)}), PackedString("abc")},
        {"INT16", 0x0003, Tagged(DPD_FACTORY_DEFAULT, 1, 2, U16(0)), U16(0xFFF7), U16(0xFFF7)},
    };
    uint32_t code = 0xD800;
    for (const Case& c : cases) {
        Expect(DescriptionRequest(code),
               ResponseMessage(0, {},
                               Cat({CameraHead(static_cast<uint16_t>(code), c.type), c.factory})));
        Expect(SetRequest(code, c.expected), ResponseMessage(0));
        EXPECT_EQ(VX_OK, WritePropertyValue(table_, session(), code++, c.value.data())) << c.name;
    }
    channel_.Verify();
}

// The limit covers the whole packed value, count included: three elements take 4 + 6 = 10 bytes
// and are refused, two take 4 + 4 = 8 and still pass. The type is learned in the first call and
// serves the other two, although that call failed.
TEST_F(SetValueTest, ValueLongerThanTheSessionSendsGives96AndSendsNothing) {
    session_.record().maxOutgoingDataSize = 8;
    Expect(DescriptionRequest(0xD900),
           ResponseMessage(
               0, {}, Cat({CameraHead(0xD900, 0x4004), Tagged(DPD_FACTORY_DEFAULT, 0, 2, {})})));
    const Bytes three = U16Array({1, 2, 3});  // 10 bytes
    EXPECT_EQ(VX_ERR_INVALID_ARGUMENT, WritePropertyValue(table_, session(), 0xD900, three.data()));
    // A count whose byte length does not fit in 32 bits.
    const Bytes huge = U32(0x80000001);
    EXPECT_EQ(VX_ERR_INVALID_ARGUMENT, WritePropertyValue(table_, session(), 0xD900, huge.data()));
    const Bytes two = U16Array({1, 2});  // exactly 8
    Expect(SetRequest(0xD900, two), ResponseMessage(0));
    EXPECT_EQ(VX_OK, WritePropertyValue(table_, session(), 0xD900, two.data()));
    channel_.Verify();
}

// The first two calls fail without an exchange. The others send the description request and must
// stop there, since no set request is scripted.
TEST_F(SetValueTest, FailuresBeforeTheSet) {
    const Bytes value = U32(1);
    EXPECT_EQ(VX_ERR_INVALID_ARGUMENT, WritePropertyValue(table_, nullptr, 0xDA00, value.data()));
    EXPECT_EQ(VX_ERR_INVALID_ARGUMENT, WritePropertyValue(table_, session(), 0xDA00, nullptr));

    // The leading records alone are enough to judge the type.
    Expect(DescriptionRequest(0xDA00), ResponseMessage(0, {}, CameraHead(0xDA00, 0x000B)));
    EXPECT_EQ(VX_ERR_INVALID_ARGUMENT, WritePropertyValue(table_, session(), 0xDA00, value.data()))
        << "unknown data type";
    Expect(DescriptionRequest(0xDA01), ResponseMessage(0));
    EXPECT_EQ(VX_ERR_COMMUNICATION, WritePropertyValue(table_, session(), 0xDA01, value.data()))
        << "a description without data";
    Expect(DescriptionRequest(0xDA02), ResponseMessage(0x2002));
    EXPECT_EQ(Result(0x2002u), WritePropertyValue(table_, session(), 0xDA02, value.data()));
    channel_.Verify();
}

// UINT32_MAX - 10 leaves room for only 10 more bytes, so adding a larger message header would wrap
// to a tiny buffer size. The error must come before the description request, as nothing is
// scripted on the channel.
TEST_F(SetValueTest, SessionMaximumsThatWouldWrapGive3) {
    session_.record().maxOutgoingDataSize = UINT32_MAX - 10;
    const Bytes value = U32(1);
    EXPECT_EQ(VX_ERR_NO_MEMORY, WritePropertyValue(table_, session(), 0xDB00, value.data()));
    channel_.Verify();
}

}  // namespace
}  // namespace zv::test
