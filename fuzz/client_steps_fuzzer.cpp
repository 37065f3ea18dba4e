// Server-driven exchanges: after the library's request, the step messages and the final response
// as the session's command line hands them over, for the push exchange (data written to the
// caller's stream) and the pull exchanges (the caller's stream read, sought and told).
//
// Input: option byte (bits 0-1: push, or pull with 0x9D09, 0x9D0A or 0x9D0C; bits 2-3: the
// stream's progress kind), then the caller's stream contents as one record, then one record per
// message from the server.
#include <cstdint>

#include "operations/step_exchange.h"
#include "support/fuzz_input.h"
#include "support/fuzz_session.h"
#include "support/fuzz_stream.h"

namespace {

constexpr uint16_t kPullCodes[] = {0x9D09, 0x9D0A, 0x9D0C};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zv;
    fuzz::FuzzInput input(data, size);
    const uint8_t options = input.Byte();
    const uint16_t progressKind = static_cast<uint16_t>(1 + ((options >> 2) & 3u) % 3);
    fuzz::Record contents;
    (void)input.Next(contents);
    fuzz::FuzzStream stream(contents.bytes, progressKind);

    fuzz::FuzzSession session;
    if (!session.added()) {
        return 0;
    }
    session.channel().QueueAll(fuzz::Line::kCommand, input.Rest());
    const uint32_t which = options & 3u;
    if (which == 0) {
        (void)PushExchange(session.table(), session.handle(), 1, 2, stream.table());
    } else {
        (void)PullExchange(session.table(), session.handle(), kPullCodes[which - 1], "DCIM/A.JPG",
                           {7}, stream.table());
    }
    return 0;
}
