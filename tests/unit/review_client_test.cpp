// Session buffers whose size, with the spare bytes behind it, would not fit in 32 bits.
#include <gtest/gtest.h>

#include <cstdint>

#include "session/session.h"

namespace zv::test {
namespace {

TEST(SessionBufferLimitTest, SizeWhoseSpareBytesWouldWrapFailsAndLeavesNoBuffer) {
    using Ensure = bool (*)(SessionRecord&, uint32_t);
    struct Case {
        const char* name;
        Ensure ensure;
        MessageBuffer SessionRecord::*buffer;
    } cases[] = {
        {"request", EnsureRequestCapacity, &SessionRecord::requestBuffer},
        {"response", EnsureResponseCapacity, &SessionRecord::responseBuffer},
    };
    for (const Case& c : cases) {
        for (const uint32_t size : {UINT32_MAX, UINT32_MAX - 2}) {
            SessionRecord record;
            ASSERT_TRUE(c.ensure(record, 64)) << c.name;
            EXPECT_FALSE(c.ensure(record, size)) << c.name << " " << size;
            EXPECT_EQ(nullptr, (record.*c.buffer).data()) << c.name << " " << size;
            EXPECT_EQ(0u, (record.*c.buffer).capacity()) << c.name << " " << size;
            // The next exchange allocates again.
            ASSERT_TRUE(c.ensure(record, 64)) << c.name;
            EXPECT_EQ(64u, (record.*c.buffer).capacity()) << c.name;
        }
    }
}

}  // namespace
}  // namespace zv::test
