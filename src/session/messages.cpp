#include "session/messages.h"

#include <cstddef>

#include "transport/wire.h"
#include "zivodizu/codes.h"
#include "zivodizu/records.h"

namespace zv {

bool RequestMessageSize(uint32_t dataLength, uint32_t& size) {
    if (dataLength > UINT32_MAX - kRequestMessageSize) {
        return false;
    }
    size = kRequestMessageSize + dataLength;
    return true;
}

void WriteRequestMessage(uint8_t* message, const void* requestRecord, uint32_t dataLength,
                         uint32_t announcedResponseSize) {
    const size_t size = size_t{kRequestMessageSize} + dataLength;
    WireWriter writer(message, size);
    writer.U32(static_cast<uint32_t>(size));
    writer.U8(kMessageTypeRequest);
    writer.U32(announcedResponseSize);
    writer.Bytes(requestRecord, sizeof(OperationRequest) + size_t{dataLength});
}

uint32_t ParseResponseMessage(const uint8_t* message, uint32_t received, ResponseView& view) {
    WireReader reader(message, received);
    const uint32_t totalLength = reader.U32();
    reader.Seek(kResponseResultOffset);
    const uint32_t result = reader.U32();
    if (!reader.ok() || totalLength < kResponseHeaderSize || totalLength > received) {
        return VX_ERR_COMMUNICATION;
    }
    view.totalLength = totalLength;
    view.result = result;
    view.record = message + kResponseHeaderSize;
    view.recordLength = totalLength - kResponseHeaderSize;
    return VX_OK;
}

bool ParseEventMessage(const uint8_t* message, uint32_t received, EventView& view) {
    WireReader reader(message, received);
    const uint32_t totalLength = reader.U32();
    const uint8_t type = reader.U8();
    const uint32_t code = reader.U32();
    if (!reader.ok() || totalLength < kEventHeaderSize || totalLength > received) {
        return false;
    }
    view.type = type;
    view.code = code;
    view.data = message + kEventHeaderSize;
    view.dataLength = totalLength - kEventHeaderSize;
    return true;
}

void WriteEventReply(uint8_t (&reply)[kEventReplySize], uint32_t eventCode,
                     uint32_t callbackResult) {
    WireWriter writer(reply, sizeof reply);
    writer.U32(kEventReplySize);
    writer.U8(kMessageTypeEventReply);
    writer.U32(eventCode);
    writer.U32(callbackResult);
}

}  // namespace zv
