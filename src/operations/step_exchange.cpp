/*
 * Runs operations in which the server leads: one request goes out, then the server's messages are
 * answered one by one until the final response comes. Both entry points check their arguments,
 * take the session, frame the request and hand a step loop to RunExchange, which opens the
 * caller's stream after the send and closes it after the loop. The two loops share ReceiveNext and
 * differ in the step kinds they accept. Messages and read replies use buffers of the session
 * record, so the session must stay held throughout. A step that fails locally is still answered
 * before the loop returns its error.
 */
#include "operations/step_exchange.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "operations/shapes.h"
#include "operations/vendor_families.h"
#include "session/exchange.h"
#include "session/first_failure.h"
#include "session/messages.h"
#include "session/session.h"
#include "streams/memory_stream.h"
#include "streams/result.h"
#include "streams/stream_calls.h"
#include "transport/channel.h"
#include "transport/wire.h"
#include "zivodizu/records.h"

namespace zv {
namespace {

// The next message from the server: the final response or a step.
struct NextMessage {
    // Selects the valid member: finalResult when true, step when false.
    bool final = false;
    Result finalResult;
    StepView step;
};

// Receives the next message whole into the session's response stream. 0, or 2 when no message
// arrived or it is malformed.
[[nodiscard]] Result ReceiveNext(SessionRecord& record, NextMessage& next) {
    MessageBytes message;
    // The timeout applies to each message anew, so an exchange with many steps may last far longer
    // than one timeout.
    if (Exchange(*record.channel)
            .ReceiveAnyWhole(record.responseStream.table(), message, kDefaultTimeout) != VX_OK) {
        return VX_ERR_COMMUNICATION;
    }
    // Length alone separates the two forms, so a step message must be longer than
    // kFinalResponseMaxSize; a shorter one would be parsed as a final response.
    if (message.length <= kFinalResponseMaxSize) {
        ResponseView view;
        if (ParseResponseMessage(message.bytes, message.length, view) != VX_OK) {
            return VX_ERR_COMMUNICATION;
        }
        // VX_OK from here means only that the message was understood. The server's own verdict,
        // success or error, travels in finalResult.
        next.final = true;
        next.finalResult = view.result;
        return VX_OK;
    }
    return ParseStepMessage(message.bytes, message.length, next.step) ? VX_OK
                                                                      : VX_ERR_COMMUNICATION;
}

[[nodiscard]] Result Send(SessionRecord& record, const uint8_t* message) {
    return Exchange(*record.channel).Send(message);
}

// Progress for the caller; without a progress entry nothing is called and there is no error.
[[nodiscard]] Result ReportProgress(const StreamTable& stream, uint32_t percentage) {
    return stream.progress == nullptr ? VX_OK : StreamProgress(stream, percentage);
}

// Takes the session and its operation lock for the whole exchange; the exchange talks to the
// session's channel itself.
[[nodiscard]] Result BeginExchange(LockedSession& held, SessionHandle session) {
    const auto acquired = held.Acquire(session);
    if (acquired != VX_OK) {
        return acquired;
    }
    // This failure comes with the session already acquired, so the callers pass the result through
    // Release instead of returning it directly.
    return held.record().channel == nullptr ? VX_ERR_COMMUNICATION : VX_OK;
}

// Answers data and progress steps until the final response, whose result becomes the return value
// and gets no reply.
[[nodiscard]] Result PushSteps(SessionRecord& record, const StreamTable& stream) {
    for (;;) {
        NextMessage next;
        if (ReceiveNext(record, next) != VX_OK) {
            return VX_ERR_COMMUNICATION;
        }
        if (next.final) {
            return next.finalResult;
        }
        auto status = VX_OK;
        switch (next.step.kind) {
            case STEP_DATA:
                status = StreamWriteBlock(stream, next.step.data, next.step.dataLength);
                break;
            case STEP_PROGRESS:
                status = ReportProgress(stream, next.step.value16);
                break;
            // An unknown kind ends the loop at once, without a reply.
            default:
                return VX_ERR_COMMUNICATION;
        }
        uint8_t reply[kStepReplySize];
        WriteStepReply(reply, 0, status, next.step.kind, 0, 0);
        const auto sent = Send(record, reply);
        // The reply has already gone out with the failing status, so the server learns of it. The
        // local error is tested first because it is the cause; a send error counts only when the
        // step itself succeeded.
        if (status != VX_OK) {
            return status;
        }
        if (sent != VX_OK) {
            return sent;
        }
    }
}

// Answers a read step: reads up to count bytes of the stream into a data reply built in the
// session's response buffer, which answer then names. 3 when the reply would not fit a message
// or the buffer cannot be had; the stream's error when the read fails.
[[nodiscard]] Result ReadForServer(SessionRecord& record, const StreamTable& stream, uint32_t count,
                                   const uint8_t*& answer) {
    // The first test keeps the uint32_t sum from wrapping: a count of UINT32_MAX would give
    // kStepReplySize - 1, a buffer far too small for the read. It must stay ahead of the capacity
    // call, which computes that sum.
    if (count > UINT32_MAX - kStepReplySize ||
        !EnsureResponseCapacity(record, kStepReplySize + count)) {
        return VX_ERR_NO_MEMORY;
    }
    uint8_t* reply = record.responseBuffer.data();
    // Clears the data area as well as the header, so that after a short read no bytes of earlier
    // content remain behind the delivered ones.
    std::memset(reply, 0, size_t{kStepReplySize} + count);
    uint32_t delivered = count;
    const auto status = StreamRead(stream, reply + kStepReplySize, delivered);
    if (status != VX_OK) {
        return status;
    }
    // Guards against a stream that reports more than it was asked for: with a count of 512 and a
    // report of 600, the reply says 512. Otherwise it would claim bytes beyond the buffer's
    // requested part.
    delivered = std::min(delivered, count);
    WriteStepReply(reply, kReadReplyCode, VX_OK, STEP_READ, 0, delivered);
    // Set only on success, so after an error the caller's pointer still names its own small reply.
    answer = reply;
    return VX_OK;
}

[[nodiscard]] Result PullSteps(SessionRecord& record, uint16_t code, const StreamTable& stream) {
    for (;;) {
        NextMessage next;
        if (ReceiveNext(record, next) != VX_OK) {
            return VX_ERR_COMMUNICATION;
        }
        if (next.final) {
            return next.finalResult;
        }
        uint8_t reply[kStepReplySize];
        // Starts at the small local reply. Only a successful read points it at the session's
        // buffer, and the comparison below uses that to see whether the reply is already written.
        const uint8_t* answer = reply;
        auto status = VX_OK;
        uint32_t position = 0;
        switch (next.step.kind) {
            case STEP_READ:
                status = ReadForServer(record, stream, next.step.count, answer);
                break;
            case STEP_SEEK:
                status = StreamSeek(stream, next.step.value16, next.step.value32);
                break;
            case STEP_TELL:
                status = StreamTell(stream, position);
                break;
            case STEP_PROGRESS:
                status = ReportProgress(stream, next.step.value16);
                break;
            default:
                return VX_ERR_COMMUNICATION;
        }
        // A failed step is answered with the small reply and position 0, so nothing that a failing
        // stream call may have left in position reaches the server.
        if (status != VX_OK) {
            answer = reply;
            position = 0;
        }
        if (answer == reply) {
            // Seek, tell and progress replies, and those for failures, are built here. A tell at
            // offset 4096 sends VX_OK with position 4096; a read that worked skips this, or its
            // data reply would be lost.
            WriteStepReply(reply, code, status, next.step.kind, position, 0);
        }
        const auto sent = Send(record, answer);
        if (status != VX_OK) {
            return status;
        }
        if (sent != VX_OK) {
            return sent;
        }
    }
}

// Sends the request, then runs the steps between the stream's open (in mode) and close.
template <typename Steps>
[[nodiscard]] Result RunExchange(SessionRecord& record, const uint8_t* message,
                                 const StreamTable& stream, uint32_t mode, Steps&& steps) {
    // The send comes before the open, so when it fails the caller's stream has not been touched.
    const auto sent = Send(record, message);
    if (sent != VX_OK) {
        return sent;
    }
    const auto opened = StreamOpen(stream, mode);
    if (opened != VX_OK) {
        return opened;
    }
    // The loop runs inside this initialisation, so the close below always follows it, however the
    // steps ended. Both outcomes go into one result.
    FirstFailure result(steps());
    result.Add(StreamClose(stream));
    return result.value();
}

}  // namespace

Result PushExchange(SessionTable& table, SessionHandle session, uint32_t a, uint32_t b,
                    StreamTable* stream) {
    // Must precede the request, which reads stream->progressKind.
    if (!HasStreamEntries(stream, kStreamOpenWriteClose)) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    LockedSession held(table);
    const auto begun = BeginExchange(held, session);
    if (begun != VX_OK) {
        return held.Release(begun);
    }
    SessionRecord& record = held.record();
    const OperationRequest request =
        MakeOperationRequest(0x9D06, DATA_IN, {stream->progressKind, a, b});
    uint8_t message[kRequestMessageSize] = {};
    WriteRequestMessage(message, request, nullptr, 0, 0);
    return held.Release(RunExchange(record, message, *stream, kStreamModeWrite,
                                    [&] { return PushSteps(record, *stream); }));
}

Result PullExchange(SessionTable& table, SessionHandle session, uint16_t code, const char* text,
                    std::initializer_list<uint32_t> parameters, StreamTable* stream) {
    if (text == nullptr ||
        !HasStreamEntries(stream, kStreamOpenWriteClose | kStreamOpenReadClose)) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    // Measured before the session is taken, so a text whose length cannot be had does not occupy
    // the session.
    const std::optional<uint32_t> textLength = TextLength(text, kUnboundedText);
    if (!textLength) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    LockedSession held(table);
    const auto begun = BeginExchange(held, session);
    if (begun != VX_OK) {
        return held.Release(begun);
    }
    SessionRecord& record = held.record();

    // Parameter1 is the progress kind, the method's own parameters follow.
    uint32_t values[3] = {stream->progressKind, 0, 0};
    uint32_t count = 1;
    // Slot 0 is taken, so at most two parameters fit. {7} gives the kind, 7 and 0 with a count of
    // 2; {7, 8, 9} gives the kind, 7 and 8 with a count of 3, and the 9 is dropped.
    for (const uint32_t parameter : parameters) {
        if (count < 3) {
            values[count++] = parameter;
        }
    }
    // All three slots are passed whether used or not, so the parameter count is overwritten
    // afterwards with the number really filled.
    OperationRequest request = MakeOperationRequest(code, 0, {values[0], values[1], values[2]});
    request.NumParameters = count;

    // The request with the text behind it, framed in the session's request buffer.
    const uint32_t dataLength = *textLength + 1;
    uint32_t size = 0;
    // The size has to be computed first, as the capacity call depends on it. The text "abc"
    // contributes 4 bytes, its NUL included. Failure here comes before anything is sent.
    if (!RequestMessageSize(dataLength, size) || !EnsureRequestCapacity(record, size)) {
        return held.Release(VX_ERR_NO_MEMORY);
    }
    WriteRequestMessage(record.requestBuffer.data(), request, text, dataLength, 0);
    return held.Release(RunExchange(record, record.requestBuffer.data(), *stream, kStreamModeRead,
                                    [&] { return PullSteps(record, code, *stream); }));
}

}  // namespace zv
