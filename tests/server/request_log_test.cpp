// The request log's lines: data in hexadecimal up to 64 bytes, larger data by its CRC-32.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/request_log.h"

namespace zv::server {
namespace {

TEST(RequestLogTest, WritesSmallDataInHexAndLargerDataByItsCrc) {
    const std::string check = "123456789";
    // This is the well-known CRC-32 check value for these nine digits. It pins Crc32
    // independently, so the 65-byte case below can use the function for its own expected text.
    EXPECT_EQ(Crc32({reinterpret_cast<const uint8_t*>(check.data()), check.size()}), 0xCBF43926u);

    RequestMessage request;
    request.operationCode = 0x9A09;
    request.parameters = {1, 0x20, 0xABCDEF01u, 0, 0xFFFFFFFFu};
    const std::string prefix =
        "0x9A09 0x00000001 0x00000020 0xABCDEF01 0x00000000 0xFFFFFFFF data=";
    // The sizes sit on the edges of the format: empty data prints its count with nothing after it,
    // 64 is the last size written out in full and 65 the first replaced by a checksum.
    const struct {
        size_t size;
        std::string tail;
    } cases[] = {
        {0, "0"},
        {1, "1 AB"},
        {64, "64 " +
                 [] {
                     std::string hex;
                     for (int i = 0; i < 64; ++i) {
                         hex += "AB";
                     }
                     return hex;
                 }()},
        {65, "65 crc32=0x" +
                 [] {
                     const std::vector<uint8_t> bytes(65, 0xAB);
                     char text[16];
                     std::snprintf(text, sizeof text, "%08X", Crc32(bytes));
                     return std::string(text);
                 }()},
    };
    for (const auto& c : cases) {
        // Every byte is 0xAB, so the expected hexadecimal text is "AB" repeated size times.
        const std::vector<uint8_t> data(c.size, 0xAB);
        request.data = data;
        EXPECT_EQ(RequestLog::RequestLine(request), prefix + c.tail) << c.size;
    }

    // A reply line puts the result after the parameters as the status; the parameter 5000 appears
    // as 0x00001388, and the unset data as a count of 0.
    ResponseMessage reply;
    reply.operationCode = 0x9D09;
    reply.result = 0x7002;
    reply.parameters = {3, 5000, 0, 0, 0};
    EXPECT_EQ(RequestLog::ReplyLine(reply),
              "reply 0x9D09 0x00000003 0x00001388 0x00000000 0x00000000 0x00000000 "
              "status=0x00007002 data=0");
}

}  // namespace
}  // namespace zv::server
