#include "wire/response_message.h"

#include <algorithm>

#include "wire/byte_reader.h"
#include "wire/byte_writer.h"

namespace zv::server {

WireError ParseResponse(std::span<const uint8_t> message, ResponseMessage& out) {
    if (message.size() < kResponseMinimumSize) {
        return WireError::kTooShort;
    }
    if (PeekU32(message, 0) != message.size()) {
        return WireError::kLengthMismatch;
    }
    // A short reply reads as if the missing fields were zeros.
    std::vector<uint8_t> padded(message.begin(), message.end());
    padded.resize(std::max(padded.size(), kResponseHeaderSize), 0);
    ByteReader reader(padded);
    reader.Skip(4);
    ResponseMessage response;
    response.type = reader.U8();
    response.operationCode = reader.U16();
    response.result = reader.U32();
    response.responseCode = reader.U16();
    response.sessionId = reader.U32();
    response.transactionId = reader.U32();
    for (uint32_t& parameter : response.parameters) {
        parameter = reader.U32();
    }
    if (message.size() > kResponseHeaderSize) {
        const auto data = reader.Bytes(message.size() - kResponseHeaderSize);
        response.data.assign(data.begin(), data.end());
    }
    out = std::move(response);
    return WireError::kNone;
}

std::vector<uint8_t> BuildResponse(const ResponseMessage& response) {
    ByteWriter writer(kResponseHeaderSize + response.data.size());
    writer.U32(static_cast<uint32_t>(kResponseHeaderSize + response.data.size()));
    writer.U8(response.type);
    writer.U16(response.operationCode);
    writer.U32(response.result);
    writer.U16(response.responseCode);
    writer.U32(response.sessionId);
    writer.U32(response.transactionId);
    for (const uint32_t parameter : response.parameters) {
        writer.U32(parameter);
    }
    writer.Bytes(response.data);
    return writer.Take();
}

}  // namespace zv::server
