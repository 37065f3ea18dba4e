// Names of result codes and event codes.
#include "zivodizu/names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Maps a null pointer to "(null)", because building a std::string from null is undefined. Both
// sides of a comparison go through it, so EXPECT_EQ compares characters instead of addresses, and
// an expected nullptr matches a null answer.
std::string Text(const char* text) {
    return text != nullptr ? text : "(null)";
}

TEST(Names, ResultCodes) {
    struct Case {
        uint32_t code;
        const char* name;
        const char* message;
    };
    const Case cases[] = {
        {VX_OK, "VX_OK", "success"},
        {VX_ERR_COMMUNICATION, "VX_ERR_COMMUNICATION",
         "communication with the camera server failed"},
        {VX_ERR_MODEL_DATA, "VX_ERR_MODEL_DATA",
         "the model-data library lmCamDat or one of its exports is missing"},
        {VX_ERR_INVALID_ARGUMENT, "VX_ERR_INVALID_ARGUMENT", "invalid argument"},
        {VX_ERR_SERVER_NOT_STARTED, "VX_ERR_SERVER_NOT_STARTED",
         "the camera server could not be started"},
        // The camera's refusals: PTP's names, no sentence of the library's.
        {0x2000, "Undefined", nullptr},
        {0x2001, "OK", nullptr},
        {0x2009, "InvalidObjectHandle", nullptr},
        {0x201C, "InvalidDevicePropValue", nullptr},
        {0x2020, "DestinationUnsupported", nullptr},
        {0x2021, nullptr, nullptr},
        {0xA001, nullptr, nullptr},
        {1, nullptr, nullptr},
        {0xFFFFFFFFu, nullptr, nullptr},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch; the code streamed
    // into the failure says which row it was, in decimal.
    for (const Case& c : cases) {
        EXPECT_EQ(Text(zivodizu::ResultName(c.code)), Text(c.name)) << c.code;
        EXPECT_EQ(Text(zivodizu::ResultMessage(c.code)), Text(c.message)) << c.code;
    }
    // Every code that codes.h defines has both.
    for (const uint32_t code :
         {VX_OK, VX_ERR_COMMUNICATION, VX_ERR_NO_MEMORY, VX_ERR_INCOMPATIBLE_SERVER,
          VX_ERR_ENTRY_POINT_MISSING, VX_ERR_MODEL_DATA, VX_ERR_INVALID_ARGUMENT,
          VX_ERR_BUFFER_TOO_SMALL, VX_ERR_TIMEOUT_OR_CLOSED, VX_CLOSED_AFTER_DATA,
          VX_ERR_SERVER_NOT_STARTED}) {
        // Only presence is checked here, which covers codes the table above does not spell out,
        // such as VX_ERR_NO_MEMORY. The list is kept by hand, so a new code has to be added to it.
        EXPECT_NE(zivodizu::ResultName(code), nullptr) << code;
        EXPECT_NE(zivodizu::ResultMessage(code), nullptr) << code;
    }
}

TEST(Names, ResultsDescribedForMessages) {
    struct Case {
        uint32_t code;
        const char* text;
    };
    // The rows pin down the number's form as well as the text. A message wins the brackets, else
    // the PTP name; 0x2050 has neither and is not a vendor code, so it appears in decimal as 8272.
    // Codes above 0xFFFF are padded to eight hex digits, as 0x12345 becomes 0x00012345.
    const Case cases[] = {
        {VX_ERR_COMMUNICATION, "result 2 (communication with the camera server failed)"},
        {VX_ERR_TIMEOUT_OR_CLOSED,
         "result 129 (timed out, or the camera server closed the connection)"},
        {0x2009, "result 0x2009 (InvalidObjectHandle)"},
        {0x2001, "result 0x2001 (OK)"},
        {0x2050, "result 8272"},
        {0xA001, "result 0xA001 (vendor response)"},
        {VX_ERR_SERVER_NOT_STARTED, "result 0x0C00008B (the camera server could not be started)"},
        {0x12345, "result 0x00012345"},
        {110, "result 110"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zivodizu::DescribeResult(c.code), c.text);
    }
}

TEST(Names, EventCodes) {
    EXPECT_EQ(Text(zivodizu::EventName(zivodizu::kEventUndefined)), "Undefined");
    EXPECT_EQ(Text(zivodizu::EventName(zivodizu::kEventObjectAdded)), "ObjectAdded");
    EXPECT_EQ(Text(zivodizu::EventName(zivodizu::kEventDevicePropChanged)), "DevicePropChanged");
    EXPECT_EQ(Text(zivodizu::EventName(zivodizu::kEventCaptureComplete)), "CaptureComplete");
    EXPECT_EQ(Text(zivodizu::EventName(zivodizu::kEventUnreportedStatus)), "UnreportedStatus");
    // The last code has 0x4002, PTP's ObjectAdded, in its low 16 bits: a lookup that cut the code
    // to 16 bits would wrongly find a name for it.
    for (const uint32_t code : {0x3FFFu, 0x400Fu, 0xC001u, 0x14002u}) {
        EXPECT_EQ(zivodizu::EventName(code), nullptr) << code;
    }
}

}  // namespace
