#include "mailslot/front_end.h"

#include <algorithm>
#include <functional>
#include <new>
#include <random>
#include <span>
#include <string>
#include <system_error>

#include "core/line_conversation.h"
#include "core/server_log.h"
#include "platform/errors.h"
#include "platform/sync.h"
#include "platform/time.h"
#include "tcp/front_end.h"
#include "wire/line_request_message.h"

namespace zv::server {
namespace {

// How long the main loop and the line threads wait for a message before they look at the clock.
constexpr uint32_t kMainPollMs = 20;
// How often a line checks that its client is still there.
constexpr uint32_t kPresenceCheckMs = 100;
// How long a line waits for its client's mailslot, which the client makes as soon as it has the
// line's id: generous, so that a client slowed down by a loaded machine is not given up.
constexpr uint32_t kClientMailslotWaitMs = 5000;
// How long this server waits for the control mutex.
constexpr uint32_t kLockWaitMs = 5000;
// How many fresh ids a new mailslot may try before the server gives up on it.
constexpr int kIdAttempts = 64;

}  // namespace

// One line: this server's receiving mailslot, the client's mailslot that answers go to, and the
// thread that carries messages between them and the conversation.
class MailslotLine final : private ReplySink {
  public:
    // idleMs: how long the line may go without a message once its handshake was accepted (0: no
    // limit).
    MailslotLine(const ServerConfig& config, LineSlots::Slot slot, LineRole role, bool win9x,
                 uint32_t idleMs)
        : config_(config),
          slot_(std::move(slot)),
          role_(role),
          win9x_(win9x),
          timer_(config.handshakeWaitMs, idleMs),
          created_(platform::TickCount()) {}

    ~MailslotLine() { thread_.Join(); }
    MailslotLine(const MailslotLine&) = delete;
    MailslotLine& operator=(const MailslotLine&) = delete;

    [[nodiscard]] uint32_t Id() const { return id_; }

    // Creates the receiving mailslot under the first id of nextId whose name is free: 0 or the
    // error number (183 when every id tried was taken).
    [[nodiscard]] platform::Error Create(const std::function<uint32_t()>& nextId) {
        const bool command = role_ == LineRole::kCommand;
        auto error = platform::kErrorAlreadyExists;
        for (int attempt = 0; attempt < kIdAttempts && error == platform::kErrorAlreadyExists;
             ++attempt) {
            id_ = nextId();
            ownName_ = MakeMailslotName(id_, command ? kKindServerCommand : kKindServerEvent);
            clientName_ = MakeMailslotName(id_, command ? kKindClientCommand : kKindClientEvent);
            error = reader_.Create(ownName_, win9x_);
        }
        return error;
    }

    // Serves the line with this conversation from now on.
    [[nodiscard]] bool Start(std::unique_ptr<LineConversation> conversation) {
        conversation_ = std::move(conversation);
        return thread_.Start([this] { Serve(); }, [this] { reader_.Wake(); });
    }
    void Stop() { thread_.Stop(); }
    [[nodiscard]] bool Finished() const { return thread_.Finished(); }

  private:
    void Serve() {
        try {
            Converse();
        } catch (const std::bad_alloc&) {
            // This line's message or answer did not fit in memory: it ends, the others go on.
            LogLine("line " + std::to_string(id_) + " ends: out of memory");
        }
        if (win9x_) {
            writer_.SendCloseByte();
        }
    }

    void Converse() {
        uint32_t lastCheck = platform::TickCount();
        std::span<const uint8_t> message;
        while (!thread_.Stopping()) {
            const MailslotReader::Status status = reader_.Receive(message, conversation_->PollMs());
            const Arrival arrival = status == MailslotReader::Status::kMessage   ? Arrival::kMessage
                                    : status == MailslotReader::Status::kTimeout ? Arrival::kNothing
                                                                                 : Arrival::kEnded;
            if (ServeLinePass(*conversation_, arrival, message, *this) == LineOutcome::kClose) {
                return;
            }
            if (arrival == Arrival::kMessage) {
                timer_.Answered();
            }
            const bool connected = conversation_->Connected();
            if (timer_.Expired(connected)) {
                return;
            }
            const uint32_t now = platform::TickCount();
            if (now - lastCheck >= kPresenceCheckMs) {
                lastCheck = now;
                if (connected ? !ClientPresent() : ClientGaveUp(now)) {
                    return;  // the client has gone, or never came
                }
            }
        }
    }

