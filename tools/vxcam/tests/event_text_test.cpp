// How vxcam watch shows events.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "event_text.h"

namespace vxcam {
namespace {

// Each row holds an event code, its raw data bytes and the whole expected line. Data is read as
// little-endian 32-bit values, so 2E D0 00 00 prints as 0x0000D02E; a lone byte, too short for a
// value, is dumped as hex. For 0x00044002 the low 16 bits pick the name, while the full code is
// printed.
TEST(EventText, NamesThePtpEventsAndShowsTheirData) {
    const struct {
        uint32_t code;
        std::vector<unsigned char> data;
        std::string line;
    } cases[] = {
        {0x4002, {0x02, 0x00, 0x00, 0x00}, "0x4002 ObjectAdded 0x00000002"},
        {0x4006, {0x2E, 0xD0, 0x00, 0x00}, "0x4006 DevicePropChanged 0x0000D02E"},
        {0x400D, {}, "0x400D CaptureComplete"},
        {0x4000, {}, "0x4000 Undefined"},
        {0x400E,
         {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0},
         "0x400E UnreportedStatus 0x00000001 0x00000002 0x00000003"},
        {0x400F, {0xAB}, "0x400F data ab"},
        {0xC101,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
         "0xC101 vendor event data 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10"},
        {0x00044002, {0x07, 0x00, 0x00, 0x00}, "0x00044002 ObjectAdded 0x00000007"},
        {0x1003, {}, "0x1003"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EventLine(c.code, c.data.data(), static_cast<uint32_t>(c.data.size())), c.line);
    }
    // A null pointer wins over the length of 4: the name is printed without data.
    EXPECT_EQ(EventLine(0x4002, nullptr, 4), "0x4002 ObjectAdded");
}

}  // namespace
}  // namespace vxcam
