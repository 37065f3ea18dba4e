#include "mailslot/front_end.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <span>

#include "core/line_conversation.h"
#include "platform/errors.h"
#include "platform/time.h"
#include "tcp/front_end.h"
#include "wire/line_request_message.h"

namespace zv::server {
namespace {

// How long the main loop and the line threads wait for a message before they look at the clock.
constexpr uint32_t kMainPollMs = 20;
// How often a line checks that its client is still there.
constexpr uint32_t kPresenceCheckMs = 100;
// How long a line waits for its client's handshake.
constexpr uint32_t kHandshakeWaitMs = 10000;
// How long this server waits for the control mutex.
constexpr uint32_t kLockWaitMs = 5000;
// How many fresh ids a new mailslot may try before the server gives up on it.
constexpr int kIdAttempts = 64;

}  // namespace

// One line: this server's receiving mailslot, the client's mailslot that answers go to, and the
// thread that carries messages between them and the conversation.
class MailslotLine final : private ReplySink {
  public:
    MailslotLine(const ServerConfig& config, LineRole role, uint32_t id, bool win9x)
        : config_(config),
          win9x_(win9x),
          id_(id),
          ownName_(MakeMailslotName(
              id, role == LineRole::kCommand ? kKindServerCommand : kKindServerEvent)),
          clientName_(MakeMailslotName(
              id, role == LineRole::kCommand ? kKindClientCommand : kKindClientEvent)) {}

    ~MailslotLine() { thread_.Join(); }
    MailslotLine(const MailslotLine&) = delete;
    MailslotLine& operator=(const MailslotLine&) = delete;

    [[nodiscard]] uint32_t Id() const { return id_; }

    // Creates the receiving mailslot: 0, 183 when its name is taken, or another error number.
    [[nodiscard]] uint32_t Create() { return reader_.Create(ownName_, win9x_); }

    // Serves the line with this conversation from now on.
    [[nodiscard]] bool Start(std::unique_ptr<LineConversation> conversation) {
        conversation_ = std::move(conversation);
        return thread_.Start([this] { Serve(); }, [this] { reader_.Wake(); });
    }
    void Stop() { thread_.Stop(); }
    [[nodiscard]] bool Finished() const { return thread_.Finished(); }

  private:
    void Serve() {
        const uint32_t opened = platform::TickCount();
        uint32_t lastCheck = opened;
        std::span<const uint8_t> message;
        while (!thread_.Stopping()) {
            const MailslotReader::Status status = reader_.Receive(message, conversation_->PollMs());
            const Arrival arrival = status == MailslotReader::Status::kMessage   ? Arrival::kMessage
                                    : status == MailslotReader::Status::kTimeout ? Arrival::kNothing
                                                                                 : Arrival::kEnded;
            if (ServeLinePass(*conversation_, arrival, message, *this) == LineOutcome::kClose) {
                break;
            }
            const uint32_t now = platform::TickCount();
            if (now - lastCheck >= kPresenceCheckMs) {
                lastCheck = now;
                const bool gone =
                    conversation_->Connected() ? !ReopenWriter() : now - opened >= kHandshakeWaitMs;
                if (gone) {
                    break;
                }
            }
        }
        if (win9x_) {
            writer_.SendCloseByte();
        }
    }

    // Opens the client's mailslot afresh: false once the client has closed it. (The old handle is
    // closed first: Win32 refuses a second writer beside it.)
    [[nodiscard]] bool ReopenWriter() {
        writer_.Close();
        return writer_.Open(clientName_, win9x_) == platform::kOk;
    }

    bool Send(std::span<const uint8_t> message) override {
        if (!writer_.IsOpen() && writer_.Open(clientName_, win9x_) != platform::kOk) {
            return false;
        }
        return writer_.Send(message, config_.ackTimeoutMs, thread_.StopFlag());
    }

