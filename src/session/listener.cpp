#include "session/listener.h"

#include <cstring>

#include "platform/errors.h"
#include "platform/event.h"
#include "platform/thread.h"
#include "session/messages.h"
#include "session/session.h"
#include "transport/channel.h"
#include "zivodizu/codes.h"

namespace zv {
namespace {

// Bits 16 to 19 of an event code; the value 4 there marks the last event of a session.
constexpr uint32_t kEventClassMask = 0xF0000u;
constexpr uint32_t kEventClassFinal = 0x40000u;

}  // namespace

uint32_t RunListener(void* argument) {
    SessionRecord& record = *static_cast<SessionRecord*>(argument);
    uint8_t message[kEventMessageCapacity];
    while (record.listenerRunning.load() != 0) {
        std::memset(message, 0, sizeof message);
        uint32_t received = sizeof message;
        if (record.channel->ReceiveEventLine(message, &received, platform::kInfinite) != 0 ||
            received == 0) {
            break;
        }
        EventView event;
        if (!ParseEventMessage(message, received, event)) {
            break;
        }
        if (event.type == kMessageTypeRequest && (event.code & 0xFFFFu) == kOperationCloseSession) {
            break;
        }
        const EventCallbackRecord& callback = record.eventCallback;
        const uint32_t answer =
            callback.function != nullptr
                ? callback.function(event.code, event.data, event.dataLength, callback.context)
                : 0;
        uint8_t reply[kEventReplySize];
        WriteEventReply(reply, event.code, answer);
        uint32_t size = sizeof reply;
        (void)record.channel->SendEventLine(reply, &size, kDefaultTimeout);
        if ((event.code & kEventClassMask) == kEventClassFinal) {
            break;
        }
    }
    (void)platform::SetEventObject(record.listenerDone.Get());
    return 0;
}

uint32_t StartListener(SessionRecord& record) {
    platform::EventHandle done = nullptr;
    if (platform::CreateEventObject("", platform::EventReset::kAuto, false, &done) !=
        platform::kOk) {
        return VX_ERR_COMMUNICATION;
    }
    record.listenerDone.Reset(done);
    record.listenerRunning.store(1);
    platform::ThreadHandle thread = nullptr;
    if (platform::StartThread(RunListener, &record, &thread) != platform::kOk) {
        (void)platform::SetEventObject(record.listenerDone.Get());
        return VX_ERR_COMMUNICATION;
    }
    record.listenerThread.Reset(thread);
    return VX_OK;
}

}  // namespace zv
