/*
 * Converts responses between bytes and ResponseMessage. Parsing tolerates a header that lacks its
 * last fields, and copies the data, so the result does not depend on the received buffer.
 * WriteResponseHeader produces the header alone in storage of the caller's, and BuildResponse uses
 * it to make a whole message.
 */
#include "wire/response_message.h"

#include <algorithm>

#include "wire/byte_reader.h"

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
    // Only short replies grow here. With the full header present, the reads below cannot fail, so
    // Ok() is not asked.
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
    // Measured on the message as received, not on the padded copy, so padding is never taken for
    // data.
    if (message.size() > kResponseHeaderSize) {
        const auto data = reader.Bytes(message.size() - kResponseHeaderSize);
        // The span points into padded, which dies on return, so the bytes must be copied.
        response.data.assign(data.begin(), data.end());
    }
    out = std::move(response);
    return WireError::kNone;
}

// Takes the data's size apart from the response, whose own data is not looked at, so the length
// field can announce bytes that are kept elsewhere.
void WriteResponseHeader(const ResponseMessage& response, size_t dataSize,
                         std::span<uint8_t, kResponseHeaderSize> out) {
    size_t at = 0;
    // Stores the low width bytes of value, lowest first, and moves at along, so the order of the
    // calls fixes each field's offset. The widths add up to 41 bytes.
    const auto put = [&out, &at](uint32_t value, size_t width) {
        for (size_t i = 0; i < width; ++i) {
            out[at++] = static_cast<uint8_t>(value >> (8 * i));
        }
    };
    put(static_cast<uint32_t>(kResponseHeaderSize + dataSize), 4);
    put(response.type, 1);
    put(response.operationCode, 2);
    put(response.result, 4);
    put(response.responseCode, 2);
    put(response.sessionId, 4);
    put(response.transactionId, 4);
    for (const uint32_t parameter : response.parameters) {
        put(parameter, 4);
    }
}

std::vector<uint8_t> BuildResponse(const ResponseMessage& response) {
    std::vector<uint8_t> bytes(kResponseHeaderSize);
    // Room for the data is reserved up front, so the insert below does not reallocate.
    bytes.reserve(kResponseHeaderSize + response.data.size());
    WriteResponseHeader(response, response.data.size(),
                        std::span<uint8_t, kResponseHeaderSize>(bytes.data(), kResponseHeaderSize));
    bytes.insert(bytes.end(), response.data.begin(), response.data.end());
    return bytes;
}

}  // namespace zv::server
