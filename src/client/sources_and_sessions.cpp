// Source enumeration, session open and session close.
//
// Every enumeration and every open attaches the client's one control channel, uses it and
// detaches it again. The channel lock is held for that whole use, from the control channel's
// creation to its Close, so that one caller never detaches the channel under another; it also
// guards the source list, which enumerations replace and opens consult.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "client/channel_factory.h"
#include "client/ptp_client.h"
#include "platform/errors.h"
#include "platform/event.h"
#include "platform/owner.h"
#include "platform/shared_memory.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "session/first_failure.h"
#include "session/listener.h"
#include "session/messages.h"
#include "session/operation_lock.h"
#include "session/session_close.h"
#include "session/transaction.h"
#include "streams/memory_stream.h"
#include "streams/stream_calls.h"
#include "transport/channel.h"
#include "transport/wire.h"
#include "zivodizu/codes.h"

namespace zv {
namespace {

constexpr const char kEnumerationLockName[] = "Global\\GetCameraModels";

constexpr uint16_t kOperationEnumSources = 0x9D10;
constexpr uint16_t kOperationOpenSession = 0x1002;
constexpr uint16_t kOperationGetDevicePropValue = 0x1015;

constexpr uint32_t kPropertyMaxIncoming = 0xD02E;
constexpr uint32_t kPropertyMaxOutgoing = 0xD02F;
constexpr uint32_t kPropertyVersionAndFlags = 0xD030;

constexpr uint32_t kCanAbortFlag = 0x100000u;
constexpr uint32_t kDescriptorCanAbortBit = 0x40000000u;

// The enumeration response: Parameter1 of the OperationResponse is the number of sources.
constexpr uint32_t kSourceCountOffset = kResponseHeaderSize + 10;
constexpr uint32_t kSourceItemHeader = 0x00010000u;

// The OpenSession response data: the command line id at 5, the event line id at 9.
constexpr uint32_t kOpenAnswerSize = 13;
constexpr uint32_t kOpenAnswerCommandOffset = 5;
constexpr uint32_t kOpenAnswerEventOffset = 9;
constexpr uint32_t kOpenSessionTimeoutMs = 420000;

constexpr uint32_t kPortNameSize = 260;
constexpr uint32_t kSessionNameDataSize = 256;
constexpr uint32_t kLineTagSize = 12;

// The OpenSession request record and its data, the session name.
#pragma pack(push, 1)
struct OpenSessionRequest {
    OperationRequest request;
    char sessionName[kSessionNameDataSize];
};
#pragma pack(pop)
static_assert(sizeof(OpenSessionRequest) == 38 + kSessionNameDataSize);
constexpr uint32_t kOpenSessionMessageSize = kRequestMessageSize + kSessionNameDataSize;
static_assert(kOpenSessionMessageSize == 303);

// The open's request message, rebuilt from the record after each change of a field.
class OpenSessionMessage {
  public:
    explicit OpenSessionMessage(const char* sessionName) {
        record_.request.OperationCode = kOperationOpenSession;
        record_.request.NumParameters = 1;
        // The name and its terminator, cut to the data field (the rest stays zero).
        size_t length = 0;
        while (length < sizeof record_.sessionName - 1 && sessionName[length] != '\0') {
            ++length;
        }
        std::memcpy(record_.sessionName, sessionName, length);
        Build();
    }
    OperationRequest& request() { return record_.request; }
    void Build() { WriteRequestMessage(bytes_, &record_, kSessionNameDataSize, 0); }
    [[nodiscard]] const uint8_t* bytes() const { return bytes_; }

