// A camera's request log: one line per message that arrives on a session's command line, written
// and flushed at once, so that a test can read the order of the requests while the server runs.
//
//   0x1014 0x0000D001 0x00000000 0x00000000 0x00000000 0x00000000 data=0
//   0x9006 0x00000000 0x00000000 0x00000000 0x00000000 0x00000000 data=3 414200
//   0x9019 0x00000000 0x00100000 0x00000001 0x00000000 0x00000000 data=1048576 crc32=0x1A2B3C4D
//   reply 0x9D09 0x00000003 0x00001388 0x00000000 0x00000000 0x00000000 status=0x00000000 data=0
//   malformed 12
//
// A request: its operation code, its five parameters, its data's size and the data in hex (at
// most 64 bytes; larger: its CRC-32). A step reply: the operation code at its offset 5, its five
// parameters (the first the step kind), its status and its data likewise. A message that is
// neither: its size. Safe to use from several threads.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <span>
#include <string>

#include "wire/request_message.h"
#include "wire/response_message.h"

namespace zv::server {

// The CRC-32 (the polynomial of zip and PNG) of bytes.
[[nodiscard]] uint32_t Crc32(std::span<const uint8_t> bytes);

class RequestLog {
  public:
    RequestLog() = default;
    ~RequestLog();
    RequestLog(const RequestLog&) = delete;
    RequestLog& operator=(const RequestLog&) = delete;

    // Appends to the file at path (created when missing); false when it cannot be opened. Without
    // a successful Open nothing is logged.
    [[nodiscard]] bool Open(const std::string& path);

    void Request(const RequestMessage& request);
    void Reply(const ResponseMessage& reply);
    void Malformed(size_t size);

    // The text of the lines above, without the line end.
    [[nodiscard]] static std::string RequestLine(const RequestMessage& request);
    [[nodiscard]] static std::string ReplyLine(const ResponseMessage& reply);

  private:
    [[nodiscard]] bool Enabled();
    void Write(const std::string& line);

    std::mutex mutex_;
    std::FILE* file_ = nullptr;
};

}  // namespace zv::server