    // Before the handshake: true once the client has given the line up (its wait for the line's
    // id ran out, or it could not open this line's mailslot), which shows as its mailslot of the
    // line gone again, or not there kClientMailslotWaitMs after the line was made.
    [[nodiscard]] bool ClientGaveUp(uint32_t now) {
        if (MailslotExists(clientName_)) {
            clientSeen_ = true;
            return false;
        }
        return clientSeen_ || now - created_ >= kClientMailslotWaitMs;
    }

    // False once the client has closed its mailslot. The writer stays open (with the room it
    // keeps for large answers) while the client is there.
    [[nodiscard]] bool ClientPresent() {
        return writer_.IsOpen() ? writer_.ReaderPresent()
                                : writer_.Open(clientName_, win9x_) == platform::kOk;
    }

    [[nodiscard]] bool OpenWriter() {
        return writer_.IsOpen() || writer_.Open(clientName_, win9x_) == platform::kOk;
    }

    bool Send(std::span<const uint8_t> message) override {
        return OpenWriter() && writer_.Send(message, config_.ackTimeoutMs, thread_.StopFlag());
    }

    std::span<uint8_t> Room(size_t size) override {
        return OpenWriter() ? writer_.Room(size) : std::span<uint8_t>();
    }

    bool SendRoom(size_t size) override { return writer_.SendRoom(size); }

