#include "session/exchange.h"

#include "session/first_failure.h"
#include "streams/memory_stream.h"
#include "transport/wire.h"
#include "zivodizu/codes.h"

namespace zv {
namespace {

// A receive that reports 130 delivered a whole message.
uint32_t Received(uint32_t result) {
    return result == VX_CLOSED_AFTER_DATA ? VX_OK : result;
}

}  // namespace

bool Exchange::CommandLineOutOfStep() const {
    return line_ == ExchangeLine::kCommand && !channel_.commandLineInStep();
}

uint32_t Exchange::SendStepped(uint32_t result) {
    if (line_ == ExchangeLine::kCommand && result != VX_OK) {
        channel_.MarkCommandLineOutOfStep();
    }
    return result;
}

uint32_t Exchange::ReceiveStepped(uint32_t result) {
    if (line_ == ExchangeLine::kCommand && Received(result) != VX_OK &&
        result != VX_ERR_COMMUNICATION) {
        channel_.MarkCommandLineOutOfStep();
    }
    return result;
}

uint32_t Exchange::Send(const uint8_t* message) {
    if (CommandLineOutOfStep()) {
        return VX_ERR_COMMUNICATION;
    }
    uint32_t size = WireReader(message, sizeof(uint32_t)).U32();
    return SendStepped(line_ == ExchangeLine::kCommand
                           ? channel_.SendCommandLine(message, &size, kDefaultTimeout)
                           : channel_.SendEventLine(message, &size, kDefaultTimeout));
}

uint32_t Exchange::ReceiveAny(uint8_t* buffer, uint32_t capacity, uint32_t timeout,
                              uint32_t& received) {
    received_ = 0;
    received = 0;
    if (CommandLineOutOfStep()) {
        return VX_ERR_COMMUNICATION;
    }
    uint32_t length = capacity;
    const uint32_t result = ReceiveStepped(
        line_ == ExchangeLine::kCommand ? channel_.ReceiveCommandLine(buffer, &length, timeout)
                                        : channel_.ReceiveEventLine(buffer, &length, timeout));
    received_ = Received(result) == VX_OK ? length : 0;
    received = received_;
    return result;
}

uint32_t Exchange::ReceiveAnyWhole(StreamTable& stream, MessageBytes& message, uint32_t timeout) {
    if (CommandLineOutOfStep()) {
        return VX_ERR_COMMUNICATION;
    }
    const uint32_t result = Received(ReceiveStepped(
        line_ == ExchangeLine::kCommand ? channel_.ReceiveCommandLineToStream(&stream, timeout)
                                        : channel_.ReceiveEventLineToStream(&stream, timeout)));
    if (result != VX_OK) {
        return result;
    }
    uint32_t length = 0;
    const uint8_t* bytes = nullptr;
    if (QueryMemoryStream(&stream, &length, &bytes) != VX_OK || bytes == nullptr ||
        length < kResponseHeaderSize) {
        return VX_ERR_COMMUNICATION;
    }
    message = MessageBytes{bytes, length};
    return VX_OK;
}

uint32_t Exchange::Parsed(const uint8_t* message, uint32_t length) {
    const uint32_t parsed = ParseResponseMessage(message, length, response_);
    answered_ = parsed == VX_OK;
    return parsed;
}

uint32_t Exchange::Receive(uint8_t* buffer, uint32_t capacity, uint32_t timeout) {
    answered_ = false;
    uint32_t received = 0;
    const uint32_t result = Received(ReceiveAny(buffer, capacity, timeout, received));
    if (result != VX_OK) {
        return result;
    }
    return Parsed(buffer, received);
}

uint32_t Exchange::ReceiveWhole(StreamTable& stream, uint32_t timeout) {
    answered_ = false;
    MessageBytes message;
    const uint32_t result = ReceiveAnyWhole(stream, message, timeout);
    if (result != VX_OK) {
        return result;
    }
    return Parsed(message.bytes, message.length);
}

uint32_t Exchange::Transact(const uint8_t* request, uint8_t* buffer, uint32_t capacity,
                            uint32_t timeout) {
    answered_ = false;
    FirstFailure result(Send(request));
    if (!result.failed()) {
        result.Add(Receive(buffer, capacity, timeout));
    }
    if (!result.failed()) {
        result.Add(response_.result);
    }
    return result.value();
}

uint32_t Exchange::TransactWhole(const uint8_t* request, StreamTable& stream, uint32_t timeout) {
    answered_ = false;
    FirstFailure result(Send(request));
    if (!result.failed()) {
        result.Add(ReceiveWhole(stream, timeout));
    }
    if (!result.failed()) {
        result.Add(response_.result);
    }
    return result.value();
}

}  // namespace zv
