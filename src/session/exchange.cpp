/*
 * Carries messages over one line of a channel and keeps what the last answer was. Transact and
 * TransactInPlace run Send, ReceiveResponse, ReceiveOnLine and Parsed in turn; TransactWhole
 * reaches the same Parsed through ReceiveWhole and ReceiveAnyWhole. Sends and receives first ask
 * CommandLineOutOfStep, then pass the channel's result through SendStepped or ReceiveStepped,
 * which can shut the command line for later calls. The members describing the answer are
 * overwritten by the next receive, so callers must read them before it.
 */
#include "session/exchange.h"

#include "platform/log_output.h"
#include "session/first_failure.h"
#include "streams/memory_stream.h"
#include "streams/result.h"
#include "transport/library_log.h"
#include "transport/wire.h"

namespace zv {
namespace {

// A receive that reports 130 delivered a whole message.
Result Received(Result result) {
    return result == VX_CLOSED_AFTER_DATA ? VX_OK : result;
}

// The offsets of the transaction id in a request message and in an OperationResponse.
constexpr uint32_t kRequestTransactionOffset = kRequestHeaderSize + 6;
constexpr uint32_t kResponseTransactionOffset = 6;

// When the log is on, the time an exchange starts; else 0, and the clock is not read.
uint64_t StartTime(const LibraryLog& log) {
    return log.On() ? platform::MonotonicMicroseconds() : 0;
}

// The exchange's line: the request's operation code, the transaction (the server's answer names
// it; else the request's), the result, the bytes each way and the time taken.
void LogExchange(const LibraryLog& log, const uint8_t* request, const ResponseView* response,
                 uint32_t received, Result result, uint64_t start) {
    const uint64_t elapsed = platform::MonotonicMicroseconds() - start;
    WireReader reader(request, kRequestMessageSize);
    // A message starts with its own length, which is therefore the number of bytes sent.
    const uint32_t sent = reader.U32();
    reader.Seek(kRequestHeaderSize);
    const uint16_t code = reader.U16();
    reader.Seek(kRequestTransactionOffset);
    uint32_t transaction = reader.U32();
    // The id takes bytes 6 to 9, so a record needs 10 bytes; with 9 the request's id stays in the
    // line.
    if (response != nullptr && response->recordLength >= kResponseTransactionOffset + 4) {
        WireReader answer(response->record, response->recordLength);
        answer.Seek(kResponseTransactionOffset);
        transaction = answer.U32();
    }
    std::string text = "exchange ";
    text += LogHex(code, 4);
    text += " transaction ";
    text += std::to_string(transaction);
    text += " result ";
    text += std::to_string(result.value());
    text += " sent ";
    text += std::to_string(sent);
    text += " received ";
    text += std::to_string(received);
    text += " in ";
    text += std::to_string(elapsed / 1000);
    text += '.';
    // Adding 1000 keeps the leading zeros: 12045 microseconds give 12, then 45 + 1000 = 1045,
    // whose first digit is dropped, so the line says 12.045 ms.
    const std::string fraction = std::to_string(elapsed % 1000 + 1000);
    text += fraction.substr(1);
    text += " ms";
    log.Write(text);
}

// An event's line: its code and its size.
void LogEvent(const LibraryLog& log, const uint8_t* message, uint32_t length) {
    WireReader reader(message, length);
    reader.Seek(kEventHeaderSize - 4);
    std::string text = "event ";
    // The code is the last four bytes of the event header; a message shorter than that header is
    // logged with code 0.
    const uint32_t code = length >= kEventHeaderSize ? reader.U32() : 0;
    text += LogHex(code, code > 0xFFFF ? 8 : 4);
    text += " received ";
    text += std::to_string(length);
    log.Write(text);
}

}  // namespace

bool Exchange::CommandLineOutOfStep() const {
    // An event line is never held back, even when the same channel's command line is out of step.
    return line_ == ExchangeLine::kCommand && !channel_.commandLineInStep();
}

Result Exchange::SendStepped(Result result) {
    if (line_ == ExchangeLine::kCommand && result != VX_OK) {
        channel_.MarkCommandLineOutOfStep();
    }
    return result;
}

Result Exchange::ReceiveStepped(Result result) {
    // Received makes 130 count as a success here, yet the result itself is returned unchanged, so
    // a caller of ReceiveAny can still see the 130.
    if (line_ == ExchangeLine::kCommand && Received(result) != VX_OK &&
        result != VX_ERR_COMMUNICATION) {
        channel_.MarkCommandLineOutOfStep();
    }
    return result;
}

Result Exchange::Send(const uint8_t* message) {
    if (CommandLineOutOfStep()) {
        return VX_ERR_COMMUNICATION;
    }
    // The message must hold at least its four length bytes. The length goes into a local because
    // the channel takes a pointer to it.
    uint32_t size = WireReader(message, sizeof(uint32_t)).U32();
    return SendStepped(line_ == ExchangeLine::kCommand
                           ? channel_.SendCommandLine(message, &size, kDefaultTimeout)
                           : channel_.SendEventLine(message, &size, kDefaultTimeout));
}

Result Exchange::ReceiveAny(uint8_t* buffer, uint32_t capacity, uint32_t timeout,
                            uint32_t& received) {
    const auto result = ReceiveOnLine(buffer, capacity, timeout, received);
    // The count is nonzero only after a result of 0 or 130, so a failed receive leaves no event
    // line in the log.
    if (line_ == ExchangeLine::kEvent && received != 0) {
        const LibraryLog& log = LibraryLog::Get();
        if (log.On()) {
            LogEvent(log, buffer, received);
        }
    }
    return result;
}

Result Exchange::ReceiveOnLine(uint8_t* buffer, uint32_t capacity, uint32_t timeout,
                               uint32_t& received, bool inPlace) {
    // Reset before the step check, so that a refused receive does not leave the previous message's
    // count and address behind.
    received_ = 0;
    received = 0;
    message_ = buffer;
    if (CommandLineOutOfStep()) {
        return VX_ERR_COMMUNICATION;
    }
    // Goes in as the room in buffer and comes back as the message's length.
    uint32_t length = capacity;
    Result result = VX_OK;
    if (line_ == ExchangeLine::kEvent) {
        result = channel_.ReceiveEventLine(buffer, &length, timeout);
    } else if (inPlace) {
        // The channel may point message_ at its own storage instead of buffer. The event line has
        // no such form and ignores inPlace.
        result = channel_.ReceiveCommandLineInPlace(buffer, &length, &message_, timeout);
    } else {
        result = channel_.ReceiveCommandLine(buffer, &length, timeout);
    }
    result = ReceiveStepped(result);
    // After a failure length may still hold the capacity, so it is not taken as a count.
    received_ = Received(result) == VX_OK ? length : 0;
    received = received_;
    return result;
}

Result Exchange::ReceiveAnyWhole(StreamTable& stream, MessageBytes& message, uint32_t timeout) {
    if (CommandLineOutOfStep()) {
        return VX_ERR_COMMUNICATION;
    }
    const auto result = Received(ReceiveStepped(
        line_ == ExchangeLine::kCommand ? channel_.ReceiveCommandLineToStream(&stream, timeout)
                                        : channel_.ReceiveEventLineToStream(&stream, timeout)));
    if (result != VX_OK) {
        return result;
    }
    uint32_t length = 0;
    const uint8_t* bytes = nullptr;
    // The stream has taken a whole message by now, so one that is too short (10 bytes, say) fails
    // without marking the line out of step.
    if (QueryMemoryStream(&stream, &length, &bytes) != VX_OK || bytes == nullptr ||
        length < kResponseHeaderSize) {
        return VX_ERR_COMMUNICATION;
    }
    // Points into the stream's memory; nothing is copied.
    message = MessageBytes{bytes, length};
    return VX_OK;
}

Result Exchange::Parsed(const uint8_t* message, uint32_t length) {
    const auto parsed = ParseResponseMessage(message, length, response_);
    // Set by the message's form alone: a well-formed response carrying a server error still counts
    // as answered.
    answered_ = parsed == VX_OK;
    return parsed;
}

Result Exchange::ReceiveResponse(uint8_t* buffer, uint32_t capacity, uint32_t timeout,
                                 bool inPlace) {
    // Cleared first, so that each early return below reports no answer.
    answered_ = false;
    uint32_t received = 0;
    const auto result = Received(ReceiveOnLine(buffer, capacity, timeout, received, inPlace));
    if (result != VX_OK) {
        return result;
    }
    // Parses at message_, not buffer, since an in-place receive may have left the response
    // elsewhere.
    return Parsed(message_, received);
}

Result Exchange::Receive(uint8_t* buffer, uint32_t capacity, uint32_t timeout) {
    return ReceiveResponse(buffer, capacity, timeout, false);
}

Result Exchange::ReceiveInPlace(uint8_t* buffer, uint32_t capacity, uint32_t timeout) {
    return ReceiveResponse(buffer, capacity, timeout, true);
}

Result Exchange::ReceiveWhole(StreamTable& stream, uint32_t timeout) {
    answered_ = false;
    MessageBytes message;
    const auto result = ReceiveAnyWhole(stream, message, timeout);
    if (result != VX_OK) {
        return result;
    }
    return Parsed(message.bytes, message.length);
}

Result Exchange::TransactResponse(const uint8_t* request, uint8_t* buffer, uint32_t capacity,
                                  uint32_t timeout, bool inPlace) {
    const LibraryLog& log = LibraryLog::Get();
    const uint64_t start = StartTime(log);
    // ReceiveResponse clears this too, but it does not run when the send fails, and an earlier
    // answer would then pass for this one.
    answered_ = false;
    FirstFailure result(Send(request));
    // A request that failed to go out gets no receive, which would otherwise wait for an answer
    // that may never come.
    if (!result.failed()) {
        result.Add(ReceiveResponse(buffer, capacity, timeout, inPlace));
    }
    // Without a parsed response, response_ may still hold an earlier exchange's result. If send
    // and receive both give 0 and the server's result is 5, the caller gets 5 with answered()
    // true.
    if (!result.failed()) {
        result.Add(response_.result);
    }
    if (log.Wants(result.value())) {
        LogExchange(log, request, answered_ ? &response_ : nullptr, received_, result.value(),
                    start);
    }
    return result.value();
}

Result Exchange::Transact(const uint8_t* request, uint8_t* buffer, uint32_t capacity,
                          uint32_t timeout) {
    return TransactResponse(request, buffer, capacity, timeout, false);
}

Result Exchange::TransactInPlace(const uint8_t* request, uint8_t* buffer, uint32_t capacity,
                                 uint32_t timeout) {
    return TransactResponse(request, buffer, capacity, timeout, true);
}

Result Exchange::TransactWhole(const uint8_t* request, StreamTable& stream, uint32_t timeout) {
    const LibraryLog& log = LibraryLog::Get();
    const uint64_t start = StartTime(log);
    // Needed for a failed send, as in TransactResponse.
    answered_ = false;
    FirstFailure result(Send(request));
    if (!result.failed()) {
        result.Add(ReceiveWhole(stream, timeout));
    }
    if (!result.failed()) {
        result.Add(response_.result);
    }
    // The stream path does not set received_, so the size logged is the parsed response's own
    // total length, or 0 without an answer.
    if (log.Wants(result.value())) {
        LogExchange(log, request, answered_ ? &response_ : nullptr,
                    answered_ ? response_.totalLength : 0, result.value(), start);
    }
    return result.value();
}

}  // namespace zv
