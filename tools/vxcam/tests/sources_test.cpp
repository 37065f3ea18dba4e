// How vxcam names the cameras of an enumeration and picks one.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sources.h"

namespace vxcam {
namespace {

// Builds a record as an enumeration would fill it. It starts zeroed, so the copied names are
// followed by zeros; port has to be short enough to leave at least one zero unit in portName. The
// port is copied as bytes, two for each UTF-16 unit.
SourceRecord Record(const char* model, uint32_t kind, const std::u16string& port) {
    SourceRecord record{};
    std::strncpy(record.modelName, model, sizeof record.modelName - 1);
    record.portKind = kind;
    std::memcpy(reinterpret_cast<unsigned char*>(&record) + offsetof(SourceRecord, portName),
                port.data(), 2 * port.size());
    return record;
}

// The line's fields are number, model, port and kind, separated by tabs.
TEST(Sources, ShowsModelPortAndKind) {
    EXPECT_EQ(ListLine(0, Record("VX-100", 1, u"usb\\VX100-0001")),
              "0\tVX-100\tusb\\VX100-0001\t1");
    // UTF-8 for what is not ASCII; an unpaired surrogate becomes '?'.
    EXPECT_EQ(ListLine(3, Record("VX-50 Mini", 2, u"K\u00FC\U0001F4F7\xD800x")),
              "3\tVX-50 Mini\tK\xC3\xBC\xF0\x9F\x93\xB7?x\t2");
}

// A number must be a valid index, and a model or port must match in full: "VX" is only a prefix
// and finds nothing. An empty text, an index past the end and a number too large for 32 bits give
// -1 too.
TEST(Sources, FindsACameraByNumberModelOrPort) {
    const std::vector<SourceRecord> records = {Record("VX-100", 1, u"usb\\1"),
                                               Record("VX-200", 1, u"COM3")};
    const struct {
        const char* text;
        int index;
    } cases[] = {{"0", 0},    {"1", 1},   {"2", -1}, {"VX-200", 1},      {"usb\\1", 0},
                 {"COM3", 1}, {"VX", -1}, {"", -1},  {"99999999999", -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(FindCamera(records, c.text), c.index) << c.text;
    }
}

}  // namespace
}  // namespace vxcam
