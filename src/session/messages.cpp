/*
 * Turns the packed messages of the command and event lines into views and back. The writers fill a
 * caller's buffer field by field, so the order of their calls is the wire layout. The parsers of
 * whole messages read the fixed fields first, check the bounds once afterwards, and then fill a
 * view whose pointers lead into the received buffer, which must stay in place while the view is
 * used. A response passes through ParseResponseMessage first; the open answer and the source list
 * are then read from its view.
 */
#include "session/messages.h"

#include <cstddef>
#include <cstring>

#include "streams/result.h"
#include "transport/wire.h"

namespace zv {
namespace {

// The OpenSession answer's line ids.
constexpr uint32_t kOpenAnswerCommandOffset = 5;
constexpr uint32_t kOpenAnswerEventOffset = 9;

// Fields of a step message.
constexpr size_t kStepCountOffset = 5;
// 9 header bytes, then 10 bytes into the request.
constexpr size_t kStepKindOffset = 19;  // Parameter1 of the embedded OperationRequest

constexpr uint16_t kOperationGetDevicePropValue = 0x1015;

}  // namespace

bool RequestMessageSize(uint32_t dataLength, uint32_t& size) {
    // Subtracting on the constant side keeps the test itself from wrapping: the largest dataLength
    // let through is 4294967248, which gives a size of 4294967295.
    if (dataLength > UINT32_MAX - kRequestMessageSize) {
        return false;
    }
    size = kRequestMessageSize + dataLength;
    return true;
}

void WriteRequestHeader(uint8_t* message, const OperationRequest& header, uint32_t dataLength,
                        uint32_t announcedResponseSize) {
    WireWriter writer(message, kRequestMessageSize);
    // The length counts the data too, although only the first 47 bytes are written here.
    // dataLength must be one that RequestMessageSize accepts, or this sum wraps.
    writer.U32(kRequestMessageSize + dataLength);
    writer.U8(kMessageTypeRequest);
    writer.U32(announcedResponseSize);
    writer.Bytes(&header, sizeof header);
}

void WriteRequestMessage(uint8_t* message, const OperationRequest& header, const void* data,
                         uint32_t dataLength, uint32_t announcedResponseSize) {
    WriteRequestHeader(message, header, dataLength, announcedResponseSize);
    // WriteBareRequest passes null data with length 0, and memcpy must not be given a null pointer
    // even for zero bytes.
    if (dataLength != 0) {
        std::memcpy(message + kRequestMessageSize, data, dataLength);
    }
}

void WriteRequestMessage(uint8_t* message, const void* requestRecord, uint32_t dataLength,
                         uint32_t announcedResponseSize) {
    OperationRequest header;
    // Copied out as bytes, so the caller's record needs no particular alignment.
    std::memcpy(&header, requestRecord, sizeof header);
    WriteRequestMessage(message, header,
                        static_cast<const uint8_t*>(requestRecord) + sizeof(OperationRequest),
                        dataLength, announcedResponseSize);
}

void WriteBareRequest(uint8_t (&message)[kRequestMessageSize], uint16_t code) {
    OperationRequest request{};
    request.OperationCode = code;
    WriteRequestMessage(message, request, nullptr, 0, 0);
}

uint32_t ResponseView::Parameter(uint32_t index) const {
    WireReader reader(record, recordLength);
    // The parameters start at byte 10 of the record, 4 bytes each: index 3 lies at 18. The range
    // of index is tested in the return, together with whether the read stayed inside the record.
    reader.Seek(10 + 4 * size_t{index - 1});
    const uint32_t value = reader.U32();
    return index >= 1 && index <= 5 && reader.ok() ? value : 0;
}

Result ParseResponseMessage(const uint8_t* message, uint32_t received, ResponseView& view) {
    WireReader reader(message, received);
    const uint32_t totalLength = reader.U32();
    reader.Seek(kResponseResultOffset);
    const uint32_t result = reader.U32();
    // Bytes beyond the announced length are tolerated and left out of the view: 45 received with
    // length 41 give a recordLength of 30, while length 45 with 41 received is refused.
    if (!reader.ok() || totalLength < kResponseHeaderSize || totalLength > received) {
        return VX_ERR_COMMUNICATION;
    }
    view.totalLength = totalLength;
    view.result = Result(result);  // the server's result passes on as the operation's
    view.record = message + kResponseHeaderSize;
    view.recordLength = totalLength - kResponseHeaderSize;
    return VX_OK;
}

OpenSessionRequest::OpenSessionRequest(const char* sessionName) {
    record_.request.OperationCode = kOperationOpenSession;
    record_.request.NumParameters = 1;
    size_t length = 0;
    // Stops at 255 characters at the latest, so the last byte of the zeroed field remains as the
    // terminator.
    while (length < sizeof record_.sessionName - 1 && sessionName[length] != '\0') {
        ++length;
    }
    std::memcpy(record_.sessionName, sessionName, length);
    Build();
}

void OpenSessionRequest::MarkRegistration() {
    record_.request.Parameter5 = 1;
    Build();
}

void OpenSessionRequest::AskProperty(uint32_t property) {
    record_.request.OperationCode = kOperationGetDevicePropValue;
    record_.request.Parameter1 = property;
    Build();
}

// Must follow every change to record_, because bytes() hands out this built copy and not the
// record. The name is taken as the data from right behind the request, which the packed layout
// guarantees.
void OpenSessionRequest::Build() {
    WriteRequestMessage(bytes_, &record_, kNameSize, 0);
}

bool ParseOpenAnswer(const ResponseView& response, LinePair& lines) {
    if (response.dataLength() < kOpenAnswerSize) {
        return false;
    }
    WireReader reader(response.data(), kOpenAnswerSize);
    reader.Seek(kOpenAnswerCommandOffset);
    lines.command = reader.U32();
    reader.Seek(kOpenAnswerEventOffset);
    lines.event = reader.U32();
    return reader.ok();
}

bool ParseSourceList(const ResponseView& response, const uint8_t*& records, uint32_t& count) {
    // Parameter1 ends at 10 + 4 = 14. Without this test a missing count would read as 0 and pass
    // for an empty list.
    if (response.recordLength < 14) {
        return false;
    }
    count = response.Parameter(1);
    // Dividing avoids a product of count and record size that could overflow: 700 data bytes hold
    // 2 whole records, so a count of 3 is refused. count has been written by then, records has
    // not.
    if (count > response.dataLength() / sizeof(SourceRecord)) {
        return false;
    }
    records = response.data();
    return true;
}

bool ParseEventMessage(const uint8_t* message, uint32_t received, EventView& view) {
    WireReader reader(message, received);
    const uint32_t totalLength = reader.U32();
    const uint8_t type = reader.U8();
    const uint32_t code = reader.U32();
    // The view is untouched on failure. An event of exactly 9 bytes passes with a dataLength of 0.
    if (!reader.ok() || totalLength < kEventHeaderSize || totalLength > received) {
        return false;
    }
    view.type = type;
    view.code = code;
    view.data = message + kEventHeaderSize;
    view.dataLength = totalLength - kEventHeaderSize;
    return true;
}

bool IsEndOfEvents(const EventView& event) {
    // Bits 16 and up of the code are ignored, so 0x51003 with type 0 matches as well.
    return event.type == kMessageTypeRequest && (event.code & 0xFFFFu) == kOperationCloseSession;
}

void WriteEventReply(uint8_t (&reply)[kEventReplySize], uint32_t eventCode,
                     uint32_t callbackResult) {
    WireWriter writer(reply, sizeof reply);
    writer.U32(kEventReplySize);
    writer.U8(kMessageTypeEventReply);
    writer.U32(eventCode);
    writer.U32(callbackResult);
}

bool ParseStepMessage(const uint8_t* message, uint32_t received, StepView& view) {
    WireReader reader(message, received);
    const uint32_t totalLength = reader.U32();
    reader.Seek(kStepCountOffset);
    const uint32_t count = reader.U32();
    reader.Seek(kStepKindOffset);
    const uint32_t kind = reader.U32();
    // Read as four bytes with the upper half dropped, which leaves the reader at Parameter3 for
    // the next field.
    const uint32_t value16 = reader.U32() & 0xFFFFu;
    const uint32_t value32 = reader.U32();
    // Stricter than the response and event parsers: trailing bytes make the message fail too.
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

void WriteStepReply(uint8_t* reply, uint16_t code, Result status, uint32_t kind, uint32_t position,
                    uint32_t dataLength) {
    WireWriter writer(reply, kStepReplySize);
    // The length includes the data already lying behind the head. The fields below add up to 4 + 1
    // + 2 + 4 + 10 + 4 + 4 + 12 = 41 bytes, so that data is not overwritten.
    writer.U32(kStepReplySize + dataLength);
    writer.U8(0);
    writer.U16(code);
    writer.U32(status.value());
    writer.Zeros(10);  // ResponseCode, SessionID, TransactionID
    writer.U32(kind);
    writer.U32(position);
    writer.Zeros(12);  // Parameter3 to Parameter5
}

}  // namespace zv
