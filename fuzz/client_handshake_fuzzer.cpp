// Handshake answers: a channel's Open (not launching a server) runs the version handshake on its
// command line and then on its event line; the answers are the first two records.
//
// Input: option byte (the length of the channel name, up to 255), then one record per answer.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "support/fuzz_channel.h"
#include "support/fuzz_input.h"
#include "transport/channel.h"
#include "zivodizu/codes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zv;
    fuzz::FuzzInput input(data, size);
    const std::string name(input.Byte(), 'n');
    fuzz::FuzzChannel channel;
    fuzz::Record answer;
    if (input.Next(answer)) {
        channel.Queue(fuzz::Line::kCommand, answer);
    }
    if (input.Next(answer)) {
        channel.Queue(fuzz::Line::kEvent, answer);
    }
    const LinePair ids{0x01020304u, 0x05060708u};
    const auto result = channel.Open(&ids, name.c_str(), nullptr, Remote::kYes);
    // Success needs a server version at least as new as the client's.
    if (result == zv::VX_OK && channel.serverVersion() < kClientVersion) {
        std::abort();
    }
    (void)channel.Close();
    return 0;
}
