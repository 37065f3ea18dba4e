/*
 * Answers the messages that arrive on one session's command line. OnCommandMessage passes each to
 * Answer, which gives it to the running step exchange or treats it as a new request;
 * StartsExchange then begins an exchange or leaves the answer to Execute, which chooses between
 * configured scripts, the session's own properties and the backend. opened_ and closing_ hold the
 * session's state: it opens once, and a close is final. Large data can avoid a copy, because
 * ResponseBuffer lends the backend room directly behind a response header, and placed_ tells
 * SendAnswer that the data already lies there.
 */
#include "core/session.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <new>

#include "backend/property_records.h"
#include "core/server_core.h"
#include "core/server_log.h"
#include "exchanges/step_exchange.h"
#include "exchanges/vendor_operations.h"
#include "platform/time.h"
#include "wire/byte_writer.h"

namespace zv::server {
namespace {

// Where a request message holds its operation code, which a malformed one may still reach.
constexpr size_t kOperationCodeOffset = 9;
// The largest response buffer kept between answers: room for the largest chunks.
constexpr size_t kKeptResponseBuffer = 16u * 1024u * 1024u;

}  // namespace

bool SessionNameOfRequest(const RequestMessage& request, std::string& name) {
    // The name runs to the first zero byte and what follows is ignored: 41 42 00 43 gives "AB".
    // Data without a zero byte, or starting with one, is refused and leaves name as it was.
    const auto end = std::find(request.data.begin(), request.data.end(), uint8_t{0});
    if (end == request.data.end() || end == request.data.begin()) {
        return false;
    }
    name.assign(request.data.begin(), end);
    return true;
}

// Lends room for size data bytes and keeps space for the header in front of them, so that Send can
// write the header in place and pass on one contiguous message. An empty span means that there is
// no room; an earlier loan ends with this call.
std::span<uint8_t> ResponseBuffer::Reserve(size_t size) {
    lent_ = {};
    // Keeps the sum below from wrapping round to a small number.
    if (size > SIZE_MAX - kResponseHeaderSize) {
        return {};
    }
    const size_t needed = kResponseHeaderSize + size;
    if (line_ != nullptr) {
        const std::span<uint8_t> room = line_->Room(needed);
        // The line's own room is used only when it has exactly the size asked for; otherwise the
        // buffer of this object serves.
        if (room.size() == needed) {
            lent_ = room;
            return room.subspan(kResponseHeaderSize);
        }
    }
    if (needed > capacity_) {
        // The old buffer goes before the new one is made, so that both are not held at once.
        // capacity_ drops to 0 first, so a failed allocation leaves an empty buffer that the next
        // call can grow.
        bytes_.reset();
        capacity_ = 0;
        bytes_.reset(new (std::nothrow) uint8_t[needed]);
        if (!bytes_) {
            return {};
        }
        capacity_ = needed;
    }
    return {bytes_.get() + kResponseHeaderSize, size};
}

bool ResponseBuffer::Take(size_t size, PieceSource& source) {
    sentInPieces_ = false;
    // Sending in pieces needs a line that can do it and an expected answer, since the header
    // leaves before the data has been read. In other cases the base class's Take does the work.
    if (line_ == nullptr || !expected_ || !line_->SendsInPieces() ||
        size > SIZE_MAX - kResponseHeaderSize) {
        return DataRoom::Take(size, source);
    }
    lent_ = {};
    std::array<uint8_t, kResponseHeaderSize> head{};
    WriteResponseHeader(*expected_, size, head);
    // Tells Send that the header and the data went out from here, so that it does not send the
    // answer a second time.
    sentInPieces_ = true;
    return line_->SendInPieces(head, size, source);
}

bool ResponseBuffer::Send(const ResponseMessage& response, size_t dataSize, ReplySink& reply) {
    if (sentInPieces_) {
        // The answer that went out is the one expected: a successful read of dataSize bytes.
        sentInPieces_ = false;
        return true;
    }
    // Relies on a successful Reserve of at least dataSize bytes: the message starts in the lent
    // room if there is one, else in the own buffer. Less may be sent than was reserved: with 100
    // bytes reserved and a dataSize of 60, the header and 60 bytes go out.
    uint8_t* const message = lent_.empty() ? bytes_.get() : lent_.data();
    WriteResponseHeader(response, dataSize,
                        std::span<uint8_t, kResponseHeaderSize>(message, kResponseHeaderSize));
    if (lent_.empty()) {
        return reply.Send({message, kResponseHeaderSize + dataSize});
    }
    lent_ = {};
    return reply.SendRoom(kResponseHeaderSize + dataSize);
}

void ResponseBuffer::Trim() {
    // capacity_ counts the header too. Smaller buffers are kept, so that a run of chunks does not
    // allocate each time.
    if (capacity_ > kKeptResponseBuffer) {
        bytes_.reset();
        capacity_ = 0;
    }
}

// Queues an event with its parameters packed as 32-bit values in their order; two parameters make
// 8 data bytes. The packing happens before the lock, which covers only the queue.
void SessionEvents::Post(const PtpEvent& event) {
    EventScript posted;
    posted.code = event.code;
    ByteWriter data(4 * event.parameters.size());
    for (const uint32_t parameter : event.parameters) {
        data.U32(parameter);
    }
    posted.data = data.Take();
    const std::lock_guard lock(mutex_);
    events_.push_back(std::move(posted));
}

// Hands out the oldest event first. It does not wait: with an empty queue it returns false and
// leaves event alone.
bool SessionEvents::Take(EventScript& event) {
    const std::lock_guard lock(mutex_);
    if (events_.empty()) {
        return false;
    }
    event = std::move(events_.front());
    events_.pop_front();
    return true;
}

// The backend's session is opened here, with events_ as the place for its events, before the
// client sends OpenSession on the line; that request later only sets opened_.
Session::Session(Camera& camera, std::string name, const LinePair& ids)
    : camera_(camera),
      name_(std::move(name)),
      ids_(ids),
      operations_(
          std::make_unique<PtpOperations>(camera.Backend().OpenSession(events_), camera.Limits())) {
    std::string text = "session \"";
    text += name_;
    text += "\" opened on lines ";
    text += std::to_string(ids_.command);
    text += '/';
    text += std::to_string(ids_.event);
    LogNote(text);
}

Session::~Session() {
    std::string text = "session \"";
    text += name_;
    text += "\" closed";
    LogNote(text);
}

bool Session::OnCommandMessage(std::span<const uint8_t> message, ReplySink& reply) {
    // out_ knows the sink only during this call, so that no pointer to it is left when the
    // caller's sink is gone.
    out_.Use(&reply);
    const bool answered = Answer(message, reply);
    out_.Use(nullptr);
    return answered;
}

bool Session::Answer(std::span<const uint8_t> message, ReplySink& reply) {
    // Forgets data placed for an earlier answer; otherwise SendAnswer could take it for this
    // one's.
    placed_.reset();
    RequestMessage request;
    const bool isRequest = ParseRequest(message, request) == WireError::kNone;
    if (exchange_) {
        // A step reply leaves the request's operation code zero; a request there means that the
        // client went on without answering the last step, which ends the exchange.
        if (!isRequest || request.operationCode == 0) {
            return OnStepReply(message, reply);
        }
        // After this the message is handled below like any other request.
        exchange_.reset();
    }
    if (!isRequest) {
        camera_.Log().Malformed(message.size());
        // The code is read from bytes 9 and 10, low byte first, so 14 10 gives 0x1014. A message
        // under 11 bytes does not reach that far and is answered with code 0.
        const uint16_t code = message.size() >= kOperationCodeOffset + 2
                                  ? static_cast<uint16_t>(message[kOperationCodeOffset] |
                                                          message[kOperationCodeOffset + 1] << 8)
                                  : 0;
        return reply.Send(BuildResponse(FailureResponse(code, kPtpGeneralError)));
    }
    camera_.Log().Request(request);
    std::unique_ptr<StepExchange> exchange;
    ResponseMessage response;
    if (StartsExchange(request, exchange, response)) {
        std::vector<uint8_t> first = exchange->Begin();
        // An exchange that is over after its first message is not kept, so the next message is
        // read as a request again.
        if (!exchange->Finished()) {
            exchange_ = std::move(exchange);
        }
        return reply.Send(first);
    }
    // A response that the line cannot carry (Wine's mailslots take at most 212960 bytes per
    // message) is answered with a failure, so that the client does not wait out its time-out.
    return SendAnswer(response, reply) ||
           reply.Send(BuildResponse(FailureResponse(request.operationCode, kPtpGeneralError)));
}

// With placed_ set, the data is already in out_ and only the header is still to be written, so
// response.data is not used; otherwise the whole message is built from response.
bool Session::SendAnswer(const ResponseMessage& response, ReplySink& reply) {
    if (!placed_) {
        return reply.Send(BuildResponse(response));
    }
    const bool sent = out_.Send(response, *placed_, reply);
    placed_.reset();
    // Trimming waits until after the send, because it may free the very buffer that holds the
    // data.
    out_.Trim();
    return sent;
}

bool Session::OnStepReply(std::span<const uint8_t> message, ReplySink& reply) {
    ResponseMessage parsed;
    const bool wellFormed = ParseResponse(message, parsed) == WireError::kNone;
    if (wellFormed) {
        camera_.Log().Reply(parsed);
    } else {
        camera_.Log().Malformed(message.size());
    }
    // A malformed reply reaches the exchange as a null pointer with the message's size, and the
    // exchange decides how to go on. next is a copy of its own, so it outlives the reset below.
    const std::vector<uint8_t> next =
        exchange_->OnReply(wellFormed ? &parsed : nullptr, message.size());
    if (exchange_->Finished()) {
        exchange_.reset();
    }
    // An empty next means that there is nothing to send, which counts as success.
    return next.empty() || reply.Send(next);
}

// A request that a step exchange answers: a [steps] script of its code, else (unless a [vendor]
// section answers the code) a push or a pull when the camera has a file or a folder for it.
// Otherwise the answer is Execute's, and so is a pull whose name is refused.
bool Session::StartsExchange(const RequestMessage& request, std::unique_ptr<StepExchange>& exchange,
                             ResponseMessage& response) {
    const CameraConfig& config = camera_.Config();
    const uint16_t code = request.operationCode;
    std::unique_ptr<StepPlan> plan;
    // An exchange needs an open session and a valid parameter count; without them plan stays null
    // and Execute gives the refusal.
    const bool ready = opened_ && !closing_ && request.numParameters <= request.parameters.size();
    const auto script =
        std::find_if(config.stepScripts.begin(), config.stepScripts.end(),
                     [code](const StepsScript& steps) { return steps.code == code; });
    if (!ready) {
        // Execute answers a session that is not open, or no longer.
    } else if (script != config.stepScripts.end()) {
        plan = ScriptedPlan(*script);
    } else if (VendorScriptFor(config, code) != nullptr) {
        // The section answers.
    } else if (code == kOpPush && !config.pushFile.empty()) {
        plan = PushPlan(config.pushFile, config.pushChunk);
    } else if ((code == kOpPull || code == kOpPullWithValues || code == kOpPullOther) &&
               !config.pullFolder.empty()) {
        std::filesystem::path target;
        const uint16_t refusal = PullTarget(config.pullFolder, request.data, target);
        // The refusal is already the finished answer, so Execute does not run and the configured
        // response delay does not apply.
        if (refusal != 0) {
            response = FailureResponse(code, refusal);
            return false;
        }
        plan = PullPlan(target, config.pullChunk);
    }
    // Reached without a plan by each branch above that leaves the answer to others.
    if (!plan) {
        response = Execute(request);
        return false;
    }
    exchange = std::make_unique<StepExchange>(request, std::move(plan));
    return true;
}

ResponseMessage Session::Execute(const RequestMessage& request) {
    const CameraConfig& config = camera_.Config();
    // The delay comes before the checks, so refusals from here wait as well; exchanges do not pass
    // through here.
    if (config.responseDelayMs != 0) {
        platform::SleepMs(config.responseDelayMs);
    }
    if (request.numParameters > request.parameters.size()) {
        return FailureResponse(request.operationCode, kPtpInvalidParameter);
    }
    if (request.operationCode == kOpOpenSession) {
        std::string name;
        // The name must be the one this session was made for, although the request came on its own
        // line.
        if (!SessionNameOfRequest(request, name) || name != name_) {
            return FailureResponse(request.operationCode, kPtpInvalidParameter);
        }
        // closing_ counts too: a closed session cannot be opened again, and its client has to get
        // new lines.
        if (opened_ || closing_) {
            return FailureResponse(request.operationCode, kPtpSessionAlreadyOpen);
        }
        // Set whatever sessionOpenResult says, so later requests are served even when the
        // configured answer to the open is a failure.
        opened_ = true;
        return ResultAnswer(request, config.sessionOpenResult);
    }
    if (closing_) {
        return FailureResponse(request.operationCode, kPtpSessionNotOpen);
    }
    // A session whose open went wrong halfway is still closed on request.
    if (request.operationCode == kOpCloseSession) {
        // closing_ must be set along with the reset: the test above then turns requests away
        // before BackendAnswer could use the null operations_.
        closing_ = true;
        operations_.reset();  // a chunked read lets its object go, an unfinished upload is removed
        return ResultAnswer(request, config.closeResult);
    }
    if (!opened_) {
        return FailureResponse(request.operationCode, kPtpSessionNotOpen);
    }
    // Asked before the built-in operations, so a configured section can replace any code except
    // those of opening and closing.
    if (const VendorScript* script = VendorScriptFor(config, request.operationCode)) {
        return VendorAnswer(*script, request, MaxIncoming());
    }
    switch (request.operationCode) {
        case kOpGetDevicePropValue:
            // The transfer limits and flags that the client reads while it opens the session.
            if (request.parameters[0] > 0xFFFF || request.parameters[0] == kPropMaxIncoming ||
                request.parameters[0] == kPropMaxOutgoing ||
                request.parameters[0] == kPropVersionAndFlags) {
                return PropertyValueOf(request);
            }
            return BackendAnswer(request);
        case kOpGetDevicePropDesc:
            // The transfer limits, with the value that this session's lines carry.
            if (messageCap_ != 0 && (request.parameters[0] == kPropMaxIncoming ||
                                     request.parameters[0] == kPropMaxOutgoing)) {
                return PropertyDescriptionOf(request);
            }
            return BackendAnswer(request);
        case kOpDescriptorCount: {
            ResponseMessage response = AnswerTo(request);
            response.parameters[0] = config.descriptorCount;
            return response;
        }
        case kOpReadBlock:
            return DescriptorBlockOf(request);
        default:
            break;
    }
    if (std::optional<ResponseMessage> answer = BuiltInVendorAnswer(config, request)) {
        return std::move(*answer);
    }
    return BackendAnswer(request);
}

// Gives 0 when the camera lacks the property or the limit does not fit into 32 bits.
uint32_t Session::MaxIncoming() const {
    const PropertyDefinition* property = camera_.Property(kPropMaxIncoming);
    if (property == nullptr) {
        return 0;
    }
    const uint64_t limit = AnnouncedLimit(kPropMaxIncoming, property->current.number);
    return limit <= UINT32_MAX ? static_cast<uint32_t>(limit) : 0;
}

uint64_t Session::AnnouncedLimit(uint16_t code, uint64_t value) const {
    // Incoming data travels behind a response header and outgoing data behind a request header, so
    // each limit leaves room for its own.
    const size_t header = code == kPropMaxIncoming ? kResponseHeaderSize : kRequestHeaderSize;
    // This also keeps the subtraction below from wrapping when the cap is 0 or smaller than the
    // header. A value of 1048576 under a cap of 65536 becomes 65536 less the header; a value
    // already below that stays.
    if (messageCap_ <= header || (code != kPropMaxIncoming && code != kPropMaxOutgoing)) {
        return value;
    }
    return std::min<uint64_t>(value, messageCap_ - header);
}

ResponseMessage Session::BackendAnswer(const RequestMessage& request) {
    PtpRequest ptp;
    // The vendor twins of SendObjectInfo and SendObject do what they do.
    switch (request.operationCode) {
        case kOpVendorSendObjectInfo:
            ptp.code = ptp_op::kSendObjectInfo;
            break;
        case kOpVendorSendObject:
            ptp.code = ptp_op::kSendObject;
            break;
        default:
            ptp.code = request.operationCode;
            break;
    }
    ptp.transactionId = request.transactionId;
    ptp.parameters = request.parameters;
    ptp.numParameters = request.numParameters;
    ptp.dataPhase = request.dataPhase;
    ptp.data = request.data;
    ptp.room = &out_;
    // Has to come before Execute: the backend may send its data in pieces while it runs, and the
    // header then goes out first, built from this expected answer.
    out_.Expect(AnswerTo(request));
    PtpResponse answer = operations_->Execute(ptp);
    ResponseMessage response = AnswerTo(request);
    response.result = answer.result;
    response.responseCode = answer.responseCode;
    response.parameters = answer.parameters;
    response.data = std::move(answer.data);
    // Holds the size of data that lies in out_; when it is empty, SendAnswer sends response.data.
    placed_ = answer.inRoom;
    return response;
}

ResponseMessage Session::PropertyDescriptionOf(const RequestMessage& request) const {
    const PropertyDefinition* found =
        camera_.Property(static_cast<uint16_t>(request.parameters[0]));
    if (found == nullptr) {
        return FailureResponse(request.operationCode, kPtpDevicePropNotSupported);
    }
    // Works on a copy, because the definition belongs to the camera while the cap belongs to this
    // session's lines.
    PropertyDefinition property = *found;
    if (property.dataType != kTypeString) {
        property.current.number = AnnouncedLimit(property.code, property.current.number);
    }
    ResponseMessage response = AnswerTo(request);
    response.data = TaggedDescription(property);
    return response;
}

ResponseMessage Session::PropertyValueOf(const RequestMessage& request) const {
    const uint32_t code = request.parameters[0];
    const PropertyDefinition* property =
        code <= 0xFFFF ? camera_.Property(static_cast<uint16_t>(code)) : nullptr;
    if (property == nullptr) {
        return FailureResponse(request.operationCode, kPtpDevicePropNotSupported);
    }
    ResponseMessage response = AnswerTo(request);
    PropValue value = property->current;
    // A string has no number to limit. value is a copy, so the camera's property keeps its own.
    if (property->dataType != kTypeString) {
        value.number = AnnouncedLimit(property->code, value.number);
    }
    response.data = PackedValue(property->dataType, value);
    return response;
}

ResponseMessage Session::DescriptorBlockOf(const RequestMessage& request) const {
    if (request.parameters[0] != kBlockDescriptor) {
        return FailureResponse(request.operationCode, kPtpInvalidParameter);
    }
    // At most the size the client asked for: its buffer holds no more.
    const std::vector<uint8_t>& block = camera_.DescriptorBlock();
    // Of a block of 300 bytes, a request for 100 gets the first 100, one for 1000 gets all 300,
    // and one for 0 gets a successful answer without data.
    const size_t size = std::min<size_t>(block.size(), request.parameters[1]);
    ResponseMessage response = AnswerTo(request);
    response.data.assign(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(size));
    return response;
}

}  // namespace zv::server
