#include "session/listener.h"

#include <cstring>
#include <new>
#include <utility>

#include "platform/errors.h"
#include "platform/module.h"
#include "platform/owner.h"
#include "platform/thread.h"
#include "session/exchange.h"
#include "session/messages.h"
#include "streams/result.h"

namespace zv {
namespace {

// Bits 16 to 19 of an event code; the value 4 there marks the last event of a session.
constexpr uint32_t kEventClassMask = 0xF0000u;
constexpr uint32_t kEventClassFinal = 0x40000u;

using ThreadShare = std::shared_ptr<ListenerShare>;

// The thread's body; argument is its share, which it owns and lets go of as it returns (the
// close drops it instead for a thread that it ended by force before that).
uint32_t RunListener(void* argument) {
    const std::unique_ptr<ThreadShare> share(static_cast<ThreadShare*>(argument));
    ListenEvents(**share);
    (*share)->threadShareDropped.store(true);
    return 0;
}

}  // namespace

void ListenEvents(ListenerShare& share) {
    Exchange events(*share.channel, ExchangeLine::kEvent);
    uint8_t message[kEventMessageCapacity];
    while (share.running.load() != 0) {
        std::memset(message, 0, sizeof message);
        uint32_t received = 0;
        if (events.ReceiveAny(message, sizeof message, platform::kInfinite, received) != VX_OK ||
            received == 0) {
            break;
        }
        EventView event;
        if (!ParseEventMessage(message, received, event) || IsEndOfEvents(event)) {
            break;
        }
        const EventCallbackRecord& callback = share.callback;
        const uint32_t answer =
            callback.function != nullptr
                ? callback.function(event.code, event.data, event.dataLength, callback.context)
                : 0;
        uint8_t reply[kEventReplySize];
        WriteEventReply(reply, event.code, answer);
        (void)events.Send(reply);
        if ((event.code & kEventClassMask) == kEventClassFinal) {
            break;
        }
    }
    (void)platform::SetEventObject(share.done.Get());
}

Result StartListener(SessionRecord& record) {
    std::unique_ptr<ThreadShare> threadShare;
    try {
        threadShare = platform::NewOwned<ThreadShare>(std::make_shared<ListenerShare>());
    } catch (const std::bad_alloc&) {
        return VX_ERR_NO_MEMORY;
    }
    if (threadShare == nullptr) {
        return VX_ERR_NO_MEMORY;
    }
    ListenerShare& share = **threadShare;
    share.channel = record.channel;
    share.callback = record.eventCallback;
    platform::EventHandle done = nullptr;
    if (platform::CreateEventObject("", platform::EventReset::kAuto, false, &done) !=
        platform::kOk) {
        return VX_ERR_COMMUNICATION;
    }
    share.done.Reset(done);
    record.listener = *threadShare;
    platform::ThreadHandle thread = nullptr;
    ThreadShare* const handedOver = threadShare.get();
    if (platform::StartThread(RunListener, handedOver, &thread) != platform::kOk) {
        (void)platform::SetEventObject(share.done.Get());
        return VX_ERR_COMMUNICATION;
    }
    // The thread owns its share from here on.
    record.listenerThreadShare = threadShare.release();
    record.listenerThread.Reset(thread);
    return VX_OK;
}

void EndListener(SessionRecord& record, bool& closed, Result& closeResult) {
    const std::shared_ptr<ListenerShare> share = std::move(record.listener);
    if (share == nullptr) {
        return;
    }
    share->running.store(0);
    const bool ended = platform::WaitEvent(share->done.Get(), kListenerEndWaitMs) ==
                       platform::WaitResult::kSignaled;
    if (record.listenerThread) {
        const platform::ThreadHandle thread = record.listenerThread.Get();
        if (ended) {
            // The listener signals just before its body returns.
            (void)platform::WaitThread(thread, platform::kInfinite);
        } else {
            if (record.channel != nullptr) {
                closeResult = record.channel->Close();
                closed = true;
            }
            // The close has woken a listener blocked on the event line: give it the same time
            // to return before its end is forced. A thread ended by force in the middle of the
            // runtime's work (Win32 terminates it) can leave a lock of the process held.
            if (platform::WaitThread(thread, kListenerEndWaitMs) !=
                platform::WaitResult::kSignaled) {
                if (platform::EndThread(thread, 1) == platform::ThreadEnd::kEnded) {
                    // Ended by force: its share goes with it, unless it let go of it itself.
                    if (!share->threadShareDropped.exchange(true)) {
                        const std::unique_ptr<ThreadShare> dropped(record.listenerThreadShare);
                    }
                } else {
                    // Still in the caller's callback: it finishes on its own, with its share,
                    // in code that must stay loaded.
                    platform::PinOwnModule();
                }
            }
        }
        record.listenerThread.Reset();
    }
    record.listenerThreadShare = nullptr;
}

}  // namespace zv
