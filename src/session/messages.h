// The messages of the command and event lines that the library speaks above the channels:
// requests (the operations', the enumeration's, the session open's and close's), responses with
// their parameters and data, the enumeration's source list and the open's line ids in them,
// events and their replies, and the server-driven step messages and their replies.
//
// Each kind is built or parsed here and nowhere else. (The channels' own messages, the version
// handshake and the line request, are the channels': transport/.) Every message begins with its
// own u32 total length and a type byte; all fields are little-endian and packed. A parser takes the
// number of bytes that actually arrived and never reads beyond it, whatever a length or count
// field says.
#pragma once

#include <cstdint>

#include "streams/result.h"
#include "transport/channel.h"
#include "zivodizu/records.h"

namespace zv {

inline constexpr uint8_t kMessageTypeRequest = 0;
inline constexpr uint8_t kMessageTypeEventReply = 1;

// The operation codes of the requests that the session layer builds itself.
inline constexpr uint16_t kOperationEnumSources = 0x9D10;
inline constexpr uint16_t kOperationOpenSession = 0x1002;
inline constexpr uint16_t kOperationCloseSession = 0x1003;

// Request message: u32 total length, u8 type 0, u32 announced response size, then the
// OperationRequest (38 bytes) and its outgoing data.
inline constexpr uint32_t kRequestHeaderSize = 9;
inline constexpr uint32_t kRequestMessageSize = 47;  // without outgoing data

// Response message: u32 total length, 3 bytes the library does not read, u32 result, then the
// OperationResponse (30 bytes) and its incoming data.
inline constexpr uint32_t kResponseHeaderSize = 11;
inline constexpr uint32_t kResponseMessageSize = 41;  // without incoming data
inline constexpr uint32_t kResponseResultOffset = 7;

// Event message: u32 total length, u8 type, u32 event code, then the event data.
inline constexpr uint32_t kEventHeaderSize = 9;
inline constexpr uint32_t kEventMessageCapacity = 10240;
// Event reply: u32 13, u8 type 1, u32 event code, u32 the callback's result.
inline constexpr uint32_t kEventReplySize = 13;

// A received message: its bytes, of which length arrived.
struct MessageBytes {
    const uint8_t* bytes = nullptr;
    uint32_t length = 0;
};

// Size of a request message with dataLength outgoing bytes; false when it does not fit in u32.
[[nodiscard]] bool RequestMessageSize(uint32_t dataLength, uint32_t& size);

// Writes the request message of header (the 38-byte OperationRequest) and dataLength bytes of
// data into message, which must hold RequestMessageSize(dataLength) bytes; every byte is written.
// announcedResponseSize is 30 + m when the caller announces its response capacity, else 0.
void WriteRequestMessage(uint8_t* message, const OperationRequest& header, const void* data,
                         uint32_t dataLength, uint32_t announcedResponseSize);
// The first 47 bytes of that message, for data that is already in place at offset 47 (written
// there by the caller, who fills the data area of the session's request buffer directly).
void WriteRequestHeader(uint8_t* message, const OperationRequest& header, uint32_t dataLength,
                        uint32_t announcedResponseSize);
// The same for a request record of the caller: the OperationRequest followed by its data.
void WriteRequestMessage(uint8_t* message, const void* requestRecord, uint32_t dataLength,
                         uint32_t announcedResponseSize);

// The 47-byte request that the library sends with nothing but an operation code (the
// enumeration's, the close's): type 0, announced size 0, every other field 0.
void WriteBareRequest(uint8_t (&message)[kRequestMessageSize], uint16_t code);

struct ResponseView {
    uint32_t totalLength = 0;
    Result result;                    // VX_OK, or the server's result code
    const uint8_t* record = nullptr;  // the OperationResponse and its data
    uint32_t recordLength = 0;        // totalLength - 11

