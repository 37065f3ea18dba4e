// The property slots of the client with the real model data library and its data file: the
// library answers first, the camera (a scripted channel) where the library does not know.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fixtures/temp_folder.h"
#include "platform/dynlib.h"
#include "platform/module.h"
#include "props_fixture.h"

namespace zv::test {
namespace {

// A private installation of the model data library that the build puts beside the test program.
void InstallModelData(const TempFolder& folder) {
    // The folder is taken from this test program's own module path, not the working directory, so
    // the tests can be started from anywhere.
    std::string self;
    ASSERT_TRUE(platform::GetOwnModulePath(self));
    const std::filesystem::path from = std::filesystem::path(self).parent_path();
    const std::string library = std::string(kModelDataLibraryName) + platform::LibraryExtension();
    // This overload of copy_file throws on failure, so a library or data file that was not built
    // beside the program fails the test here and not later in a puzzling lookup.
    std::filesystem::copy_file(from / library, folder.path() / library);
    std::filesystem::copy_file(from / "lmCamDat.dat", folder.path() / "lmCamDat.dat");
}

// Keeps the two's complement bits, so -6 is written as 0xFFFA.
Bytes Int16(int16_t value) {
    return U16(static_cast<uint16_t>(value));
}

// The order of the members matters: the client is built with the folder's path, and both sessions
// enter the client's own table. Destruction runs in reverse, so the sessions go before the client
// and the client before its folder.
class ModelDataTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The client was constructed while the folder was still empty, so the files must be in
        // place before Initialise, which is what makes the library's entry points available.
        InstallModelData(folder_);
        ASSERT_EQ(VX_OK, client_.Initialise());
        for (TestSession* session : {&vx100_, &vx200_}) {
            ASSERT_TRUE(session->added());
            GiveTypeCache(*session);
        }
    }

    TempFolder folder_;
    UnusedSockets sockets_;
    CPTPClient client_{ReadSettingsFile, folder_.folder(), sockets_};
    TestSession vx100_{client_.sessions(), 1024, 1024, "VX-100"};
    TestSession vx200_{client_.sessions(), 1024, 1024, "VX-200"};
};

// The scripted camera description stops after the current value and says get/set 1. The expected
// records have get/set 0 and a range form of 0 to 100, which can therefore come only from the
// library, while the 57 comes only from the camera.
TEST_F(ModelDataTest, RangeDescriptionIsNineRecordsWithTheCamerasCurrentValue) {
    // Battery level: the library describes it, the camera reports the level.
    vx100_.channel()
        .ExpectSend(Line::kCommand, DescriptionRequest(0x5001))
        .Receive(Line::kCommand, ResponseMessage(0, {},
                                                 Cat({CameraHead(0x5001, 0x0002),
                                                      Tagged(DPD_FACTORY_DEFAULT, 1, 1, U8(100)),
                                                      Tagged(DPD_CURRENT_VALUE, 1, 1, U8(57))})));
    TestStream stream;
    ASSERT_EQ(0u, client_.GetDevicePropDesc(vx100_.handle(), 0x5001, stream.table(), 1));
    const std::vector<Bytes> expected = {Tagged(DPD_PROPERTY_CODE, 1, 2, U16(0x5001)),
                                         Tagged(DPD_DATA_TYPE, 1, 2, U16(0x0002)),
                                         Tagged(DPD_GET_SET, 1, 1, U8(0)),
                                         Tagged(DPD_FACTORY_DEFAULT, 1, 1, U8(100)),
                                         Tagged(DPD_CURRENT_VALUE, 1, 1, U8(57)),
                                         Tagged(DPD_FORM_FLAG, 1, 1, U8(1)),
                                         Tagged(DPD_RANGE_MIN, 1, 1, U8(0)),
                                         Tagged(DPD_RANGE_MAX, 1, 1, U8(100)),
                                         Tagged(DPD_RANGE_STEP, 1, 1, U8(1))};
    EXPECT_EQ(expected, WrittenRecords(stream));

    // The camera's description left the type in the cache: the value is one 0x1015.
    vx100_.channel()
        .ExpectSend(Line::kCommand, ValueRequest(0x5001))
        .Receive(Line::kCommand, ResponseMessage(0, {}, U8(56)));
    // The second answer is 56, not 57, so a value kept from the description would be noticed.
    uint8_t value = 0;
    uint32_t size = 1;
    ASSERT_EQ(0u, client_.GetDevicePropValue(vx100_.handle(), 0x5001, &value, &size, 1));
    EXPECT_EQ(56u, value);
    EXPECT_EQ(1u, size);
    vx100_.channel().Verify();
}

