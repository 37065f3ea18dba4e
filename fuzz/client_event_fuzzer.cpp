// Event messages as the session's event line hands them to the listener: each one parsed, passed
// to the caller's callback (which reads every data byte it is given and returns the first four)
// and acknowledged, until the line fails, the end of the session arrives or the input runs out.
//
// Input: one record per event message.
#include <cstdint>
#include <cstring>

#include "platform/event.h"
#include "session/listener.h"
#include "session/session.h"
#include "support/fuzz_input.h"
#include "support/fuzz_session.h"

namespace {

uint32_t OnEvent(uint32_t, const void* data, uint32_t length, uintptr_t context) {
    auto* digest = reinterpret_cast<uint32_t*>(context);
    const auto* bytes = static_cast<const uint8_t*>(data);
    *digest ^= zv::fuzz::Touch(bytes, length);
    uint32_t first = 0;
    std::memcpy(&first, bytes, length < sizeof first ? length : sizeof first);
    return first;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zv;
    fuzz::FuzzInput input(data, size);
    fuzz::FuzzSession session;
    uint32_t digest = 0;
    ListenerShare share;
    share.channel = session.record().channel;
    share.callback = EventCallbackRecord{&OnEvent, reinterpret_cast<uintptr_t>(&digest), 0};
    platform::EventHandle done = nullptr;
    if (platform::CreateEventObject("", platform::EventReset::kAuto, false, &done) !=
        zv::platform::kOk) {
        return 0;
    }
    share.done.Reset(done);
    session.channel().QueueAll(fuzz::Line::kEvent, input.Rest());
    ListenEvents(share);
    return 0;
}
