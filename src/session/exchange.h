// The one path between the library and the camera server above the channels.
//
// Every message that the library sends on a channel's command or event line, and every message it
// receives there, passes through an Exchange: the operations' requests and responses, the
// enumeration, the session open's and close's requests, the event line's registration, events and
// their replies, and the server-driven step messages. (The channels' own messages, the handshake
// and the line request, stay inside the channels.) A request message goes out with Send; its
// response comes back with Receive, which checks its form (session/messages.h); Transact does
// both and applies the result rule: the transport's failure first, then a response that is not
// one (2), then the server's nonzero result. The library log (transport/library_log.h) gets its
// exchange and event lines here: one per Transact and TransactWhole, one per event received.
//
// The command line pairs every message with one answer. Once a message on it may not have gone
// out whole, or its answer has not come whole (a time-out, also one in the middle of the answer),
// the server's late answer, or its rest, may still arrive and would be taken for the answer to the
// next request: the exchange then marks the line out of step (CChannel), and every later send and
// receive on it fails at once with 2, as on a closed line, until the channel is opened anew.
#pragma once

#include <cstdint>

#include "session/messages.h"
#include "streams/result.h"
#include "transport/channel.h"
#include "zivodizu/stream_table.h"

namespace zv {

// The line of a channel that an exchange uses.
enum class ExchangeLine {
    kCommand,  // requests and responses, step messages and their replies
    kEvent,    // events and their replies, the open's registration and the close's notice
};

class Exchange {
  public:
    explicit Exchange(CChannel& channel, ExchangeLine line = ExchangeLine::kCommand)
        : channel_(channel), line_(line) {}
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    // Sends one complete message (its length is its first four bytes) with the channel's default
    // time-out: 0, or the transport's failure (2 at once on a command line out of step).
    [[nodiscard]] Result Send(const uint8_t* message);

    // Receives one message of any kind into buffer (capacity bytes): the line's own result (130
    // included; the caller decides what it means) with received set when it is 0 or 130. On the
    // event line the library log has a line for the event.
    [[nodiscard]] Result ReceiveAny(uint8_t* buffer, uint32_t capacity, uint32_t timeout,
                                    uint32_t& received);
    // Receives one message of any kind whole into a memory stream: 0 (130 counts as 0) with
    // message naming it in the stream (valid until the stream's next use), the transport's
    // failure, or 2 when the stream cannot be queried or holds fewer than 11 bytes.
    [[nodiscard]] Result ReceiveAnyWhole(StreamTable& stream, MessageBytes& message,
                                         uint32_t timeout);

    // Receives one response message into buffer (capacity 41 + m bytes) and parses it: 0 with
    // response() describing it, the transport's failure, or 2 when fewer than 11 bytes arrived
    // or its length field is below 11 or claims more than arrived.
    [[nodiscard]] Result Receive(uint8_t* buffer, uint32_t capacity, uint32_t timeout);
    // Receive, with the response left where the command line holds it (a mailslot's message where
    // it arrived; CChannel::ReceiveCommandLineInPlace), or in buffer: message() names it, valid
    // until the line's next send or receive.
    [[nodiscard]] Result ReceiveInPlace(uint8_t* buffer, uint32_t capacity, uint32_t timeout);
    // The same, with the response received whole into a memory stream.
    [[nodiscard]] Result ReceiveWhole(StreamTable& stream, uint32_t timeout);

    // Send, then Receive: the first failure of the two, else the server's result.
    [[nodiscard]] Result Transact(const uint8_t* request, uint8_t* buffer, uint32_t capacity,
                                  uint32_t timeout);
    // Send, then ReceiveInPlace: the same rule.
    [[nodiscard]] Result TransactInPlace(const uint8_t* request, uint8_t* buffer, uint32_t capacity,
                                         uint32_t timeout);
    // Send, then ReceiveWhole: the same rule.
    [[nodiscard]] Result TransactWhole(const uint8_t* request, StreamTable& stream,
                                       uint32_t timeout);

    // The response of the last Receive or Transact that got one; answered() tells whether it did
    // (then a nonzero result of Transact is the server's).
    [[nodiscard]] const ResponseView& response() const { return response_; }
    [[nodiscard]] bool answered() const { return answered_; }
    // The bytes that the last receive into a buffer got, and where they are.
    [[nodiscard]] uint32_t received() const { return received_; }
    [[nodiscard]] const uint8_t* message() const { return message_; }

  private:
    // Whether this exchange's line is a command line out of step.
    [[nodiscard]] bool CommandLineOutOfStep() const;
    // Pass a send's or a receive's result through, marking the command line out of step when the
    // message may not have gone through whole: a failed send (part of it may be out), a failed
    // receive other than 2. The lines give 2 for a message they took whole (one longer than the
    // room given, or one that a stream refused), after which the line is in step, or for a line
    // that no longer carries anything (a socket error, a peer that closed).
    [[nodiscard]] Result SendStepped(Result result);
    [[nodiscard]] Result ReceiveStepped(Result result);
    // ReceiveAny without its log line (a response, not an event); in place as ReceiveInPlace
    // when inPlace says so.
    [[nodiscard]] Result ReceiveOnLine(uint8_t* buffer, uint32_t capacity, uint32_t timeout,
                                       uint32_t& received, bool inPlace = false);
    // Receive or ReceiveInPlace.
    [[nodiscard]] Result ReceiveResponse(uint8_t* buffer, uint32_t capacity, uint32_t timeout,
                                         bool inPlace);
    // Transact or TransactInPlace.
    [[nodiscard]] Result TransactResponse(const uint8_t* request, uint8_t* buffer,
                                          uint32_t capacity, uint32_t timeout, bool inPlace);
    // The server's result once a response has been parsed.
    [[nodiscard]] Result Parsed(const uint8_t* message, uint32_t length);

    CChannel& channel_;
    ExchangeLine line_;
    ResponseView response_;
    bool answered_ = false;
    uint32_t received_ = 0;
    const uint8_t* message_ = nullptr;
};

}  // namespace zv
