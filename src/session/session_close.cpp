#include "session/session_close.h"

#include <cstring>

#include "session/first_failure.h"
#include "session/listener.h"
#include "session/messages.h"
#include "session/transaction.h"
#include "transport/channel.h"
#include "zivodizu/codes.h"
#include "zivodizu/records.h"

namespace zv {
namespace {

// Ends the listener: asks it to stop, waits for it, and forces its end when it does not stop in
// time. A listener blocked on the event line is woken by closing the channel, whose result is
// then handed back through channelClosed and closeResult.
void EndListener(SessionRecord& record, bool& channelClosed, uint32_t& closeResult) {
    record.listenerRunning.store(0);
    const bool ended = platform::WaitEvent(record.listenerDone.Get(), kListenerEndWaitMs) ==
                       platform::WaitResult::kSignaled;
    if (record.listenerThread) {
        const platform::ThreadHandle thread = record.listenerThread.Get();
        if (ended) {
            // The listener signals just before its body returns.
            (void)platform::WaitThread(thread, platform::kInfinite);
        } else {
            if (record.channel != nullptr) {
                closeResult = record.channel->Close();
                channelClosed = true;
            }
            // The close has woken a listener blocked on the event line: give it the same time
            // to return before its end is forced. A thread ended by force in the middle of the
            // runtime's work (Win32 terminates it) can leave a lock of the process held.
            if (platform::WaitThread(thread, kListenerEndWaitMs) !=
                platform::WaitResult::kSignaled) {
                platform::EndThread(thread, 1);
            }
        }
        record.listenerThread.Reset();
    }
    record.listenerDone.Reset();
}

}  // namespace

uint32_t RunCloseSteps(SessionRecord& record) {
    FirstFailure result;
    bool channelClosed = false;
    uint32_t closeResult = VX_OK;
    if (record.channel != nullptr) {
        OperationRequest request{};
        request.OperationCode = kOperationCloseSession;
        uint8_t message[kRequestMessageSize];
        WriteRequestMessage(message, &request, 0, 0);
        uint8_t response[kResponseMessageSize] = {};
        uint32_t received = 0;
        const uint32_t transported = TransactOnChannel(*record.channel, message, response, 0,
                                                       nullptr, kDefaultTimeout, &received);
        if (transported != VX_OK) {
            result.Add(transported);
        } else {
            ResponseView view;
            result.Add(ParseResponseMessage(response, received, view));
            result.Add(view.result);
        }
        uint32_t size = sizeof message;
        if (record.channel->SendEventLine(message, &size, kDefaultTimeout) != VX_OK) {
            result.Add(VX_ERR_COMMUNICATION);
        }
    } else {
        result.Add(VX_ERR_COMMUNICATION);
    }

    if (record.listenerDone) {
        EndListener(record, channelClosed, closeResult);
    }
    if (record.channel != nullptr && !channelClosed) {
        closeResult = record.channel->Close();
    }
    result.Add(closeResult);

    record.requestBuffer = MessageBuffer();
    record.responseBuffer = MessageBuffer();
    record.responseStream.Destroy();
    record.channel.reset();
    record.descriptorBlock.reset();
    record.propertyTypeCache.reset();
    record.eventCallback = EventCallbackRecord();
    return result.value();
}

}  // namespace zv