    const ServerConfig& config_;
    bool win9x_;
    uint32_t id_;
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

MailslotFrontEnd::MailslotFrontEnd(ServerCore& core, const ServerConfig& config, ObjectNames names,
                                   bool win9x, TcpFrontEnd* network)
    : core_(core), config_(config), names_(std::move(names)), win9x_(win9x), network_(network) {
    std::random_device seed;
    nextId_ = seed() % 0x7FFF0000u + 1;
}

MailslotFrontEnd::~MailslotFrontEnd() {
    lines_.Close();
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
        const uint32_t error = main_.Create(MakeMailslotName(id, kKindServerMain), win9x_);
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

void MailslotFrontEnd::ProbeMessageCap() {
    if (win9x_) {
        return;  // chunks of kChunkSize bytes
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
    const uint32_t probed =
        server::ProbeMessageCap(MakeMailslotName(NextId(), kKindProbe),
                                static_cast<uint32_t>(std::min<uint64_t>(wanted, UINT32_MAX - 1)));
    if (probed == 0 || probed >= wanted) {
        return;
    }
    messageCap_ = probed;
}

uint16_t MailslotFrontEnd::StartNetwork() {
    if (network_ == nullptr) {
        return 0;
    }
    const uint32_t error = network_->Listen();
    if (error != platform::kOk || !network_->StartServing()) {
        std::fprintf(stderr, "camera server: no port for network clients (error %u)\n",
                     static_cast<unsigned>(error));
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
    LineKind kind = LineKind::kCommand;
    if (ParseLineRequest(message, kind) != WireError::kNone) {
        return;  // the main mailslot has no way to answer; the client's wait runs out
    }
    if (config_.serverError != 0 && config_.serverErrorAt == ServerErrorTrigger::kLineRequest) {
        const ControlBlock::Guard guard(block_, kLockWaitMs);
        if (guard.Held()) {
            static_cast<void>(block_.Write(ControlSlot::kServerError, config_.serverError));
        }
        return;
    }
    OpenLine(kind == LineKind::kCommand ? LineRole::kCommand : LineRole::kEvent);
}

std::unique_ptr<MailslotLine> MailslotFrontEnd::CreateLine(LineRole role) {
    for (int attempt = 0; attempt < kIdAttempts; ++attempt) {
        auto line = std::make_unique<MailslotLine>(config_, role, NextId(), win9x_);
        const uint32_t error = line->Create();
        if (error == platform::kOk) {
            return line;
        }
        if (error != platform::kErrorAlreadyExists) {
            return nullptr;
        }
    }
    return nullptr;
}

void MailslotFrontEnd::OpenLine(LineRole role) {
    std::unique_ptr<MailslotLine> line = CreateLine(role);
    if (!line) {
        return;
    }
    const uint32_t id = line->Id();
    // Control lines open sessions; an event line asked for here has no command line.
    const bool command = role == LineRole::kCommand;
    LineFactory* sessions = command ? static_cast<LineFactory*>(this) : nullptr;
    if (!line->Start(std::make_unique<LineConversation>(core_, role, command ? id : 0, sessions))) {
        return;
    }
    // The line's mailslot exists before its id is handed out.
    const ControlBlock::Guard guard(block_, kLockWaitMs);
    if (!guard.Held() || !block_.Write(ControlSlot::kLineIdAnswer, id)) {
        return;
    }
    static_cast<void>(lines_.Add(std::move(line)));
}

bool MailslotFrontEnd::OpenSessionLines(const SessionMaker& makeSession, LinePair& ids) {
    std::unique_ptr<MailslotLine> command = CreateLine(LineRole::kCommand);
    std::unique_ptr<MailslotLine> event = CreateLine(LineRole::kEvent);
    if (!command || !event) {
        return false;
    }
    const LinePair made{command->Id(), event->Id()};
    const std::shared_ptr<Session> session = makeSession(made);
    session->LimitMessages(messageCap_);
    // Both mailslots exist now; the client may attach once the ids are answered.
    if (!command->Start(std::make_unique<LineConversation>(core_, LineRole::kCommand, session)) ||
        !event->Start(std::make_unique<LineConversation>(core_, LineRole::kEvent, session)) ||
        !lines_.Add(std::move(command)) || !lines_.Add(std::move(event))) {
        return false;
    }
    ids = made;
    return true;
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
    if (block_.Open(names_) != platform::kOk) {
        return StopReason::kFailed;
    }
    if (AnotherServerRuns()) {
        return StopReason::kOtherServer;
    }
    platform::MutexHandle interlock = nullptr;
    if (platform::CreateMutexObject(names_.interlockMutex, &interlock) == platform::kOk) {
        interlock_.Reset(interlock);
    }
    ProbeMessageCap();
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