  private:
    OpenSessionRequest record_{};
    uint8_t bytes_[kOpenSessionMessageSize] = {};
};

// A response message with room for m data bytes, as one exchange of the open receives it.
template <uint32_t m>
struct ResponseBuffer {
    uint8_t bytes[kResponseMessageSize + m] = {};
    uint32_t received = 0;
};

// One exchange of a request message on channel. 0, the transport's failure, the server's
// result, or 2 when the response is malformed or holds fewer than m data bytes; on success data
// points at the response's data.
template <uint32_t m>
[[nodiscard]] uint32_t Exchange(CChannel& channel, const uint8_t* message,
                                ResponseBuffer<m>& response, uint32_t timeout,
                                const uint8_t** data = nullptr) {
    const uint32_t transported = TransactOnChannel(channel, message, response.bytes, m, nullptr,
                                                   timeout, &response.received);
    if (transported != VX_OK) {
        return transported;
    }
    ResponseView view;
    if (ParseResponseMessage(response.bytes, response.received, view) != VX_OK) {
        return VX_ERR_COMMUNICATION;
    }
    if (view.result != VX_OK) {
        return view.result;
    }
    // Data that the open reads must have arrived; an answer without data needs only its header.
    if (m != 0 && view.recordLength < sizeof(OperationResponse) + m) {
        return VX_ERR_COMMUNICATION;
    }
    if (data != nullptr) {
        *data = view.record + sizeof(OperationResponse);
    }
    return VX_OK;
}

// Reads one u32 device property on the session channel with the open's request.
[[nodiscard]] uint32_t ReadProperty(CChannel& channel, OpenSessionMessage& message,
                                    uint32_t property, uint32_t& value) {
    message.request().OperationCode = kOperationGetDevicePropValue;
    message.request().Parameter1 = property;
    message.Build();
    ResponseBuffer<4> response;
    const uint8_t* data = nullptr;
    const uint32_t result = Exchange(channel, message.bytes(), response, kDefaultTimeout, &data);
    if (result == VX_OK) {
        value = WireReader(data, 4).U32();
    }
    return result;
}

// The port name as narrow text: what follows the first backslash of the wide name. False when
// memory is short.
[[nodiscard]] bool PortName(const char16_t* wide, size_t maxUnits, char (&narrow)[kPortNameSize]) {
    size_t length = 0;
    while (length < maxUnits && wide[length] != u'\0') {
        ++length;
    }
    std::string text;
    try {
        if (!platform::WideToNarrow(std::u16string_view(wide, length), text)) {
            return false;
        }
    } catch (...) {
        return false;
    }
    const size_t kept = text.size() < kPortNameSize - 1 ? text.size() : kPortNameSize - 1;
    const std::string_view converted(text.data(), kept);
    const size_t backslash = converted.find('\\');
    const std::string_view port =
        backslash == std::string_view::npos ? converted : converted.substr(backslash + 1);
    std::memcpy(narrow, port.data(), port.size());
    narrow[port.size()] = '\0';
    return true;
}

// The model name of a source, cut to the session record's field.
void CopyModelName(const SourceRecord& source, char (&model)[kModelNameSize]) {
    size_t length = 0;
    while (length < kModelNameSize - 1 && source.modelName[length] != '\0') {
        ++length;
    }
    std::memcpy(model, source.modelName, length);
    model[length] = '\0';
}

// The session name: model name, underscore, port name, cut to the record's field.
void JoinSessionName(const char* model, const char* port, char (&name)[kSessionNameSize]) {
    size_t length = 0;
    for (const char* part : {model, "_", port}) {
        for (; *part != '\0' && length < kSessionNameSize - 1; ++part) {
            name[length++] = *part;
        }
    }
    name[length] = '\0';
}

// The parts of the client that an enumeration or an open uses while it holds the channel lock.
struct ControlUse {
    std::unique_ptr<CChannel>& channel;
    platform::SharedMemoryHandle* controlHandle;
    const CommunicationSettings& settings;
    uint32_t networkMode;
    bool local;