// The camera refuses the description with 0x2005, yet the call succeeds: the library's description
// is enough, and its current value stays equal to the factory default. The ten records are six
// fields, the count and three values.
TEST_F(ModelDataTest, ThreeValueEnumerationIsTenRecords) {
    vx200_.channel()
        .ExpectSend(Line::kCommand, DescriptionRequest(0x5003))
        .Receive(Line::kCommand, ResponseMessage(0x2005));
    TestStream stream;
    ASSERT_EQ(0u, client_.GetDevicePropDesc(vx200_.handle(), 0x5003, stream.table(), 0));
    const std::vector<Bytes> expected = {Tagged(DPD_PROPERTY_CODE, 1, 2, U16(0x5003)),
                                         Tagged(DPD_DATA_TYPE, 1, 2, U16(0xFFFF)),
                                         Tagged(DPD_GET_SET, 1, 1, U8(1)),
                                         TaggedString(DPD_FACTORY_DEFAULT, "8256x5504"),
                                         TaggedString(DPD_CURRENT_VALUE, "8256x5504"),
                                         Tagged(DPD_FORM_FLAG, 1, 1, U8(2)),
                                         Tagged(DPD_ENUM_COUNT, 1, 2, U16(3)),
                                         TaggedString(DPD_ENUM_VALUE, "8256x5504"),
                                         TaggedString(DPD_ENUM_VALUE, "6192x4128"),
                                         TaggedString(DPD_ENUM_VALUE, "4128x2752")};
    EXPECT_EQ(expected, WrittenRecords(stream));
    vx200_.channel().Verify();
}

// The status request is the only exchange scripted for each read: its byte 8 picks the list, and
// the value itself comes from the library. Mode 1 gives a count of 4 and four elements, 20 bytes;
// mode 7 gives nine elements, 40 bytes.
TEST_F(ModelDataTest, StatusRecordSelectsTheLibrarysAlternative) {
    struct Case {
        uint8_t mode;  // byte 8 of the status record
        Bytes expected;
    } cases[] = {
        {1, Cat({U32(4), U32(40), U32(80), U32(160), U32(333)})},
        {7, Cat({U32(9), U32(40), U32(80), U32(160), U32(333), U32(666), U32(1250), U32(2500),
                 U32(5000), U32(10000)})},
    };
    for (const Case& c : cases) {
        vx100_.channel()
            .ExpectSend(Line::kCommand, StatusRequest())
            .Receive(Line::kCommand, ResponseMessage(0, {}, StatusRecord({{8, c.mode}})));
        // The buffer is cut to the reported size before the comparison, so a wrong size fails as
        // well as a wrong element.
        Bytes value(64, 0);
        uint32_t size = 64;
        ASSERT_EQ(0u, client_.GetDevicePropValue(vx100_.handle(), 0xD00A, value.data(), &size, 1));
        value.resize(size);
        EXPECT_EQ(c.expected, value);
    }
    vx100_.channel().Verify();
}

// The status record is fetched before the camera is asked for its description, because the library
// needs the flash bytes 28 and 29 to choose a range. The camera then answers 0x2005, so the
// current value 0 is the library's too. In a range description, record 4 is the current value, 5
// the form flag, and 6 and 7 the limits.
TEST_F(ModelDataTest, FlashCompensationRangeFollowsTheFlashAttached) {
    vx100_.channel()
        .ExpectSend(Line::kCommand, StatusRequest())
        .Receive(Line::kCommand, ResponseMessage(0, {}, StatusRecord({{28, 0x02}, {29, 0x01}})))
        .ExpectSend(Line::kCommand, DescriptionRequest(0xD01E))
        .Receive(Line::kCommand, ResponseMessage(0x2005));
    TestStream stream;
    ASSERT_EQ(0u, client_.GetDevicePropDesc(vx100_.handle(), 0xD01E, stream.table(), 0));
    const std::vector<Bytes> records = WrittenRecords(stream);
    ASSERT_EQ(9u, records.size());
    EXPECT_EQ(Tagged(DPD_CURRENT_VALUE, 1, 2, Int16(0)), records[4]);
    EXPECT_EQ(Tagged(DPD_RANGE_MIN, 1, 2, Int16(-6)), records[6]);
    EXPECT_EQ(Tagged(DPD_RANGE_MAX, 1, 2, Int16(6)), records[7]);
    vx100_.channel().Verify();
}