    const ServerConfig& config_;
    LineSlots::Slot slot_;  // given back once the line's mailslots are closed
    LineRole role_;
    bool win9x_;
    LineTimer timer_;
    uint32_t created_;
    bool clientSeen_ = false;  // the client's mailslot of the line has been there
    uint32_t id_ = 0;
    std::string ownName_;
    std::string clientName_;
    std::unique_ptr<LineConversation> conversation_;
    MailslotReader reader_;
    MailslotWriter writer_;
    LineThread thread_;
};

void ReportStartFailure(const ObjectNames& names, uint32_t serverError) {
    ControlBlock block;
    if (block.Open(names) != platform::kOk) {
        return;
    }
    {
        const ControlBlock::Guard guard(block, kLockWaitMs);
        if (!guard.Held()) {
            return;
        }
        const uint32_t id = block.Read(ControlSlot::kServerMailslotId);
        if (id != 0 && id != kWithdrawn && MailslotExists(MakeMailslotName(id, kKindServerMain))) {
            return;
        }
        static_cast<void>(block.Write(ControlSlot::kServerError, serverError));
        static_cast<void>(block.Write(ControlSlot::kServerPort, kWithdrawn));
        static_cast<void>(block.Write(ControlSlot::kServerMailslotId, kWithdrawn));
    }
    block.Wake();
}

MailslotFrontEnd::MailslotFrontEnd(ServerCore& core, const ServerConfig& config, ObjectNames names,
                                   bool win9x, TcpFrontEnd* network)
    : core_(core),
      config_(config),
      names_(std::move(names)),
      win9x_(win9x),
      network_(network),
      slots_(config.maxLines, "lines") {
    std::random_device seed;
    nextId_ = seed() % 0x7FFF0000u + 1;
}

MailslotFrontEnd::~MailslotFrontEnd() {
    lines_.Close();
    if (prober_.joinable()) {
        prober_.join();
    }
}

uint32_t MailslotFrontEnd::NextId() {
    const std::lock_guard lock(idMutex_);
    do {
        ++nextId_;
    } while (nextId_ == 0 || nextId_ == kWithdrawn || nextId_ == mainId_);
    return nextId_;
}

bool MailslotFrontEnd::AnotherServerRuns() {
    const ControlBlock::Guard guard(block_, kLockWaitMs);
    if (!guard.Held()) {
        return false;
    }
    const uint32_t id = block_.Read(ControlSlot::kServerMailslotId);
    return id != 0 && id != kWithdrawn && MailslotExists(MakeMailslotName(id, kKindServerMain));
}

bool MailslotFrontEnd::CreateMainMailslot() {
    for (int attempt = 0; attempt < kIdAttempts; ++attempt) {
        const uint32_t id = NextId();
        const auto error = main_.Create(MakeMailslotName(id, kKindServerMain), win9x_);
        if (error == platform::kOk) {
            mainId_ = id;
            return true;
        }
        if (error != platform::kErrorAlreadyExists) {
            return false;
        }
    }
    return false;
}

uint32_t MailslotFrontEnd::MessageCap() {
    std::unique_lock lock(capMutex_);
    capFound_.wait(lock, [this] { return capKnown_; });
    return messageCap_;
}

void MailslotFrontEnd::ProbeMessageCap(const std::string& name, uint32_t wanted) {
    uint32_t cap = 0;
    try {
        cap = FindMessageCap(name, wanted);
    } catch (const std::bad_alloc&) {
        LogLine("cannot probe the mailslot message size: out of memory");
    }
    {
        const std::lock_guard lock(capMutex_);
        messageCap_ = cap;
        capKnown_ = true;
    }
    capFound_.notify_all();
}

void MailslotFrontEnd::StartProbe() {
    if (win9x_) {
        ProbeMessageCap(std::string(), 0);  // chunks of kChunkSize bytes
        return;
    }
    uint64_t wanted = 0;
    const auto need = [&wanted](const Camera& camera, uint16_t code, uint32_t header) {
        const PropertyDefinition* property = camera.Property(code);
        const uint64_t value =
            property != nullptr ? property->current.number : kDefaultTransferLimit;
        wanted = std::max(wanted, value + header);
    };
    for (const Camera* camera : core_.NamedCameras()) {
        need(*camera, kPropMaxIncoming, kResponseHeaderSize);
        need(*camera, kPropMaxOutgoing, kRequestHeaderSize);
    }
    // The cameras that a device section detects later have the default limits.
    wanted = std::max<uint64_t>(wanted, kDefaultTransferLimit + kRequestHeaderSize);
    const std::string name = MakeMailslotName(NextId(), kKindProbe);
    const auto size = static_cast<uint32_t>(std::min<uint64_t>(wanted, UINT32_MAX - 1));
    try {
        prober_ = std::thread([this, name, size] { ProbeMessageCap(name, size); });
    } catch (const std::system_error&) {
        ProbeMessageCap(name, size);
    }
}

uint32_t MailslotFrontEnd::FindMessageCap(const std::string& name, uint32_t wanted) {
    if (wanted == 0) {
        return 0;
    }
    const uint32_t probed = server::ProbeMessageCap(name, wanted);
    if (probed == 0 || probed >= wanted) {
        return 0;
    }
    std::string text = "mailslot messages carry at most ";
    text += std::to_string(probed);
    text += " bytes here: mailslot sessions announce 0xD02E and 0xD02F within that";
    LogNote(text);
    return probed;
}

uint16_t MailslotFrontEnd::StartNetwork() {
    if (network_ == nullptr) {
        return 0;
    }
    const auto error = network_->Listen();
    if (error != platform::kOk || !network_->StartServing()) {
        std::string text = "no port for network clients: ";
        text += ErrorText(error);
        LogLine(text);
        return 0;
    }
    return network_->Endpoint().port;
}

bool MailslotFrontEnd::Publish() {
    const ControlBlock::Guard guard(block_, kLockWaitMs);
    if (!guard.Held()) {
        return false;
    }
    if (config_.serverError != 0 && config_.serverErrorAt == ServerErrorTrigger::kStart) {
        return block_.Write(ControlSlot::kServerError, config_.serverError);
    }
    if (!config_.publish) {
        return true;
    }
    // Both under one hold of the mutex: a client sees the server whole.
    return (port_ == 0 || block_.Write(ControlSlot::kServerPort, port_)) &&
           block_.Write(ControlSlot::kServerMailslotId, mainId_);
}

void MailslotFrontEnd::OnMainMessage(std::span<const uint8_t> message) {
    const platform::NamedObjectScope names;
    LineKind kind = LineKind::kCommand;
    if (ParseLineRequest(message, kind) != WireError::kNone) {
        return;  // the main mailslot has no way to answer; the client's wait runs out
    }
    if (config_.serverError != 0 && config_.serverErrorAt == ServerErrorTrigger::kLineRequest) {
        PublishServerError(config_.serverError);
        return;
    }
    const LineRole role = kind == LineKind::kCommand ? LineRole::kCommand : LineRole::kEvent;
    bool opened = false;
    try {
        opened = OpenLine(role);
    } catch (const std::bad_alloc&) {
        LogLine("cannot make a line: out of memory");
    }
    if (!opened) {
        PublishServerError(kNoLine);
    }
}

void MailslotFrontEnd::PublishServerError(uint32_t error) {
    {
        const ControlBlock::Guard guard(block_, kLockWaitMs);
        if (!guard.Held()) {
            return;
        }
        static_cast<void>(block_.Write(ControlSlot::kServerError, error));
    }
    block_.Wake();
}

std::unique_ptr<MailslotLine> MailslotFrontEnd::CreateLine(LineRole role, uint32_t idleMs) {
    LineSlots::Slot slot = slots_.Take();
    if (!slot) {
        return nullptr;
    }
    auto line = std::make_unique<MailslotLine>(config_, std::move(slot), role, win9x_, idleMs);
    const auto error = line->Create([this] { return NextId(); });
    if (error != platform::kOk) {
        LogLine("cannot create a line: " + ErrorText(error));
        return nullptr;
    }
    return line;
}

bool MailslotFrontEnd::OpenLine(LineRole role) {
    // Neither a control line nor an event line asked for here belongs to a session.
    std::unique_ptr<MailslotLine> line = CreateLine(role, config_.controlIdleMs);
    if (!line) {
        return false;
    }
    const uint32_t id = line->Id();
    // Control lines open sessions; an event line asked for here has no command line.
    const bool command = role == LineRole::kCommand;
    LineFactory* sessions = command ? static_cast<LineFactory*>(this) : nullptr;
    if (!line->Start(std::make_unique<LineConversation>(core_, role, command ? id : 0, sessions))) {
        LogLine("cannot start a thread for a line");
        return false;
    }
    // The line's mailslot exists before its id is handed out.
    {
        const ControlBlock::Guard guard(block_, kLockWaitMs);
        if (!guard.Held() || !block_.Write(ControlSlot::kLineIdAnswer, id)) {
            return true;  // the control block fails: nor would an error reach the client
        }
    }
    block_.Wake();
    static_cast<void>(lines_.Add(std::move(line)));
    return true;
}

bool MailslotFrontEnd::OpenSessionLines(const SessionMaker& makeSession, LinePair& ids) {
    const platform::NamedObjectScope names;
    try {
        std::unique_ptr<MailslotLine> command = CreateLine(LineRole::kCommand, 0);
        std::unique_ptr<MailslotLine> event = command ? CreateLine(LineRole::kEvent, 0) : nullptr;
        if (!command || !event) {
            return false;
        }
        const LinePair made{command->Id(), event->Id()};
        const std::shared_ptr<Session> session = makeSession(made);
        session->LimitMessages(MessageCap());
        // Both mailslots exist now; the client may attach once the ids are answered.
        if (!command->Start(
                std::make_unique<LineConversation>(core_, LineRole::kCommand, session)) ||
            !event->Start(std::make_unique<LineConversation>(core_, LineRole::kEvent, session))) {
            LogLine("cannot start a thread for a line");
            return false;
        }
        if (!lines_.Add(std::move(command)) || !lines_.Add(std::move(event))) {
            return false;
        }
        ids = made;
        return true;
    } catch (const std::bad_alloc&) {
        LogLine("cannot make a session's lines: out of memory");
        return false;
    }
}

LinePair MailslotFrontEnd::UnusedLineIds() {
    // Ids are never given twice, so these two will have no mailslots.
    const uint32_t command = NextId();
    return {command, NextId()};
}

bool MailslotFrontEnd::Busy() {
    const bool lines = lines_.Reap();
    const bool network = network_ != nullptr && network_->Busy();
    return lines || network;
}

bool MailslotFrontEnd::WithdrawIfIdle() {
    // A client between its interlock and its line id is attaching: not idle.
    if (interlock_) {
        const platform::WaitResult result = platform::WaitMutex(interlock_.Get(), 0);
        if (result != platform::WaitResult::kSignaled &&
            result != platform::WaitResult::kAbandoned) {
            return false;
        }
    }
    bool withdrawn = false;
    {
        const ControlBlock::Guard guard(block_, kLockWaitMs);
        if (guard.Held() && main_.Waiting() == 0 && (network_ == nullptr || !network_->Busy())) {
            Withdraw();
            withdrawn = true;
        }
    }
    if (interlock_) {
        static_cast<void>(platform::ReleaseMutexObject(interlock_.Get()));
    }
    return withdrawn;
}

void MailslotFrontEnd::Withdraw() {
    const ControlBlock::Guard guard(block_, kLockWaitMs);
    if (guard.Held()) {
        static_cast<void>(block_.Write(ControlSlot::kServerPort, kWithdrawn));
        static_cast<void>(block_.Write(ControlSlot::kServerMailslotId, kWithdrawn));
    }
}

StopReason MailslotFrontEnd::Run(const std::atomic<bool>& stopRequested) {
    if (block_.Open(names_, config_.wakeClients) != platform::kOk) {
        return StopReason::kFailed;
    }
    if (AnotherServerRuns()) {
        return StopReason::kOtherServer;
    }
    platform::MutexHandle interlock = nullptr;
    if (platform::CreateMutexObject(names_.interlockMutex, &interlock) == platform::kOk) {
        interlock_.Reset(interlock);
    }
    StartProbe();
    if (!CreateMainMailslot()) {
        Withdraw();
        return StopReason::kFailed;
    }
    port_ = StartNetwork();
    const uint32_t start = platform::TickCount();
    bool published = false;
    std::span<const uint8_t> message;
    StopReason reason = StopReason::kRequested;
    for (;;) {
        if (stopRequested) {
            reason = StopReason::kRequested;
            break;
        }
        const uint32_t now = platform::TickCount();
        if (!published && now - start >= config_.publishDelayMs && Publish()) {
            block_.Wake();
            published = true;
            idleSince_ = now;  // clients can only come from now on
        }
        if (config_.exitAfterMs != 0 && now - start >= config_.exitAfterMs) {
            reason = StopReason::kExitAfter;
            break;
        }
        if (Busy()) {
            idleSince_ = now;
        } else if (published && config_.idleExitMs != 0 && now - idleSince_ >= config_.idleExitMs &&
                   WithdrawIfIdle()) {
            reason = StopReason::kIdle;
            break;
        }
        const MailslotReader::Status status = main_.Receive(message, kMainPollMs);
        if (status == MailslotReader::Status::kMessage) {
            OnMainMessage(message);
        } else if (status == MailslotReader::Status::kFailed) {
            reason = StopReason::kFailed;
            break;
        }
    }
    Withdraw();
    lines_.Close();
    if (network_ != nullptr) {
        network_->Close();
    }
    return reason;
}

}  // namespace zv::server