    [[nodiscard]] const char* ServerName() const {
        return networkMode != 0 ? settings.address : "";
    }
    // Creates the control channel unless the client has one: 0, or 3.
    [[nodiscard]] uint32_t Create() {
        if (channel == nullptr) {
            channel = ClientChannelFactory().NewControlChannel(local);
        }
        return channel != nullptr ? VX_OK : VX_ERR_NO_MEMORY;
    }
    // Attaches it: 0, or 2. The control block handle it hands back replaces the client's, which
    // is closed.
    [[nodiscard]] uint32_t Open() {
        const LinePair ids{networkMode != 0 ? settings.port : 0, 0};
        platform::SharedMemoryHandle handed = nullptr;
        if (channel->Open(&ids, ServerName(), &handed, static_cast<int>(networkMode)) != VX_OK) {
            return VX_ERR_COMMUNICATION;
        }
        if (handed != nullptr) {
            if (*controlHandle != nullptr) {
                platform::CloseSharedMemory(*controlHandle);
            }
            *controlHandle = handed;
        }
        return VX_OK;
    }
};

// Receives the source list on the attached control channel, replaces the client's list with it
// and writes one item per source to the caller's stream.
[[nodiscard]] uint32_t Enumerate(CChannel& control, SourceList& sources,
                                 const StreamTable& stream) {
    ScopedMemoryStream answer;
    if (answer.Create() != VX_OK) {
        return VX_ERR_COMMUNICATION;
    }
    OperationRequest request{};
    request.OperationCode = kOperationEnumSources;
    uint8_t message[kRequestMessageSize];
    WriteRequestMessage(message, &request, 0, 0);
    const uint32_t transported =
        TransactOnChannel(control, message, nullptr, 0, &answer.table(), kDefaultTimeout);
    if (transported != VX_OK) {
        return transported;
    }
    uint32_t length = 0;
    const uint8_t* data = nullptr;
    ResponseView view;
    if (QueryMemoryStream(&answer.table(), &length, &data) != VX_OK || data == nullptr ||
        ParseResponseMessage(data, length, view) != VX_OK || view.result != VX_OK) {
        return VX_ERR_COMMUNICATION;
    }
    // The count must be there, and as many records after it.
    WireReader reader(data, view.totalLength);
    reader.Seek(kSourceCountOffset);
    const uint32_t count = reader.U32();
    const uint32_t recordsLength =
        view.recordLength > sizeof(OperationResponse)
            ? view.recordLength - static_cast<uint32_t>(sizeof(OperationResponse))
            : 0;
    if (!reader.ok() || count > recordsLength / sizeof(SourceRecord)) {
        return VX_ERR_COMMUNICATION;
    }

    sources.Clear();
    const uint32_t appended = sources.Append(view.record + sizeof(OperationResponse), count);
    if (appended != VX_OK) {
        return appended;
    }

    const std::unique_ptr<SourceItem> item = platform::NewOwned<SourceItem>();
    if (item == nullptr) {
        return VX_ERR_NO_MEMORY;
    }
    const uint32_t opened = StreamOpen(stream, kStreamModeWrite);
    if (opened != VX_OK) {
        return opened;
    }
    FirstFailure result;
    for (size_t index = 0; index < sources.size() && !result.failed(); ++index) {
        item->header = kSourceItemHeader;
        item->itemCount = 1;
        item->recordSize = sizeof(SourceRecord);
        item->record = sources[index];
        uint32_t size = sizeof(SourceItem);
        result.Add(StreamWrite(stream, item.get(), size));
    }
    result.Add(StreamClose(stream));
    return result.value();
}

// The attempt of the open: OpenSession on the control channel, then the session channel's
// attach to the lines of the answer; the whole attempt runs once more when the attach fails.
// controlOpen tells whether the control channel is attached when it returns.
[[nodiscard]] uint32_t AttachSession(ControlUse& control, SessionRecord& record,
                                     uint32_t& commandLine, bool& controlOpen) {
    const uint32_t created = control.Create();
    if (created != VX_OK) {
        return created;
    }
    record.channel = ClientChannelFactory().NewSessionChannel(control.local);
    if (record.channel == nullptr) {
        return VX_ERR_NO_MEMORY;
    }
    OpenSessionMessage message(record.sessionName);
    for (int pass = 1;; ++pass) {
        const uint32_t opened = control.Open();
        if (opened != VX_OK) {
            return opened;
        }
        controlOpen = true;
        ResponseBuffer<kOpenAnswerSize> response;
        const uint8_t* answer = nullptr;
        const uint32_t accepted =
            Exchange(*control.channel, message.bytes(), response, kOpenSessionTimeoutMs, &answer);
        if (accepted != VX_OK) {
            return accepted;
        }
        record.controlChannel = control.channel.get();
        WireReader reader(answer, kOpenAnswerSize);
        reader.Seek(kOpenAnswerCommandOffset);
        LinePair lines;
        lines.command = reader.U32();
        reader.Seek(kOpenAnswerEventOffset);
        lines.event = reader.U32();
        const uint32_t attached = record.channel->Open(
            &lines, control.networkMode != 0 ? control.ServerName() : record.sessionName, nullptr,
            static_cast<int>(control.networkMode));
        if (attached == VX_OK) {
            commandLine = lines.command;
            return VX_OK;
        }
        if (pass == 2) {
            return attached;
        }
        (void)control.channel->Close();
        controlOpen = false;
    }
}

// Asks the session's descriptor block whether transfers may be aborted at once.
[[nodiscard]] uint32_t ReadCanAbortFromDescriptor(vxCPTPClient& client, SessionRecord& record) {
    uint32_t size = 0;
    uint32_t result = client.ReadDescriptorBlock(&record, nullptr, &size);
    if (result != VX_OK) {
        return result;
    }
    const std::unique_ptr<uint8_t[]> block = platform::NewOwnedBytes(size_t{size} + 1);
    if (block == nullptr) {
        return VX_ERR_NO_MEMORY;
    }
    result = client.ReadDescriptorBlock(&record, block.get(), &size);
    if (result != VX_OK) {
        return result;
    }
    uint16_t present = 0;
    uint32_t value = 0;
    if (client.GetDescriptorEntry(&record, 0, &present, &value) == VX_OK && present == 1 &&
        (value & kDescriptorCanAbortBit) != 0) {
        record.canAbortTransfer = 1;
    }
    return VX_OK;
}

// The open on the attached session channel: the repeated OpenSession, the event line's
// registration, the transfer limits, the entry into the table, the transfer-abort flag, the
// response stream and the listener. The table takes the record from owned when it enters it.
[[nodiscard]] uint32_t CompleteOpen(CPTPClient& client, std::unique_ptr<SessionRecord>& owned,
                                    const SourceRecord& source) {
    SessionRecord& record = *owned;
    CChannel& channel = *record.channel;
    OpenSessionMessage message(record.sessionName);
    ResponseBuffer<0> response;
    const uint32_t repeated = Exchange(channel, message.bytes(), response, kDefaultTimeout);
    if (repeated != VX_OK) {
        return repeated;
    }

    message.request().Parameter5 = 1;
    message.Build();
    uint32_t size = kOpenSessionMessageSize;
    if (channel.SendEventLine(message.bytes(), &size, kDefaultTimeout) != VX_OK) {
        return VX_ERR_COMMUNICATION;
    }
    uint8_t registration[kResponseMessageSize] = {};
    uint32_t received = sizeof registration;
    const uint32_t answered = channel.ReceiveEventLine(registration, &received, kDefaultTimeout);
    ResponseView view;
    if ((answered != VX_OK && answered != VX_CLOSED_AFTER_DATA) ||
        ParseResponseMessage(registration, received, view) != VX_OK) {
        return VX_ERR_COMMUNICATION;
    }
    if (view.result != VX_OK) {
        return view.result;
    }

    record.portParameter = source.portParameter;
    CopyModelName(source, record.modelName);
    record.propertyTypeCache = platform::NewOwned<PropertyTypeCache>();
    if (record.propertyTypeCache == nullptr) {
        return VX_ERR_NO_MEMORY;
    }

    uint32_t result =
        ReadProperty(channel, message, kPropertyMaxIncoming, record.maxIncomingDataSize);
    if (result != VX_OK) {
        return result;
    }
    const uint32_t incoming = record.maxIncomingDataSize;
    if (incoming > UINT32_MAX - kResponseMessageSize ||
        !EnsureResponseCapacity(record, incoming + kResponseMessageSize)) {
        return VX_ERR_NO_MEMORY;
    }
    result = ReadProperty(channel, message, kPropertyMaxOutgoing, record.maxOutgoingDataSize);
    if (result != VX_OK) {
        return result;
    }
    const uint32_t outgoing = record.maxOutgoingDataSize;
    if (outgoing > UINT32_MAX - kRequestMessageSize ||
        !EnsureRequestCapacity(record, outgoing + kRequestMessageSize)) {
        return VX_ERR_NO_MEMORY;
    }

    if (!client.sessions().Append(owned)) {
        return VX_ERR_NO_MEMORY;
    }

    if (record.portParameter == 1) {
        record.canAbortTransfer = 1;
    } else {
        result = ReadProperty(channel, message, kPropertyVersionAndFlags, record.versionAndFlags);
        if (result != VX_OK) {
            return result;
        }
        if ((record.versionAndFlags & kCanAbortFlag) != 0) {
            record.canAbortTransfer = 1;
        } else {
            record.canAbortTransfer = 0;
            result = ReadCanAbortFromDescriptor(client, record);
            if (result != VX_OK) {
                return result;
            }
        }
    }

    result = record.responseStream.Create();
    if (result != VX_OK) {
        return result;
    }
    return StartListener(record);
}

}  // namespace

uint32_t CPTPClient::RunEnumSources(uint32_t* sourceCount, StreamTable* stream) {
    if (sourceCount == nullptr || !HasStreamEntries(stream, kStreamOpenWriteClose)) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    if (channelLock_ == nullptr) {
        return VX_ERR_COMMUNICATION;
    }
    {
        // Two threads of one process must not both fill the slot.
        platform::CriticalSectionGuard guard(*channelLock_);
        if (!EnsureOperationLock(enumerationLock_, kEnumerationLockName)) {
            return VX_ERR_COMMUNICATION;
        }
    }
    OperationLockHold enumeration;
    if (enumeration.Acquire(enumerationLock_, kEnumerationLockName) != VX_OK) {
        return VX_ERR_COMMUNICATION;
    }
    FirstFailure result;
    uint32_t count = 0;
    {
        platform::CriticalSectionGuard guard(*channelLock_);
        ControlUse control{controlChannel_, &controlHandle_, settings_, networkMode_,
                           UsesLocalChannels()};
        result.Add(control.Create());
        if (!result.failed()) {
            result.Add(control.Open());
            if (!result.failed()) {
                result.Add(Enumerate(*controlChannel_, sources_, *stream));
                count = static_cast<uint32_t>(sources_.size());
                result.Add(controlChannel_->Close());
            }
        }
    }
    result.AddRelease(enumeration.Release());
    if (!result.failed()) {
        *sourceCount = count;
    }
    return result.value();
}

uint32_t CPTPClient::RunOpenSession(const SourceRecord* source, EventCallback callback,
                                    uintptr_t context, SessionHandle* session, char* lineTag) {
    if (source == nullptr || session == nullptr) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    if (channelLock_ == nullptr || !sessions_.HasLock()) {
        return VX_ERR_COMMUNICATION;
    }
    platform::CriticalSectionGuard guard(*channelLock_);

    char port[kPortNameSize];
    if (source->portKind == kPortKindNamePointer) {
        // The name copy of a record of the current list; a stale or foreign pointer is refused.
        const char16_t* const copy = SourceNameCopy(*source);
        if (!sources_.HoldsNameCopy(copy)) {
            return VX_ERR_INVALID_ARGUMENT;
        }
        if (!PortName(copy, SIZE_MAX, port)) {
            return VX_ERR_NO_MEMORY;
        }
    } else if (!PortName(source->portName, sizeof source->portName / sizeof(char16_t), port)) {
        return VX_ERR_NO_MEMORY;
    }
    char model[kModelNameSize];
    CopyModelName(*source, model);

    std::unique_ptr<SessionRecord> owned = SessionRecord::Create();
    if (owned == nullptr) {
        return VX_ERR_NO_MEMORY;
    }
    SessionRecord* const record = owned.get();
    record->eventCallback = EventCallbackRecord{callback, context, 0};
    JoinSessionName(model, port, record->sessionName);

    ControlUse control{controlChannel_, &controlHandle_, settings_, networkMode_,
                       UsesLocalChannels()};
    bool controlOpen = false;
    uint32_t commandLine = 0;
    uint32_t result = AttachSession(control, *record, commandLine, controlOpen);
    if (result == VX_OK) {
        result = CompleteOpen(*this, owned, *source);
        if (result != VX_OK) {
            // Once in the table, the record is taken out again first; the close steps tell the
            // server that the session ends.
            const std::unique_ptr<SessionRecord> failed =
                owned != nullptr ? std::move(owned) : sessions_.Remove(record);
            if (failed != nullptr) {
                (void)RunCloseSteps(*failed);
            }
        } else {
            *session = record;
            if (lineTag != nullptr) {
                std::snprintf(lineTag, kLineTagSize, "%s%d", control.local ? "M" : "S",
                              static_cast<int>(commandLine));
            }
        }
    }
    if (controlOpen) {
        (void)controlChannel_->Close();
    }
    return result;
}

uint32_t CPTPClient::RunCloseSession(SessionHandle session) {
    if (session == nullptr) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    if (!sessions_.HasLock()) {
        return VX_OK;
    }
    const std::unique_ptr<SessionRecord> record = sessions_.Remove(session);
    if (record == nullptr) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    // Out of the table and no longer held: no operation runs on the session any more and none
    // can start. A lock that cannot be taken is reported, and the session still ends.
    OperationLockHold hold;
    FirstFailure result(hold.Acquire(record->operationLock));
    result.Add(RunCloseSteps(*record));
    result.AddRelease(hold.Release());
    return result.value();
}

}  // namespace zv
