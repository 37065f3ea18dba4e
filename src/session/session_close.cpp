#include "session/session_close.h"

#include <cstring>

#include "session/first_failure.h"
#include "session/listener.h"
#include "session/messages.h"
#include "session/transaction.h"
#include "streams/memory_stream.h"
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
    const bool ended = platform::WaitEvent(record.listenerDone, kListenerEndWaitMs) ==
                       platform::WaitResult::kSignaled;
    if (record.listenerThread != nullptr) {
        if (ended) {
            // The listener signals just before its body returns.
            (void)platform::WaitThread(record.listenerThread, platform::kInfinite);
        } else {
            if (record.channel != nullptr) {
                closeResult = record.channel->Close();
                channelClosed = true;
            }
            // The close has woken a listener blocked on the event line: give it the same time
            // to return before its end is forced. A thread ended by force in the middle of the
            // runtime's work (Win32 terminates it) can leave a lock of the process held.
            if (platform::WaitThread(record.listenerThread, kListenerEndWaitMs) !=
                platform::WaitResult::kSignaled) {
                platform::EndThread(record.listenerThread, 1);
            }
        }
        platform::CloseThread(record.listenerThread);
        record.listenerThread = nullptr;
    }
    platform::CloseEvent(record.listenerDone);
    record.listenerDone = nullptr;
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

    if (record.listenerDone != nullptr) {
        EndListener(record, channelClosed, closeResult);
    }
    if (record.channel != nullptr && !channelClosed) {
        closeResult = record.channel->Close();
    }
    result.Add(closeResult);

    delete[] record.requestBuffer;
    record.requestBuffer = nullptr;
    record.requestCapacity = 0;
    delete[] record.responseBuffer;
    record.responseBuffer = nullptr;
    record.responseCapacity = 0;
    DestroyMemoryStream(&record.responseStream);

    delete record.channel;
    record.channel = nullptr;

    delete[] record.head.descriptorBlock;
    record.head.descriptorBlock = nullptr;
    delete record.head.propertyTypeCache;
    record.head.propertyTypeCache = nullptr;
    delete record.head.eventCallback;
    record.head.eventCallback = nullptr;
    return result.value();
}

void FreeSessionRecord(SessionRecord* record) {
    if (record->head.operationLock != nullptr) {
        platform::CloseSemaphore(record->head.operationLock);
    }
    delete record;
}

}  // namespace zv
