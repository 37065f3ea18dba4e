// Source enumeration, session open and session close.
//
// Every enumeration and every open attaches the client's one control channel, uses it and
// detaches it again. The channel lock is held for that whole use, from the control channel's
// creation to its Close, so that one caller never detaches the channel under another, but never
// while a caller's stream entries run: an enumeration detaches the channel before it writes its
// items, so that a stream entry may open a session. The lock also guards the source list, which
// enumerations (one at a time, under the machine-wide enumeration lock) replace and opens consult.
// An enumeration started from a stream entry of an enumeration on the same thread is refused with
// 2: it would wait for ever for the enumeration lock that its own thread holds.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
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
#include "session/exchange.h"
#include "session/first_failure.h"
#include "session/listener.h"
#include "session/messages.h"
#include "session/operation_lock.h"
#include "session/session_close.h"
#include "streams/memory_stream.h"
#include "streams/result.h"
#include "streams/stream_calls.h"
#include "transport/channel.h"
#include "transport/library_log.h"
#include "transport/wire.h"

namespace zv {
namespace {

constexpr const char kEnumerationLockName[] = "Global\\GetCameraModels";

constexpr uint32_t kPropertyMaxIncoming = 0xD02E;
constexpr uint32_t kPropertyMaxOutgoing = 0xD02F;
constexpr uint32_t kPropertyVersionAndFlags = 0xD030;

constexpr uint32_t kCanAbortFlag = 0x100000u;
constexpr uint32_t kDescriptorCanAbortBit = 0x40000000u;

constexpr uint32_t kSourceItemHeader = 0x00010000u;

constexpr uint32_t kOpenSessionTimeoutMs = 420000;

constexpr uint32_t kPortNameSize = 260;
constexpr uint32_t kLineTagSize = 12;

// One exchange of the open on channel: the request out, its response into buffer (41 + m bytes)
// within timeout. The first failure of the transport, the response's form and the server's
// result; 2 when fewer than m data bytes arrived. On success response describes the answer.
[[nodiscard]] Result OpenExchange(CChannel& channel, const uint8_t* request, uint8_t* buffer,
                                  uint32_t m, uint32_t timeout, ResponseView& response) {
    Exchange exchange(channel);
    auto result = exchange.Transact(request, buffer, kResponseMessageSize + m, timeout);
    if (result == VX_OK) {
        response = exchange.response();
        // Data that the open reads must have arrived; an answer without data needs only its
        // header.
        if (response.dataLength() < m) {
            result = VX_ERR_COMMUNICATION;
        }
    }
    return result;
}

// Reads one u32 device property on the session channel with the open's request.
[[nodiscard]] Result ReadProperty(CChannel& channel, OpenSessionRequest& message, uint32_t property,
                                  uint32_t& value) {
    message.AskProperty(property);
    uint8_t buffer[kResponseMessageSize + 4] = {};
    ResponseView response;
    const auto result =
        OpenExchange(channel, message.bytes(), buffer, 4, kDefaultTimeout, response);
    if (result == VX_OK) {
        value = WireReader(response.data(), 4).U32();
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
    // In network mode the server is the configured one.
    [[nodiscard]] Remote ServerRemote() const {
        return networkMode != 0 ? Remote::kYes : Remote::kNo;
    }
    // Creates the control channel unless the client has one: 0, or 3.
    [[nodiscard]] Result Create() {
        if (channel == nullptr) {
            channel = ClientChannelFactory().NewControlChannel(local);
        }
        return channel != nullptr ? VX_OK : VX_ERR_NO_MEMORY;
    }
    // Attaches it: 0, or 2. The control block handle it hands back replaces the client's, which
    // is closed.
    [[nodiscard]] Result Open() {
        const LinePair ids{networkMode != 0 ? settings.port : 0, 0};
        platform::SharedMemoryHandle handed = nullptr;
        const auto attached = channel->Open(&ids, ServerName(), &handed, ServerRemote());
        if (const LibraryLog& log = LibraryLog::Get(); log.Wants(attached)) {
            std::string text = "attach control channel to ";
            if (networkMode != 0) {
                text += settings.address;
                text += ':';
                text += std::to_string(settings.port);
            } else {
                text += "the local server";
            }
            text += " result ";
            text += std::to_string(attached.value());
            log.Write(text);
        }
        if (attached != VX_OK) {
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

// Receives the source list on the attached control channel and replaces the client's list with
// it.
[[nodiscard]] Result ReceiveSources(CChannel& control, SourceList& sources) {
    ScopedMemoryStream answer;
    if (answer.Create() != VX_OK) {
        return VX_ERR_COMMUNICATION;
    }
    uint8_t message[kRequestMessageSize];
    WriteBareRequest(message, kOperationEnumSources);
    Exchange exchange(control);
    const auto transacted = exchange.TransactWhole(message, answer.table(), kDefaultTimeout);
    // A malformed answer and the server's nonzero result are both 2.
    if (transacted != VX_OK) {
        return exchange.answered() ? VX_ERR_COMMUNICATION : transacted;
    }
    const uint8_t* records = nullptr;
    uint32_t count = 0;
    if (!ParseSourceList(exchange.response(), records, count)) {
        return VX_ERR_COMMUNICATION;
    }
    sources.Clear();
    return sources.Append(records, count);
}

// Writes one item per source of the list to the caller's stream.
[[nodiscard]] Result WriteSourceItems(const SourceList& sources, const StreamTable& stream) {
    const std::unique_ptr<SourceItem> item = platform::NewOwned<SourceItem>();
    if (item == nullptr) {
        return VX_ERR_NO_MEMORY;
    }
    const auto opened = StreamOpen(stream, kStreamModeWrite);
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

// Marks the calling thread as inside an enumeration for the scope: its caller's stream entries
// run there, and an enumeration they start would wait for ever for the machine-wide lock that
// this very thread holds.
thread_local bool t_enumerating = false;

class [[nodiscard]] EnumeratingHere {
  public:
    EnumeratingHere() { t_enumerating = true; }
    ~EnumeratingHere() { t_enumerating = false; }
    EnumeratingHere(const EnumeratingHere&) = delete;
    EnumeratingHere& operator=(const EnumeratingHere&) = delete;
};

// The attempt of the open: OpenSession on the control channel, then the session channel's
// attach to the lines of the answer; the whole attempt runs once more when the attach fails.
// controlOpen tells whether the control channel is attached when it returns.
[[nodiscard]] Result AttachSession(ControlUse& control, SessionRecord& record,
                                   uint32_t& commandLine, bool& controlOpen) {
    const auto created = control.Create();
    if (created != VX_OK) {
        return created;
    }
    try {
        // Shared with the session's listener later.
        record.channel = ClientChannelFactory().NewSessionChannel(control.local);
    } catch (const std::bad_alloc&) {
        return VX_ERR_NO_MEMORY;
    }
    if (record.channel == nullptr) {
        return VX_ERR_NO_MEMORY;
    }
    const OpenSessionRequest message(record.sessionName);
    for (int pass = 1;; ++pass) {
        const auto opened = control.Open();
        if (opened != VX_OK) {
            return opened;
        }
        controlOpen = true;
        uint8_t buffer[kResponseMessageSize + kOpenAnswerSize] = {};
        ResponseView response;
        const auto accepted = OpenExchange(*control.channel, message.bytes(), buffer,
                                           kOpenAnswerSize, kOpenSessionTimeoutMs, response);
        if (accepted != VX_OK) {
            return accepted;
        }
        record.controlChannel = control.channel.get();
        LinePair lines;
        if (!ParseOpenAnswer(response, lines)) {
            return VX_ERR_COMMUNICATION;
        }
        const auto attached = record.channel->Open(
            &lines, control.networkMode != 0 ? control.ServerName() : record.sessionName, nullptr,
            control.ServerRemote());
        if (const LibraryLog& log = LibraryLog::Get(); log.Wants(attached)) {
            std::string text = "attach session \"";
            text += record.sessionName;
            text += "\" lines ";
            text += std::to_string(lines.command);
            text += '/';
            text += std::to_string(lines.event);
            text += " result ";
            text += std::to_string(attached.value());
            log.Write(text);
        }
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
[[nodiscard]] Result ReadCanAbortFromDescriptor(vxCPTPClient& client, SessionRecord& record) {
    uint32_t size = 0;
    Result result(client.ReadDescriptorBlock(&record, nullptr, &size));
    if (result != VX_OK) {
        return result;
    }
    const std::unique_ptr<uint8_t[]> block = platform::NewOwnedBytes(size_t{size} + 1);
    if (block == nullptr) {
        return VX_ERR_NO_MEMORY;
    }
    result = Result(client.ReadDescriptorBlock(&record, block.get(), &size));
    if (result != VX_OK) {
        return result;
    }
    uint16_t present = 0;
    uint32_t value = 0;
    if (client.GetDescriptorEntry(&record, 0, &present, &value) == ::VX_OK && present == 1 &&
        (value & kDescriptorCanAbortBit) != 0) {
        record.canAbortTransfer = 1;
    }
    return VX_OK;
}

// The open on the attached session channel: the repeated OpenSession, the event line's
// registration, the transfer limits, the entry into the table, the transfer-abort flag, the
// response stream and the listener. The table takes the record from owned when it enters it.
[[nodiscard]] Result CompleteOpen(CPTPClient& client, std::unique_ptr<SessionRecord>& owned,
                                  const SourceRecord& source) {
    SessionRecord& record = *owned;
    CChannel& channel = *record.channel;
    OpenSessionRequest message(record.sessionName);
    uint8_t buffer[kResponseMessageSize] = {};
    ResponseView response;
    const auto repeated =
        OpenExchange(channel, message.bytes(), buffer, 0, kDefaultTimeout, response);
    if (repeated != VX_OK) {
        return repeated;
    }

    // The event line's registration: a failure of the line or of the answer's form is 2, the
    // server's nonzero result stands.
    message.MarkRegistration();
    uint8_t registration[kResponseMessageSize] = {};
    Exchange events(channel, ExchangeLine::kEvent);
    const auto registered =
        events.Transact(message.bytes(), registration, sizeof registration, kDefaultTimeout);
    if (registered != VX_OK) {
        return events.answered() ? registered : VX_ERR_COMMUNICATION;
    }

    record.portParameter = source.portParameter;
    CopyModelName(source, record.modelName);
    record.propertyTypeCache = platform::NewOwned<PropertyTypeCache>();
    if (record.propertyTypeCache == nullptr) {
        return VX_ERR_NO_MEMORY;
    }

    Result result =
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

Result CPTPClient::RunEnumSources(uint32_t* sourceCount, StreamTable* stream) {
    if (sourceCount == nullptr || !HasStreamEntries(stream, kStreamOpenWriteClose)) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    if (channelLock_ == nullptr) {
        return VX_ERR_COMMUNICATION;
    }
    // Called from a stream entry of an enumeration on this thread: the lock cannot be had.
    if (t_enumerating) {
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
    const EnumeratingHere enumerating;
    FirstFailure result;
    bool attached = false;
    auto detached = VX_OK;
    {
        // The control channel is attached, used and detached under the channel lock, so that
        // no open detaches it in between.
        platform::CriticalSectionGuard guard(*channelLock_);
        ControlUse control{controlChannel_, &controlHandle_, settings_, networkMode_,
                           UsesLocalChannels()};
        result.Add(control.Create());
        if (!result.failed()) {
            result.Add(control.Open());
            attached = !result.failed();
        }
        if (attached) {
            result.Add(ReceiveSources(*controlChannel_, sources_));
            detached = controlChannel_->Close();
        }
    }
    // The caller's stream entries run without the channel lock, which they may need (a stream
    // that opens a session), while the enumeration lock keeps the source list as it is.
    if (attached && !result.failed()) {
        result.Add(WriteSourceItems(sources_, *stream));
    }
    result.Add(detached);
    // Counted while the list is still this enumeration's.
    const uint32_t count = static_cast<uint32_t>(sources_.size());
    result.AddRelease(enumeration.Release());
    if (!result.failed()) {
        *sourceCount = count;
    }
    return result.value();
}

Result CPTPClient::RunOpenSession(const SourceRecord* source, EventCallback callback,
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
    auto result = AttachSession(control, *record, commandLine, controlOpen);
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

Result CPTPClient::RunCloseSession(SessionHandle session) {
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
    if (const LibraryLog& log = LibraryLog::Get(); log.Wants(result.value())) {
        std::string text = "close session \"";
        text += record->sessionName;
        text += "\" result ";
        text += std::to_string(result.value().value());
        log.Write(text);
    }
    return result.value();
}

}  // namespace zv
