// The server's parsers of what a client sends, each input parsed by every one of them: the line
// messages, and the object information record of an upload. A request, and a response of at least
// 41 bytes, that a parser accepts must come out of its builder again byte for byte: the parser
// reads every field the message has.
//
// Input: the message, as it stands.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "backend/records.h"
#include "wire/event_reply_message.h"
#include "wire/handshake_message.h"
#include "wire/line_request_message.h"
#include "wire/request_message.h"
#include "wire/response_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zv::server;
    const std::span<const uint8_t> message(data, size);
    const std::vector<uint8_t> bytes(data, data + size);

    RequestMessage request;
    if (ParseRequest(message, request) == WireError::kNone && BuildRequest(request) != bytes) {
        std::abort();
    }
    ResponseMessage response;
    if (ParseResponse(message, response) == WireError::kNone && size >= 41 &&
        BuildResponse(response) != bytes) {
        std::abort();
    }
    HandshakeMessage handshake;
    if (ParseHandshake(message, handshake) == WireError::kNone &&
        BuildHandshake(handshake).size() != size) {
        std::abort();
    }
    EventReplyMessage reply;
    (void)ParseEventReply(message, reply);
    LineKind kind;
    (void)ParseLineRequest(message, kind);
    ObjectInfo info;
    if (ParseObjectInfo(message, info) && BuildObjectInfo(info).size() != size) {
        std::abort();
    }
    return 0;
}
