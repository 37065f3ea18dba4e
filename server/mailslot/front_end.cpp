#include "mailslot/front_end.h"

#include <random>
#include <system_error>
#include <thread>

#include "core/line_conversation.h"
#include "platform/errors.h"
#include "platform/time.h"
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

    ~MailslotLine() { Join(); }
    MailslotLine(const MailslotLine&) = delete;
    MailslotLine& operator=(const MailslotLine&) = delete;

    [[nodiscard]] uint32_t Id() const { return id_; }

    // Creates the receiving mailslot: 0, 183 when its name is taken, or another error number.
    [[nodiscard]] uint32_t Create() { return reader_.Create(ownName_, win9x_); }

    // Serves the line with this conversation from now on.
    [[nodiscard]] bool Start(std::unique_ptr<LineConversation> conversation) {
        conversation_ = std::move(conversation);
        try {
            thread_ = std::thread([this] { Serve(); });
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

    void Stop() {
        stop_ = true;
        reader_.Wake();
    }

    void Join() {
        if (thread_.joinable()) {
            Stop();
            thread_.join();
        }
    }

    [[nodiscard]] bool Finished() const { return finished_; }

  private:
    void Serve() {
        const uint32_t opened = platform::TickCount();
        uint32_t lastCheck = opened;
        std::vector<uint8_t> message;
        while (!stop_) {
            const MailslotReader::Status status = reader_.Receive(message, conversation_->PollMs());
            if (status == MailslotReader::Status::kMessage) {
                if (conversation_->OnMessage(message, *this) == LineConversation::Outcome::kClose) {
                    break;
                }
            } else if (status != MailslotReader::Status::kTimeout) {
                break;
            }
            if (conversation_->OnIdle(*this) == LineConversation::Outcome::kClose) {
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
        finished_ = true;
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
        return writer_.Send(message, config_.ackTimeoutMs, stop_);
    }

    const ServerConfig& config_;
    bool win9x_;
    uint32_t id_;
    std::string ownName_;
    std::string clientName_;
    std::unique_ptr<LineConversation> conversation_;
    MailslotReader reader_;
    MailslotWriter writer_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> finished_{false};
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
                                   bool win9x)
    : core_(core), config_(config), names_(std::move(names)), win9x_(win9x) {
    std::random_device seed;
    nextId_ = seed() % 0x7FFF0000u + 1;
}

MailslotFrontEnd::~MailslotFrontEnd() {
    CloseLines();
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

bool MailslotFrontEnd::Publish() {
    const ControlBlock::Guard guard(block_, kLockWaitMs);
    if (!guard.Held()) {
        return false;
    }
    if (config_.serverError != 0 && config_.serverErrorAt == ServerErrorTrigger::kStart) {
        return block_.Write(ControlSlot::kServerError, config_.serverError);
    }
    return !config_.publish || block_.Write(ControlSlot::kServerMailslotId, mainId_);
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
    static_cast<void>(AddLine(std::move(line)));
}

bool MailslotFrontEnd::OpenSessionLines(const SessionMaker& makeSession, LinePair& ids) {
    std::unique_ptr<MailslotLine> command = CreateLine(LineRole::kCommand);
    std::unique_ptr<MailslotLine> event = CreateLine(LineRole::kEvent);
    if (!command || !event) {
        return false;
    }
    const LinePair made{command->Id(), event->Id()};
    const std::shared_ptr<Session> session = makeSession(made);
    // Both mailslots exist now; the client may attach once the ids are answered.
    if (!command->Start(std::make_unique<LineConversation>(core_, LineRole::kCommand, session)) ||
        !event->Start(std::make_unique<LineConversation>(core_, LineRole::kEvent, session)) ||
        !AddLine(std::move(command)) || !AddLine(std::move(event))) {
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

bool MailslotFrontEnd::AddLine(std::unique_ptr<MailslotLine> line) {
    const std::lock_guard lock(linesMutex_);
    if (closing_) {
        return false;  // the line stops as it is destroyed
    }
    lines_.push_back(std::move(line));
    return true;
}

bool MailslotFrontEnd::ReapLines() {
    std::vector<std::unique_ptr<MailslotLine>> finished;
    const std::lock_guard lock(linesMutex_);
    for (auto& line : lines_) {
        if (line->Finished()) {
            finished.push_back(std::move(line));
        }
    }
    std::erase(lines_, nullptr);
    return !lines_.empty();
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
        if (guard.Held() && main_.Waiting() == 0) {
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

void MailslotFrontEnd::CloseLines() {
    std::vector<std::unique_ptr<MailslotLine>> lines;
    {
        const std::lock_guard lock(linesMutex_);
        closing_ = true;
        lines.swap(lines_);
    }
    // Outside the lock: a control line being joined may be adding a session's lines.
    for (const auto& line : lines) {
        line->Stop();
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
    if (!CreateMainMailslot()) {
        Withdraw();
        return StopReason::kFailed;
    }
    const uint32_t start = platform::TickCount();
    bool published = false;
    std::vector<uint8_t> message;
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
        if (ReapLines()) {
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
    CloseLines();
    return reason;
}

}  // namespace zv::server
