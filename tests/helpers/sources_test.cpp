// The items that EnumSources writes, decoded; model and port names.
#include "zivodizu/sources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Builds one well-formed item that tests can then spoil field by field. The port is copied without
// a length check, so it must fit the 128 units of portName; a model of 32 characters or more would
// leave modelName without a NUL.
SourceItem Item(const char* model, const std::u16string& port, uint32_t kind) {
    SourceItem item{};
    item.header = zivodizu::kSourceItemHeader;
    item.itemCount = 1;
    item.recordSize = sizeof(SourceRecord);
    std::strncpy(item.record.modelName, model, sizeof item.record.modelName);
    item.record.portKind = kind;
    std::memcpy(item.record.portName, port.data(), port.size() * sizeof(char16_t));
    return item;
}

// Items lie back to back with no padding between them. The address is taken after the resize,
// which may move the buffer.
void Append(Bytes& out, const SourceItem& item) {
    const size_t at = out.size();
    out.resize(at + sizeof item);
    std::memcpy(out.data() + at, &item, sizeof item);
}

TEST(Sources, DecodesEveryItemInOrder) {
    Bytes data;
    Append(data, Item("VX-100", u"usb\\VX100-0001", 1));
    Append(data, Item("VX-200", u"COM3 \u00e9", 2));
    std::vector<SourceRecord> sources;
    // The count is passed beside the bytes; each item's own itemCount stays 1 although two items
    // follow each other here.
    ASSERT_TRUE(zivodizu::DecodeSourceItems(data, 2, sources));
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(zivodizu::SourceModel(sources[0]), "VX-100");
    EXPECT_EQ(zivodizu::SourcePort(sources[0]), "usb\\VX100-0001");
    EXPECT_EQ(sources[1].portKind, 2u);
    EXPECT_EQ(zivodizu::SourcePort(sources[1]), "COM3 \xC3\xA9");

    // Starts with one entry to show that decoding zero items succeeds and clears the list, even
    // with a null pointer.
    std::vector<SourceRecord> none = {SourceRecord{}};
    ASSERT_TRUE(zivodizu::DecodeSourceItems(nullptr, 0, 0, none));
    EXPECT_TRUE(none.empty());
}

TEST(Sources, RefusesItemsThatAreNotTheLibrarys) {
    Bytes good;
    Append(good, Item("VX-100", u"usb", 1));
    SourceItem header = Item("VX-100", u"usb", 1);
    header.header = 0x00020000;
    SourceItem size = Item("VX-100", u"usb", 1);
    size.recordSize = 327;
    Bytes badHeader, badSize;
    Append(badHeader, header);
    Append(badSize, size);
    const Bytes cut(good.begin(), good.end() - 1);
    struct Case {
        const Bytes* data;
        uint32_t count;
    };
    // In order: too few bytes for the count, bytes left over, one byte short, a wrong header and a
    // wrong record size. The three entries put in beforehand must survive each refusal.
    for (const Case& c :
         {Case{&good, 2}, Case{&good, 0}, Case{&cut, 1}, Case{&badHeader, 1}, Case{&badSize, 1}}) {
        std::vector<SourceRecord> sources(3);
        EXPECT_FALSE(zivodizu::DecodeSourceItems(*c.data, c.count, sources));
        EXPECT_EQ(sources.size(), 3u);
    }
}

TEST(Sources, NamesStayWithinTheirFields) {
    SourceRecord record{};
    // With no NUL in the field, the name has to end at the field's size: 32 characters here, 128
    // units for the port below.
    std::memset(record.modelName, 'M', sizeof record.modelName);
    EXPECT_EQ(zivodizu::SourceModel(record), std::string(32, 'M'));
    for (char16_t& unit : record.portName) {
        unit = u'p';
    }
    EXPECT_EQ(zivodizu::SourcePort(record), std::string(128, 'p'));

    // A record of portKind 4 points at the library's own copy of a longer name.
    const std::u16string name = u"\\\\?\\usb#vid_1234&pid_5678#" + std::u16string(200, u'x');
    // The record carries only the address, so name must outlive the calls that read it. At 226
    // units it could not fit in portName itself. memcpy stores the pointer's bytes without
    // treating the char16_t array as a pointer object.
    const uintptr_t address = reinterpret_cast<uintptr_t>(name.c_str());
    record.portKind = kPortKindNamePointer;
    std::memcpy(record.portName, &address, sizeof address);
    EXPECT_EQ(zivodizu::SourcePort(record).size(), name.size());
    // A null address gives an empty name instead of being followed.
    const uintptr_t null = 0;
    std::memcpy(record.portName, &null, sizeof null);
    EXPECT_EQ(zivodizu::SourcePort(record), "");
}

}  // namespace
