#include "operations/step_exchange.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "operations/shapes.h"
#include "operations/vendor_families.h"
#include "session/first_failure.h"
#include "session/messages.h"
#include "session/session.h"
#include "streams/memory_stream.h"
#include "streams/stream_calls.h"
#include "transport/channel.h"
#include "transport/wire.h"
#include "zivodizu/codes.h"
#include "zivodizu/records.h"

namespace zv {
namespace {

// Fields of a step message.
constexpr size_t kStepCountOffset = 5;
constexpr size_t kStepKindOffset = 19;  // Parameter1 of the embedded OperationRequest

// The next message from the server: the final response or a step.
struct NextMessage {
    bool final = false;
    uint32_t finalResult = 0;
    StepView step;
};

// Receives the next message whole into the session's response stream. 0, or 2 when no message
// arrived or it is malformed.
[[nodiscard]] uint32_t ReceiveNext(SessionRecord& record, NextMessage& next) {
    const uint32_t received =
        record.channel->ReceiveCommandLineToStream(&record.responseStream.table(), kDefaultTimeout);
    if (received != VX_OK && received != VX_CLOSED_AFTER_DATA) {
        return VX_ERR_COMMUNICATION;
    }
    uint32_t length = 0;
    const uint8_t* message = nullptr;
    if (QueryMemoryStream(&record.responseStream.table(), &length, &message) != VX_OK ||
        message == nullptr) {
        return VX_ERR_COMMUNICATION;
    }
    if (length <= kFinalResponseMaxSize) {
        ResponseView view;
        if (ParseResponseMessage(message, length, view) != VX_OK) {
            return VX_ERR_COMMUNICATION;
        }
        next.final = true;
        next.finalResult = view.result;
        return VX_OK;
    }
    return ParseStepMessage(message, length, next.step) ? VX_OK : VX_ERR_COMMUNICATION;
}

[[nodiscard]] uint32_t Send(SessionRecord& record, const uint8_t* message, uint32_t size) {
    uint32_t sent = size;
    return record.channel->SendCommandLine(message, &sent, kDefaultTimeout);
}

// Progress for the caller; without a progress entry nothing is called and there is no error.
[[nodiscard]] uint32_t ReportProgress(const StreamTable& stream, uint32_t percentage) {
    return stream.progress == nullptr ? VX_OK : StreamProgress(stream, percentage);
}

// Takes the session and its operation lock for the whole exchange; the exchange talks to the
// session's channel itself.
[[nodiscard]] uint32_t BeginExchange(LockedSession& held, SessionHandle session) {
    const uint32_t acquired = held.Acquire(session);
    if (acquired != VX_OK) {
        return acquired;
    }
    return held.record().channel == nullptr ? VX_ERR_COMMUNICATION : VX_OK;
}

[[nodiscard]] uint32_t PushSteps(SessionRecord& record, const StreamTable& stream) {
    for (;;) {
        NextMessage next;
        if (ReceiveNext(record, next) != VX_OK) {
            return VX_ERR_COMMUNICATION;
        }
        if (next.final) {
            return next.finalResult;
        }
        uint32_t status = VX_OK;
        switch (next.step.kind) {
            case STEP_DATA:
                status = StreamWriteBlock(stream, next.step.data, next.step.dataLength);
                break;
            case STEP_PROGRESS:
                status = ReportProgress(stream, next.step.value16);
                break;
            default:
                return VX_ERR_COMMUNICATION;
        }
        uint8_t reply[kStepReplySize];
        WriteStepReply(reply, 0, status, next.step.kind, 0, 0);
        const uint32_t sent = Send(record, reply, sizeof reply);
        if (status != VX_OK) {
            return status;
        }
        if (sent != VX_OK) {
            return sent;
        }
    }
}

// Answers a read step: reads up to count bytes of the stream into a data reply built in the
// session's response buffer, which answer and answerSize then name. 3 when the reply would not
// fit a message or the buffer cannot be had; the stream's error when the read fails.
[[nodiscard]] uint32_t ReadForServer(SessionRecord& record, const StreamTable& stream,
                                     uint32_t count, const uint8_t*& answer, uint32_t& answerSize) {
    if (count > UINT32_MAX - kStepReplySize ||
        !EnsureResponseCapacity(record, kStepReplySize + count)) {
        return VX_ERR_NO_MEMORY;
    }
    uint8_t* reply = record.responseBuffer.data();
    std::memset(reply, 0, size_t{kStepReplySize} + count);
    uint32_t delivered = count;
    const uint32_t status = StreamRead(stream, reply + kStepReplySize, delivered);
    if (status != VX_OK) {
        return status;
    }
    delivered = std::min(delivered, count);
    WriteStepReply(reply, kReadReplyCode, VX_OK, STEP_READ, 0, delivered);
    answer = reply;
    answerSize = kStepReplySize + delivered;
    return VX_OK;
}

[[nodiscard]] uint32_t PullSteps(SessionRecord& record, uint16_t code, const StreamTable& stream) {
    for (;;) {
        NextMessage next;
        if (ReceiveNext(record, next) != VX_OK) {
            return VX_ERR_COMMUNICATION;
        }
        if (next.final) {
            return next.finalResult;
        }
        uint8_t reply[kStepReplySize];
        const uint8_t* answer = reply;
        uint32_t answerSize = sizeof reply;
        uint32_t status = VX_OK;
        uint32_t position = 0;
        switch (next.step.kind) {
            case STEP_READ:
                status = ReadForServer(record, stream, next.step.count, answer, answerSize);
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
        if (status != VX_OK) {
            answer = reply;
            answerSize = sizeof reply;
            position = 0;
        }
        if (answer == reply) {
            WriteStepReply(reply, code, status, next.step.kind, position, 0);
        }
        const uint32_t sent = Send(record, answer, answerSize);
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
[[nodiscard]] uint32_t RunExchange(SessionRecord& record, const uint8_t* message, uint32_t size,
                                   const StreamTable& stream, uint32_t mode, Steps&& steps) {
    const uint32_t sent = Send(record, message, size);
    if (sent != VX_OK) {
        return sent;
    }
    const uint32_t opened = StreamOpen(stream, mode);
    if (opened != VX_OK) {
        return opened;
    }
    FirstFailure result(steps());
    result.Add(StreamClose(stream));
    return result.value();
}

}  // namespace

bool ParseStepMessage(const uint8_t* message, uint32_t received, StepView& view) {
    WireReader reader(message, received);
    const uint32_t totalLength = reader.U32();
    reader.Seek(kStepCountOffset);
    const uint32_t count = reader.U32();
    reader.Seek(kStepKindOffset);
    const uint32_t kind = reader.U32();
    const uint32_t value16 = reader.U32() & 0xFFFFu;
    const uint32_t value32 = reader.U32();
    if (!reader.ok() || received < kStepMessageMinSize || totalLength != received) {
        return false;
    }
    view.kind = kind;
    view.count = count;
    view.value16 = value16;
    view.value32 = value32;
    view.data = message + kStepMessageMinSize;
    view.dataLength = totalLength - kStepMessageMinSize;
    return true;
}

void WriteStepReply(uint8_t* reply, uint16_t code, uint32_t status, uint32_t kind,
                    uint32_t position, uint32_t dataLength) {
    WireWriter writer(reply, kStepReplySize);
    writer.U32(kStepReplySize + dataLength);
    writer.U8(0);
    writer.U16(code);
    writer.U32(status);
    writer.Zeros(10);  // ResponseCode, SessionID, TransactionID
    writer.U32(kind);
    writer.U32(position);
    writer.Zeros(12);  // Parameter3 to Parameter5
}

uint32_t PushExchange(SessionTable& table, SessionHandle session, uint32_t a, uint32_t b,
                      StreamTable* stream) {
    if (!HasStreamEntries(stream, kStreamOpenWriteClose)) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    LockedSession held(table);
    const uint32_t begun = BeginExchange(held, session);
    if (begun != VX_OK) {
        return held.Release(begun);
    }
    SessionRecord& record = held.record();
    const OperationRequest request =
        MakeOperationRequest(0x9D06, DATA_IN, {stream->progressKind, a, b});
    uint8_t message[kRequestMessageSize] = {};
    WriteRequestMessage(message, &request, 0, 0);
    return held.Release(RunExchange(record, message, sizeof message, *stream, kStreamModeWrite,
                                    [&] { return PushSteps(record, *stream); }));
}

uint32_t PullExchange(SessionTable& table, SessionHandle session, uint16_t code, const char* text,
                      std::initializer_list<uint32_t> parameters, StreamTable* stream) {
    if (text == nullptr ||
        !HasStreamEntries(stream, kStreamOpenWriteClose | kStreamOpenReadClose)) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    const std::optional<uint32_t> textLength = TextLength(text, kUnboundedText);
    if (!textLength) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    LockedSession held(table);
    const uint32_t begun = BeginExchange(held, session);
    if (begun != VX_OK) {
        return held.Release(begun);
    }
    SessionRecord& record = held.record();

    // Parameter1 is the progress kind, the method's own parameters follow.
    uint32_t values[3] = {stream->progressKind, 0, 0};
    uint32_t count = 1;
    for (const uint32_t parameter : parameters) {
        if (count < 3) {
            values[count++] = parameter;
        }
    }
    OperationRequest request = MakeOperationRequest(code, 0, {values[0], values[1], values[2]});
    request.NumParameters = count;

    // The request record with the text behind it, framed in the session's request buffer.
    const uint32_t dataLength = *textLength + 1;
    uint32_t size = 0;
    {
        OperationBuffer requestRecord;
        if (requestRecord.AllocateRequest(dataLength) != VX_OK ||
            !RequestMessageSize(dataLength, size) || !EnsureRequestCapacity(record, size)) {
            return held.Release(VX_ERR_NO_MEMORY);
        }
        std::memcpy(requestRecord.request(), &request, sizeof request);
        std::memcpy(requestRecord.data(), text, dataLength);
        WriteRequestMessage(record.requestBuffer.data(), requestRecord.request(), dataLength, 0);
    }
    return held.Release(RunExchange(record, record.requestBuffer.data(), size, *stream,
                                    kStreamModeRead,
                                    [&] { return PullSteps(record, code, *stream); }));
}

}  // namespace zv