// Nothing is scripted on the channel: even a property the library does not know must end with the
// library's own result and not with a request to the camera.
TEST_F(ModelDataTest, LibraryOnlyPropertiesAnswerWithoutTheCamera) {
    uint8_t value[8] = {};
    uint32_t size = sizeof value;
    EXPECT_EQ(kModelDataUnknownProperty,
              client_.GetDevicePropValue(vx100_.handle(), 0x0FFF, value, &size, 0));
    // The size carries over from the failed call, so this read also needs that failure to have
    // left room for the 4 bytes.
    ASSERT_EQ(0u, client_.GetDevicePropValue(vx100_.handle(), 0x0003, value, &size, 0));
    EXPECT_EQ(U32(0), Bytes(value, value + size));
    TestStream stream;
    // This property has a value but no description. The library's result is returned as it is, and
    // the stream must not receive a partial description.
    EXPECT_EQ(kModelDataNoDescription,
              client_.GetDevicePropDesc(vx100_.handle(), 0x0002, stream.table(), 0));
    EXPECT_TRUE(stream.calls.empty());
    vx100_.channel().Verify();
}

// Without a session there is no camera to supply a current value or a status record, so the caller
// passes the dependent values itself, or null for none.
TEST_F(ModelDataTest, ModelPropertyDescriptionsWithoutASession) {
    TestStream stream;
    ASSERT_EQ(0u, client_.GetModelPropDescs("VX-100", 0x500E, stream.table(), nullptr));
    EXPECT_EQ(12u, WrittenRecords(stream).size()) << "six fields, the count and five values";

    // A fresh stream, because WrittenRecords returns everything a stream has received since it was
    // created.
    TestStream movie;
    // The list ends at the 0, so it holds the single value 1. That choice leaves one enumeration
    // value: six fields, the count and the value make 8 records.
    const uint32_t dependentValues[] = {1, 0};
    ASSERT_EQ(0u, client_.GetModelPropDescs("VX-100", 0xD01C, movie.table(), dependentValues));
    const std::vector<Bytes> records = WrittenRecords(movie);
    ASSERT_EQ(8u, records.size());
    EXPECT_EQ(Tagged(DPD_ENUM_COUNT, 1, 2, U16(1)), records[6]);

    // For descriptions an unknown model becomes the client's own error, whereas GetModelPropValue
    // returns the library's code unchanged.
    EXPECT_EQ(::VX_ERR_MODEL_DATA,
              client_.GetModelPropDescs("NOPE", 0x500E, stream.table(), nullptr));
}

// A null buffer asks for the size only, and the 99 must be replaced by 4. The size is not read as
// a capacity, so the caller must provide a buffer that is large enough.
TEST_F(ModelDataTest, ModelPropertyValuesPassTheLibrarysAnswerOn) {
    uint32_t size = 99;
    EXPECT_EQ(0u, client_.GetModelPropValue("VX-100", 0x0002, nullptr, nullptr, &size));
    EXPECT_EQ(4u, size);
    uint32_t value = 0;
    EXPECT_EQ(0u, client_.GetModelPropValue("VX-100", 0x0002, &value, nullptr, &size));
    EXPECT_EQ(1u, value);
    // The size pointer is optional once the caller has a buffer.
    EXPECT_EQ(0u, client_.GetModelPropValue("VX-100", 0x0002, &value, nullptr, nullptr));
    EXPECT_EQ(kModelDataUnknownModel,
              client_.GetModelPropValue("NOPE", 0x0002, &value, nullptr, &size));
    EXPECT_EQ(0u, size) << "the size starts at 0 for every call";

    // This client uses the same filled folder but is never initialised, so the files alone are not
    // enough: both calls fail before anything reaches the stream.
    CPTPClient uninitialised(ReadSettingsFile, folder_.folder(), sockets_);
    EXPECT_EQ(::VX_ERR_ENTRY_POINT_MISSING,
              uninitialised.GetModelPropValue("VX-100", 0x0002, &value, nullptr, &size));
    TestStream stream;
    EXPECT_EQ(::VX_ERR_ENTRY_POINT_MISSING,
              uninitialised.GetModelPropDescs("VX-100", 0x500E, stream.table(), nullptr));
    EXPECT_TRUE(stream.calls.empty());
}

}  // namespace
}  // namespace zv::test
