/*
 * Turns a code and a few arguments into one request and passes it to the matching operation shape:
 * RunSimple without data, RunDataOut for sending and RunBlockIn for receiving. Arguments are
 * checked before the shape is called, so a refused call sends nothing. The functions keep no state
 * between calls; the response lives on the stack for one exchange.
 */
#include "operations/vendor_families.h"

#include <algorithm>
#include <cstring>

#include "operations/shapes.h"
#include "session/transaction.h"
#include "streams/result.h"
#include "streams/stream_calls.h"

namespace zv {

Result SimpleVendorOperation(SessionTable& table, SessionHandle session, uint16_t code,
                             std::initializer_list<uint32_t> parameters) {
    OperationResponse response{};
    return RunSimple(table, session, MakeOperationRequest(code, NO_DATA, parameters), response);
}

Result SimpleVendorQuery(SessionTable& table, SessionHandle session, uint16_t code,
                         std::initializer_list<uint32_t> parameters,
                         std::initializer_list<uint32_t*> outs, OutValues when) {
    if (std::find(outs.begin(), outs.end(), nullptr) != outs.end()) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    // Zeroed at the start, so that out-values written after a failed exchange have a defined
    // content.
    OperationResponse response{};
    const auto result =
        RunSimple(table, session, MakeOperationRequest(code, NO_DATA, parameters), response);
    if (result == VX_OK || when == OutValues::kAlways) {
        const uint32_t values[5] = {response.Parameter1, response.Parameter2, response.Parameter3,
                                    response.Parameter4, response.Parameter5};
        const uint32_t* value = values;
        for (uint32_t* out : outs) {
            // A response has five parameters; a sixth out-pointer would be left unwritten instead
            // of reading past the array.
            if (value != std::end(values)) {
                *out = *value++;
            }
        }
    }
    return result;
}

Result BlockOutFamily(SessionTable& table, SessionHandle session, uint16_t code,
                      uint32_t dataLength, const void* data) {
    if (data == nullptr || dataLength == 0) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    return RunDataOut(table, session, MakeOperationRequest(code, DATA_OUT, {dataLength}), data,
                      dataLength);
}

Result BlockInFamily(SessionTable& table, SessionHandle session, uint16_t code, uint32_t bufferSize,
                     void* buffer) {
    if (buffer == nullptr || bufferSize == 0) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    return RunBlockIn(table, session, MakeOperationRequest(code, DATA_IN, {bufferSize}), buffer,
                      bufferSize);
}

std::optional<uint32_t> TextLength(const char* text, uint32_t maxLength) {
    uint32_t length = 0;
    while (text[length] != '\0') {
        // The terminator is tested before the bound, so a text of exactly maxLength passes: with a
        // bound of 3, "abc" gives 3 and "abcd" gives nothing after its fourth character is read.
        if (length == maxLength) {
            return std::nullopt;
        }
        ++length;
    }
    return length;
}

Result SendVendorText(SessionTable& table, SessionHandle session, uint16_t code, const char* text,
                      uint32_t maxLength, uint32_t* out) {
    if (text == nullptr) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    const std::optional<uint32_t> length = TextLength(text, maxLength);
    if (!length) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    // The NUL is part of the data, so "abc" sends 4 bytes and an empty text sends 1.
    OperationResponse response{};
    const auto result = RunDataOut(table, session, MakeOperationRequest(code, DATA_OUT, {}), text,
                                   *length + 1, &response);
    if (out != nullptr) {
        *out = response.Parameter1;
    }
    return result;
}

}  // namespace zv
