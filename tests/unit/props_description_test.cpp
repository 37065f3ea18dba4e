// Property descriptions: the camera's tagged records passed on, the model data library's fields
// converted into tagged records, the current value from the camera, and the library-only form.
#include <gtest/gtest.h>

#include "props_fixture.h"

namespace zv::test {
namespace {

// Runs DescribeProperty against a fake library, a scripted camera channel and a recording stream.
// The stream is shared by all calls within one test, so its records and calls add up unless a test
// clears them or uses a stream of its own.
class DescriptionTest : public PropertyTest {
  protected:
    Result Describe(uint32_t code, uint32_t modelDataRequired = 0) {
        return DescribeProperty(services(), session(), code, stream_.table(), modelDataRequired);
    }
    // Without the library the description has to come from the camera, so a test must queue the
    // camera's answer first.
    Result DescribeWithoutLibrary(uint32_t code) {
        return DescribeProperty(withoutLibrary(), session(), code, stream_.table(), 0);
    }

    TestStream stream_;
};

// A UINT8 property 0x5001 with a range: default 100, current 50, 0 to 100 by 1.
Bytes RangeDescription() {
    // After the head come the default, the current value, form flag 1 for a range, then minimum,
    // maximum and step. The values carry no tags: their sizes follow from the data type in the
    // head, here one byte each.
    return Cat({LibraryHead(0x5001, 0x0002), U8(100), U8(50), U8(1), U8(0), U8(100), U8(1)});
}
// The records expected from RangeDescription, in the order they are written. Each untagged field
// becomes one record, which makes nine.
std::vector<Bytes> RangeRecords(uint8_t current) {
    return {Tagged(DPD_PROPERTY_CODE, 1, 2, U16(0x5001)),
            Tagged(DPD_DATA_TYPE, 1, 2, U16(0x0002)),
            Tagged(DPD_GET_SET, 1, 1, U8(1)),
            Tagged(DPD_FACTORY_DEFAULT, 1, 1, U8(100)),
            Tagged(DPD_CURRENT_VALUE, 1, 1, U8(current)),
            Tagged(DPD_FORM_FLAG, 1, 1, U8(1)),
            Tagged(DPD_RANGE_MIN, 1, 1, U8(0)),
            Tagged(DPD_RANGE_MAX, 1, 1, U8(100)),
            Tagged(DPD_RANGE_STEP, 1, 1, U8(1))};
}

// The camera's data is already in tagged form, so it goes out unchanged in a single write. Only
// the low 16 bits of the property code reach the camera: 0x4321D123 is requested as 0xD123.
TEST_F(DescriptionTest, CameraDescriptionIsWrittenInOneWriteAndCachesTheType) {
    const Bytes description = CameraUint32Description(0xD123, 1, 2);
    Expect(DescriptionRequest(0xD123), ResponseMessage(0, {}, description));
    ASSERT_EQ(VX_OK, DescribeWithoutLibrary(0x4321D123));
    EXPECT_EQ((std::vector<std::string>{"open 3", "write " + std::to_string(description.size()),
                                        "close"}),
              stream_.calls);
    EXPECT_EQ(description, stream_.written);

    // Only a value request is queued here. The read can do without a second description request
    // because the first description left the UINT32 type in the cache.
    Expect(ValueRequest(0xD123), ResponseMessage(0, {}, U32(2)));
    Bytes value;
    EXPECT_EQ(VX_OK, Read(withoutLibrary(), 0xD123, value));
    channel_.Verify();
}

// When the library can supply the value itself, its description is complete: the current value
// stays 50, and neither the library's 77 nor a camera value replaces it.
TEST_F(DescriptionTest, LibraryRangeGivesNineRecordsWithTheDescriptionsOwnCurrentValue) {
    model_.descriptions[0x5001] = Answered(RangeDescription());
    model_.values[0x5001] =
        Answered(U8(77));  // the library knows the value: the description's stands
    ASSERT_EQ(VX_OK, Describe(0x5001));
    EXPECT_EQ(RangeRecords(50), WrittenRecords(stream_));
    EXPECT_EQ("open 3", stream_.calls.front());
    EXPECT_EQ("close", stream_.calls.back());

    // The library is asked three times: for the description's size without a buffer, for the
    // description into a buffer, and for the value without a buffer, which only tells whether the
    // library knows it. The list of dependent values is absent in the first call and present but
    // empty in the second.
    ASSERT_EQ(3u, model_.calls.size());
    EXPECT_TRUE(model_.calls[0].description);
    EXPECT_FALSE(model_.calls[0].withBuffer);
    EXPECT_FALSE(model_.calls[0].dependentValues.has_value());
    EXPECT_TRUE(model_.calls[1].withBuffer);
    EXPECT_EQ(std::vector<uint32_t>{}, model_.calls[1].dependentValues);
    EXPECT_FALSE(model_.calls[2].description);
    EXPECT_FALSE(model_.calls[2].withBuffer);
}

TEST_F(DescriptionTest, CurrentValueTheLibraryDoesNotKnowComesFromTheCamera) {
    // UINT16 0x500E, enumeration of three values.
    model_.descriptions[0x500E] = Answered(Cat(
        {LibraryHead(0x500E, 0x0004), U16(2), U16(2), U8(2), U16(3), U16(1), U16(2), U16(0x8010)}));
    // No library value is set for 0x500E, so the camera's description is requested as well. Only
    // its current value is used: 0x8010 replaces the library's 2, while the default, form flag and
    // enumeration still come from the library.
    Expect(
        DescriptionRequest(0x500E),
        ResponseMessage(0, {},
                        Cat({CameraHead(0x500E, 0x0004), Tagged(DPD_FACTORY_DEFAULT, 1, 2, U16(2)),
                             Tagged(DPD_CURRENT_VALUE, 1, 2, U16(0x8010))})));
    ASSERT_EQ(VX_OK, Describe(0x500E));
    const std::vector<Bytes> expected = {Tagged(DPD_PROPERTY_CODE, 1, 2, U16(0x500E)),
                                         Tagged(DPD_DATA_TYPE, 1, 2, U16(0x0004)),
                                         Tagged(DPD_GET_SET, 1, 1, U8(1)),
                                         Tagged(DPD_FACTORY_DEFAULT, 1, 2, U16(2)),
                                         Tagged(DPD_CURRENT_VALUE, 1, 2, U16(0x8010)),
                                         Tagged(DPD_FORM_FLAG, 1, 1, U8(2)),
                                         Tagged(DPD_ENUM_COUNT, 1, 2, U16(3)),
                                         Tagged(DPD_ENUM_VALUE, 1, 2, U16(1)),
                                         Tagged(DPD_ENUM_VALUE, 1, 2, U16(2)),
                                         Tagged(DPD_ENUM_VALUE, 1, 2, U16(0x8010))};
    EXPECT_EQ(expected, WrittenRecords(stream_));

    // The camera's description taught the cache the type.
    Expect(ValueRequest(0x500E), ResponseMessage(0, {}, U16(1)));
    Bytes value;
    EXPECT_EQ(VX_OK, Read(withoutLibrary(), 0x500E, value));
    channel_.Verify();
}

TEST_F(DescriptionTest, CameraThatCannotTellTheValueLeavesTheDescriptionsOwn) {
    // STR 0x5003, enumeration of three strings; the camera answers with an error, which is
    // dropped.
    model_.descriptions[0x5003] = Answered(Cat(
        {LibraryHead(0x5003, 0xFFFF), LibraryString("6000x4000"), LibraryString("4496x3000"), U8(2),
         U16(3), LibraryString("6000x4000"), LibraryString("4496x3000"), LibraryString("")}));
    // The camera is asked because the library has no value for 0x5003. Its error does not fail the
    // call; the current value from the library's description is written instead.
    Expect(DescriptionRequest(0x5003), ResponseMessage(0x2005));
    ASSERT_EQ(VX_OK, Describe(0x5003));
    const std::vector<Bytes> records = WrittenRecords(stream_);
    // Four records up to the default, then the current value, form flag and count, then three
    // enumeration values make ten. The empty last string counts as a value and gets its own
    // record.
    ASSERT_EQ(10u, records.size());
    EXPECT_EQ(TaggedString(DPD_FACTORY_DEFAULT, "6000x4000"), records[3]);
    EXPECT_EQ(TaggedString(DPD_CURRENT_VALUE, "4496x3000"), records[4]);
    EXPECT_EQ(TaggedString(DPD_ENUM_VALUE, ""), records[9]);

    // A property only the library knows: the reader's failure is the library's, the description
    // stands, and the camera is not asked.
    model_.descriptions[0x0010] =
        Answered(Cat({LibraryHead(0x0010, 0x0006), U32(1), U32(2), U8(0)}));
    ASSERT_EQ(VX_OK, Describe(0x0010));
    // The stream still holds the ten records of the first description, so the second one starts at
    // index 10 and its current value, the fifth record, is at index 14.
    EXPECT_EQ(Tagged(DPD_CURRENT_VALUE, 1, 4, U32(2)), WrittenRecords(stream_)[14]);
    channel_.Verify();
}

// The library's answer for 0xD01C depends on another camera value, so the status record must be
// fetched before the library is asked. The 2 from the status pair {8, 2} arrives as the dependent
// value of the call that fills the buffer.
TEST_F(DescriptionTest, DependentPropertyFetchesTheStatusRecordFirst) {
    model_.descriptions[0xD01C] = Answered(Cat({LibraryHead(0xD01C, 0x0002), U8(1), U8(1), U8(0)}));
    model_.values[0xD01C] = Answered(U8(1));
    Expect(StatusRequest(), ResponseMessage(0, {}, StatusRecord({{8, 2}})));
    ASSERT_EQ(VX_OK, Describe(0xD01C));
    EXPECT_EQ(6u, WrittenRecords(stream_).size()) << "form flag 0 ends the description";
    EXPECT_EQ(std::vector<uint32_t>{2}, model_.calls[1].dependentValues);

    // Without the status record there is no dependent value to pass on, so the call fails before
    // the stream is opened. Clearing the calls first makes the empty list speak for this second
    // call alone.
    Expect(StatusRequest(), ResponseMessage(0x2003));
    stream_.calls.clear();
    EXPECT_EQ(VX_ERR_COMMUNICATION, Describe(0xD01C));
    EXPECT_TRUE(stream_.calls.empty());
    channel_.Verify();
}

// None of these failures may touch the stream, so a caller never gets an opened but useless one.
// No library description is set for 0x5001, so the argument errors also show that arguments are
// checked before the library is asked.
TEST_F(DescriptionTest, ChecksAndFailuresBeforeTheStreamIsOpened) {
    int stranger = 0;
    EXPECT_EQ(VX_ERR_INVALID_ARGUMENT,
              DescribeProperty(services(), nullptr, 0x5001, stream_.table(), 0));
    EXPECT_EQ(VX_ERR_INVALID_ARGUMENT,
              DescribeProperty(services(), &stranger, 0x5001, stream_.table(), 0));
    EXPECT_EQ(VX_ERR_INVALID_ARGUMENT, DescribeProperty(services(), session(), 0x5001, nullptr, 0));
    EXPECT_EQ(VX_ERR_ENTRY_POINT_MISSING,
              DescribeProperty(withoutLibrary(), session(), 0x5001, stream_.table(), 1));
    TestStream noWrite;
    noWrite.Remove(kStreamWrite);
    EXPECT_EQ(VX_ERR_INVALID_ARGUMENT,
              DescribeProperty(services(), session(), 0x5001, noWrite.table(), 0));

    // An unknown property below the camera's codes returns the library's own error code, whereas
    // kModelDataNoDescription becomes a communication error. 0xD002 is unknown to the library too,
    // but there the camera is asked, and its answer, cut to 20 bytes, is rejected before any
    // write.
    EXPECT_EQ(Result(kModelDataUnknownProperty), Describe(0x0FFF));
    model_.descriptions[0x0011] = Answered(RangeDescription(), kModelDataNoDescription);
    EXPECT_EQ(VX_ERR_COMMUNICATION, Describe(0x0011));
    Expect(DescriptionRequest(0xD002), ResponseMessage(0, {}, Slice(CameraHead(0xD002, 6), 0, 20)));
    EXPECT_EQ(VX_ERR_COMMUNICATION, Describe(0xD002));
    EXPECT_TRUE(stream_.calls.empty());
    channel_.Verify();
}

TEST_F(DescriptionTest, StreamErrorsEndTheDescription) {
    model_.descriptions[0x5001] = Answered(RangeDescription());
    // Makes the value known to the library, so no camera exchange has to be queued; the
    // description still carries its own 50.
    model_.values[0x5001] = Answered(U8(1));

    stream_.openError = 31;
    EXPECT_EQ(Result(31u), Describe(0x5001));
    EXPECT_EQ(std::vector<std::string>{"open 3"}, stream_.calls) << "no close after a failed open";

    TestStream failingWrite;
    // Write errors are indexed from 0, so the second write fails. The two writes of 14 bytes are
    // the property code and data type records, each a 12-byte header and a 2-byte value. The
    // stream is still closed, and the write's 32 wins over the close's 33.
    failingWrite.writeErrors[1] = 32;
    failingWrite.closeError = 33;
    EXPECT_EQ(Result(32u),
              DescribeProperty(services(), session(), 0x5001, failingWrite.table(), 0));
    EXPECT_EQ((std::vector<std::string>{"open 3", "write 14", "write 14", "close"}),
              failingWrite.calls);

    // With no earlier error, a failed close is the result of the call, even though all nine
    // records were written.
    TestStream failingClose;
    failingClose.closeError = 34;
    EXPECT_EQ(Result(34u),
              DescribeProperty(services(), session(), 0x5001, failingClose.table(), 0));
    EXPECT_EQ(9u, WrittenRecords(failingClose).size());
}

// Library fields are converted and written one at a time, so a defect shows only when the walk
// reaches it. The records before it have already gone out, and the stream is closed all the same.
TEST_F(DescriptionTest, MalformedLibraryDescriptionsEndTheWalkWith2) {
    Bytes unterminated = LibraryString("x");
    // Leaves the leading byte as it is and overwrites the rest, so no NUL remains in the string
    // area.
    std::fill(unterminated.begin() + 1, unterminated.end(), 'x');
    struct Case {
        const char* name;
        Bytes description;
        // Counts the records written before the bad field. The enumeration case gives nine: code,
        // type, get/set, default, current, form flag, count and two of the three promised values.
        // In the array case 0x40000001 elements of 4 bytes wrap to 4 in 32 bits, which would seem
        // to fit, so the size must not be computed that way.
        size_t recordsWritten;
    } cases[] = {
        {"range without its step", Slice(RangeDescription(), 0, RangeDescription().size() - 1), 8},
        {"cut inside the data type", Cat({U16(0x0012), U8(4)}), 1},
        {"string without its NUL",
         Cat({LibraryHead(0x0012, 0xFFFF), LibraryString("a"), unterminated, U8(0)}), 4},
        {"string area cut short", Cat({LibraryHead(0x0012, 0xFFFF), U8(5), Bytes(200, 'a')}), 3},
        {"more values counted than given",
         Cat({LibraryHead(0x0012, 0x0002), U8(1), U8(1), U8(2), U16(3), U8(1), U8(2)}), 9},
        {"array count past the end",
         Cat({LibraryHead(0x0012, 0x4006), U32(0x40000001), U32(5), U32(5)}), 3},
    };
    for (const Case& c : cases) {
        model_.descriptions[0x0012] = Answered(c.description);
        model_.values[0x0012] = Answered(U8(1));
        // A new stream for each case keeps the record count from including earlier cases.
        TestStream stream;
        EXPECT_EQ(VX_ERR_COMMUNICATION,
                  DescribeProperty(services(), session(), 0x0012, stream.table(), 0))
            << c.name;
        EXPECT_EQ(c.recordsWritten, WrittenRecords(stream).size()) << c.name;
        EXPECT_EQ("close", stream.calls.back()) << c.name;
    }

    // The type is written as it stands; its layout is first needed for the default value. That is
    // why three records precede the error, which is an invalid argument and not a communication
    // error.
    model_.descriptions[0x0012] = Answered(Cat({LibraryHead(0x0012, 0x000B), U8(1)}));
    TestStream stream;
    EXPECT_EQ(VX_ERR_INVALID_ARGUMENT,
              DescribeProperty(services(), session(), 0x0012, stream.table(), 0))
        << "unknown data type";
    EXPECT_EQ(3u, WrittenRecords(stream).size());
}

// Runs a stream error, a library error and a success in turn on the same session; each later call
// can only finish if the one before it gave the lock back.
TEST_F(DescriptionTest, TheLockIsReleasedAfterEveryOutcome) {
    stream_.openError = 5;
    model_.descriptions[0x5001] = Answered(RangeDescription());
    EXPECT_EQ(Result(5u), Describe(0x5001));
    EXPECT_EQ(Result(kModelDataUnknownProperty), Describe(0x0FFF));
    stream_.openError = 0;
    model_.values[0x5001] = Answered(U8(1));
    EXPECT_EQ(VX_OK, Describe(0x5001)) << "would wait forever on a lock still held";
}

using ModelDescriptionTest = PropertyTest;

// The stored description carries code 0x5001 although 0xD01C is asked for, and the records show
// 0x5001: the written code comes from the library's data, not from the argument.
TEST_F(ModelDescriptionTest, LibraryDescriptionWithoutASession) {
    model_.descriptions[0xD01C] = Answered(RangeDescription());
    TestStream stream;
    // The list ends at the 0, which is not passed on: the library receives 2 and 5. Here the
    // caller supplies the dependent values, so no status record is fetched.
    const uint32_t dependentValues[] = {2, 5, 0};
    ASSERT_EQ(VX_OK, DescribeModelProperty(&FakeModelData::Description, "VX-200", 0xD01C,
                                           stream.table(), dependentValues));
    EXPECT_EQ(RangeRecords(50), WrittenRecords(stream));
    ASSERT_EQ(2u, model_.calls.size()) << "the library's value is never asked";
    EXPECT_EQ("VX-200", model_.calls[1].model);
    EXPECT_EQ((std::vector<uint32_t>{2, 5}), model_.calls[1].dependentValues);
    channel_.Verify();
}

// The library function is checked before the stream, so a call with both null reports the missing
// entry point. Library failures all become VX_ERR_MODEL_DATA here, unlike DescribeProperty, which
// returns the unknown property code as it is.
TEST_F(ModelDescriptionTest, Failures) {
    TestStream stream;
    EXPECT_EQ(VX_ERR_ENTRY_POINT_MISSING,
              DescribeModelProperty(nullptr, nullptr, 0x5001, nullptr, nullptr));
    EXPECT_EQ(VX_ERR_INVALID_ARGUMENT, DescribeModelProperty(&FakeModelData::Description, "VX-100",
                                                             0x5001, nullptr, nullptr));
    EXPECT_EQ(VX_ERR_MODEL_DATA, DescribeModelProperty(&FakeModelData::Description, "VX-100",
                                                       0x5001, stream.table(), nullptr));
    model_.descriptions[0x5001] = Answered(RangeDescription(), kModelDataNotEnoughMemory);
    EXPECT_EQ(VX_ERR_MODEL_DATA, DescribeModelProperty(&FakeModelData::Description, "VX-100",
                                                       0x5001, stream.table(), nullptr));
    model_.descriptions[0x5001] = Answered(RangeDescription(), 0, 100000);
    EXPECT_EQ(VX_ERR_MODEL_DATA, DescribeModelProperty(&FakeModelData::Description, "VX-100",
                                                       0x5001, stream.table(), nullptr))
        << "a size beyond the announced buffer";
    EXPECT_TRUE(stream.calls.empty());

    // Six bytes hold the 5-byte head and the default value, so four records are written before the
    // current value is found missing. As in DescribeProperty, the stream is open by then and is
    // closed, but the error is VX_ERR_MODEL_DATA.
    model_.descriptions[0x5001] = Answered(Slice(RangeDescription(), 0, 6));
    EXPECT_EQ(VX_ERR_MODEL_DATA, DescribeModelProperty(&FakeModelData::Description, "VX-100",
                                                       0x5001, stream.table(), nullptr))
        << "a description cut short";
    EXPECT_EQ(4u, WrittenRecords(stream).size());
    EXPECT_EQ("close", stream.calls.back());
}

}  // namespace
}  // namespace zv::test
