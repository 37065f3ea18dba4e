/*
 * Ends a session in a fixed order in which no failure stops the later steps: the server is told on
 * both lines, the listener ends, the channel is closed, and the record's resources are dropped.
 * The order of the Add calls decides which failure is returned.
 */
#include "session/session_close.h"

#include <cstring>

#include "session/exchange.h"
#include "session/first_failure.h"
#include "session/listener.h"
#include "session/messages.h"
#include "streams/result.h"
#include "transport/channel.h"
#include "zivodizu/records.h"

namespace zv {

Result RunCloseSteps(SessionRecord& record) {
    FirstFailure result;
    bool channelClosed = false;
    auto closeResult = VX_OK;
    if (record.channel != nullptr) {
        uint8_t message[kRequestMessageSize];
        WriteBareRequest(message, kOperationCloseSession);
        uint8_t response[kResponseMessageSize] = {};
        result.Add(Exchange(*record.channel)
                       .Transact(message, response, sizeof response, kDefaultTimeout));
        // The same message on the event line, which the server answers with the end marker.
        if (Exchange(*record.channel, ExchangeLine::kEvent).Send(message) != VX_OK) {
            result.Add(VX_ERR_COMMUNICATION);
        }
    } else {
        result.Add(VX_ERR_COMMUNICATION);
    }

    // EndListener may already close the channel and reports that through the two locals, so the
    // test below keeps Close from running a second time.
    EndListener(record, channelClosed, closeResult);
    if (record.channel != nullptr && !channelClosed) {
        closeResult = record.channel->Close();
    }
    result.Add(closeResult);

    record.requestBuffer = MessageBuffer();
    record.responseBuffer = MessageBuffer();
    record.responseStream.Destroy();
    // Destroyed only now, after the listener that used it has ended.
    record.channel.reset();
    record.descriptorBlock.reset();
    record.propertyTypeCache.reset();
    record.eventCallback = EventCallbackRecord();
    return result.value();
}

}  // namespace zv
