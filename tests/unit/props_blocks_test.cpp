// The data-type table and the search of a block of tagged records: slots that take no session.
#include <gtest/gtest.h>

#include "props_fixture.h"

namespace zv::test {
namespace {

class BlockTest : public ::testing::Test {
  protected:
    // Must stay declared before client_, whose initializer takes it: members are built in
    // declaration order and destroyed in reverse, so the sockets outlive the client.
    UnusedSockets sockets_;
    CPTPClient client_{ReadSettingsFile, "/nonexistent/", sockets_};
};

// Each row gives the result, the size of the count in front of the elements and the size of one
// element. 0x4004 is the array form of 0x0004: elements stay 2 bytes and a 4-byte count comes
// first.
TEST_F(BlockTest, DataTypeLayouts) {
    struct Case {
        uint32_t code;
        uint32_t result;
        uint32_t prefix;
        uint32_t element;
    } cases[] = {
        {0x0001, 0, 0, 1},    {0x0004, 0, 0, 2},     {0x0006, 0, 0, 4},    {0x0008, 0, 0, 8},
        {0x000A, 0, 0, 16},   {0x4001, 0, 4, 1},     {0x4004, 0, 4, 2},    {0x4009, 0, 4, 16},
        {0xFFFF, 0, 1, 1},    {0xABCD4004, 0, 4, 2},  // only the low 16 bits count
        {0x000B, 96, 77, 77}, {0x0000, 96, 77, 77},  {0x400B, 96, 77, 77}, {0x4000, 96, 77, 77},
    };
    for (const Case& c : cases) {
        // No layout uses 77, so finding it again after a failed lookup shows that the output was
        // left alone.
        uint32_t prefix = 77;
        uint32_t element = 77;
        EXPECT_EQ(c.result, client_.GetDataTypeLayout(c.code, &prefix, &element))
            << std::hex << c.code;
        EXPECT_EQ(c.prefix, prefix) << std::hex << c.code;
        EXPECT_EQ(c.element, element) << std::hex << c.code;
    }
    uint32_t element = 0;
    // Null outputs are skipped: the element size still arrives without a prefix pointer, and the
    // lookup succeeds with neither.
    EXPECT_EQ(0u, client_.GetDataTypeLayout(0x0003, nullptr, &element));
    EXPECT_EQ(2u, element);
    EXPECT_EQ(0u, client_.GetDataTypeLayout(0x0003, nullptr, nullptr));
}

// Records 0xA (UINT16), 0xB (two UINT32), 0xA (a string), 0xC (empty).
Bytes Block() {
    // A record is a 12-byte header plus count times size bytes, so records start at 0, 14 (12 +
    // 2), 34 (14 + 12 + 8) and 306, and the block ends at 318.
    return Cat({Tagged(0xA, 1, 2, U16(1)), Tagged(0xB, 2, 4, Cat({U32(2), U32(3)})),
                TaggedString(0xA, "text"), Tagged(0xC, 0, 4, {})});
}

// n is the number of matches to pass over: 0xA with n = 1 skips the record at 0 and yields the one
// at 34, while n = 2 fails because only two exist.
TEST_F(BlockTest, FindsTheRecordAfterNMatches) {
    const Bytes block = Block();
    struct Case {
        uint32_t key;
        uint32_t n;
        uint32_t result;
        size_t offset;
    } cases[] = {
        {0xA, 0, 0, 0},  {0xA, 1, 0, 34}, {0xB, 0, 0, 14}, {0xC, 0, 0, 306},
        {0xA, 2, 96, 0}, {0xB, 1, 96, 0}, {0xD, 0, 96, 0},
    };
    for (const Case& c : cases) {
        const void* record = nullptr;
        EXPECT_EQ(c.result,
                  client_.FindBlockRecord(c.key, block.data(), static_cast<uint32_t>(block.size()),
                                          c.n, &record))
            << c.key << " " << c.n;
        // A hit points into the caller's block, at the record's header, not to a copy.
        EXPECT_EQ(c.result == 0 ? block.data() + c.offset : nullptr, record) << c.key << " " << c.n;
    }
}

TEST_F(BlockTest, RecordsMustLieWithinTheBlock) {
    const Bytes block = Block();
    const void* record = nullptr;
    const uint32_t length = static_cast<uint32_t>(block.size());
    EXPECT_EQ(96u, client_.FindBlockRecord(0xC, block.data(), length - 1, 0, &record))
        << "a header cut short";
    // 13 bytes hold the first header but only one of its two value bytes.
    EXPECT_EQ(96u, client_.FindBlockRecord(0xA, block.data(), 13, 0, &record))
        << "a value cut short";
    EXPECT_EQ(96u, client_.FindBlockRecord(0xA, block.data(), 11, 0, &record));
    EXPECT_EQ(nullptr, record);

    // Sizes whose product would wrap in 32 bits (0x40000000 x 4, 0x10000 x 0x10000) end the walk.
    for (const Bytes& bad : {Tagged(0xA, 0x40000000, 4, {}), Tagged(0xA, 0x10000, 0x10000, {})}) {
        // Both products are 2^32, which is 0 in 32 bits. The bad record would then seem 12 bytes
        // long, and n = 1 would find the good record behind it.
        const Bytes wrapping = Cat({bad, Tagged(0xA, 1, 2, U16(7))});
        EXPECT_EQ(96u, client_.FindBlockRecord(0xA, wrapping.data(),
                                               static_cast<uint32_t>(wrapping.size()), 1, &record));
        EXPECT_EQ(96u, client_.FindBlockRecord(0xA, wrapping.data(),
                                               static_cast<uint32_t>(wrapping.size()), 0, &record))
            << "a record running past the block is not handed out";
    }
    EXPECT_EQ(nullptr, record);

    EXPECT_EQ(96u, client_.FindBlockRecord(0xA, nullptr, length, 0, &record));
    EXPECT_EQ(96u, client_.FindBlockRecord(0xA, block.data(), length, 0, nullptr));
}

}  // namespace
}  // namespace zv::test