    // Parameter1 to Parameter5 (index 1 to 5) of the OperationResponse; 0 when the message is too
    // short to hold it.
    [[nodiscard]] uint32_t Parameter(uint32_t index) const;
    // The incoming data after the OperationResponse and its length (0 when the message holds no
    // whole OperationResponse).
    [[nodiscard]] const uint8_t* data() const { return record + sizeof(OperationResponse); }
    [[nodiscard]] uint32_t dataLength() const {
        return recordLength > sizeof(OperationResponse)
                   ? recordLength - static_cast<uint32_t>(sizeof(OperationResponse))
                   : 0;
    }
};

// Parses a response message of which `received` bytes arrived. A message shorter than 11 bytes,
// or whose length field is below 11 or claims more than arrived, is a short response: the result
// is VX_ERR_COMMUNICATION (2) and view is not filled. Otherwise 0.
[[nodiscard]] Result ParseResponseMessage(const uint8_t* message, uint32_t received,
                                          ResponseView& view);

// The session open's request: OpenSession (0x1002) with one parameter and the session name as
// its 256 data bytes (NUL-terminated, cut to the field, the rest zeros): 303 bytes. The open
// keeps it and changes fields of it for its later exchanges.
class OpenSessionRequest {
  public:
    static constexpr uint32_t kNameSize = 256;
    static constexpr uint32_t kMessageSize = kRequestMessageSize + kNameSize;

    explicit OpenSessionRequest(const char* sessionName);
    // The event line's registration: Parameter5 = 1.
    void MarkRegistration();
    // The read of a u32 device property: GetDevicePropValue (0x1015) with Parameter1 = property,
    // everything else as it was.
    void AskProperty(uint32_t property);
    [[nodiscard]] const uint8_t* bytes() const { return bytes_; }

  private:
    void Build();

#pragma pack(push, 1)
    struct Record {
        OperationRequest request;
        char sessionName[kNameSize];
    };
#pragma pack(pop)
    static_assert(sizeof(Record) == 38 + kNameSize);

    Record record_{};
    uint8_t bytes_[kMessageSize] = {};
};

// The OpenSession answer on the control line: 13 data bytes, the session's command line id at 5
// and its event line id at 9. False when the data is shorter.
inline constexpr uint32_t kOpenAnswerSize = 13;
[[nodiscard]] bool ParseOpenAnswer(const ResponseView& response, LinePair& lines);

// The enumeration's answer: Parameter1 is the number of sources, whose 328-byte records follow
// back to back as the data. False when the count is missing or larger than the records there.
[[nodiscard]] bool ParseSourceList(const ResponseView& response, const uint8_t*& records,
                                   uint32_t& count);

struct EventView {
    uint8_t type = 0;
    uint32_t code = 0;
    const uint8_t* data = nullptr;
    uint32_t dataLength = 0;  // total length - 9
};

// Parses an event message of which `received` bytes arrived; false when it is shorter than 9
// bytes or its length field is below 9 or claims more than arrived.
[[nodiscard]] bool ParseEventMessage(const uint8_t* message, uint32_t received, EventView& view);
// True for the server's end marker of a session's events: type 0 with the code of CloseSession.
[[nodiscard]] bool IsEndOfEvents(const EventView& event);

// Writes the 13-byte acknowledgement of an event.
void WriteEventReply(uint8_t (&reply)[kEventReplySize], uint32_t eventCode,
                     uint32_t callbackResult);

// Step message (server to library): a request message of 47 + n bytes.
inline constexpr uint32_t kStepMessageMinSize = 47;
// A message of at most this many bytes is the final response, a longer one a step.
inline constexpr uint32_t kFinalResponseMaxSize = 42;
// Step reply (library to server): 41 bytes, followed by the data of a read step's answer.
inline constexpr uint32_t kStepReplySize = 41;
// The operation code that every answer to a read step carries, whichever operation runs.
inline constexpr uint16_t kReadReplyCode = 0x9D09;

struct StepView {
    uint32_t kind = 0;     // STEP_READ ... STEP_PROGRESS, or any other value the server sent
    uint32_t count = 0;    // STEP_READ: the bytes asked for
    uint32_t value16 = 0;  // the low 16 bits of Parameter2: seek origin, progress percentage
    uint32_t value32 = 0;  // Parameter3: seek offset
    const uint8_t* data = nullptr;  // STEP_DATA: the bytes to write
    uint32_t dataLength = 0;
};

// Parses a step message of which `received` bytes arrived; false when fewer than 47 arrived or
// its length field disagrees with what arrived.
[[nodiscard]] bool ParseStepMessage(const uint8_t* message, uint32_t received, StepView& view);

// Writes the 41-byte head of a step reply into reply; the answer's dataLength bytes, if any, lie
// at offset 41 already. position goes to Parameter2 (0 except for a tell step's answer).
void WriteStepReply(uint8_t* reply, uint16_t code, Result status, uint32_t kind, uint32_t position,
                    uint32_t dataLength);

}  // namespace zv
