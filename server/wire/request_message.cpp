/*
 * Converts operation requests between bytes and RequestMessage, with a 47-byte header and the data
 * behind it. The data is only viewed when parsing and copied into the message when building. Both
 * functions list the header fields in the same order and must stay in step.
 */
#include "wire/request_message.h"

#include "wire/byte_reader.h"
#include "wire/byte_writer.h"

namespace zv::server {

WireError ParseRequest(std::span<const uint8_t> message, RequestMessage& out) {
    if (message.size() < kRequestHeaderSize) {
        return WireError::kTooShort;
    }
    ByteReader reader(message);
    // An exact match refuses a message that was cut short as well as one with extra bytes.
    if (reader.U32() != message.size()) {
        return WireError::kLengthMismatch;
    }
    RequestMessage request;
    request.type = reader.U8();
    if (request.type != kTypeRequest) {
        return WireError::kWrongType;
    }
    request.announcedSize = reader.U32();
    request.operationCode = reader.U16();
    request.sessionId = reader.U32();
    request.transactionId = reader.U32();
    // All five parameters are on the wire whatever numParameters says, so the header keeps its
    // size.
    for (uint32_t& parameter : request.parameters) {
        parameter = reader.U32();
    }
    request.numParameters = reader.U32();
    request.dataPhase = reader.U32();
    // The header has been consumed, so the rest is data: a 50-byte message leaves 3.
    request.data = reader.Bytes(reader.Remaining());
    out = request;
    return WireError::kNone;
}

std::vector<uint8_t> BuildRequest(const RequestMessage& request) {
    ByteWriter writer(kRequestHeaderSize + request.data.size());
    writer.U32(static_cast<uint32_t>(kRequestHeaderSize + request.data.size()));
    writer.U8(request.type);
    writer.U32(request.announcedSize);
    writer.U16(request.operationCode);
    writer.U32(request.sessionId);
    writer.U32(request.transactionId);
    for (const uint32_t parameter : request.parameters) {
        writer.U32(parameter);
    }
    writer.U32(request.numParameters);
    writer.U32(request.dataPhase);
    writer.Bytes(request.data);
    return writer.Take();
}

}  // namespace zv::server
