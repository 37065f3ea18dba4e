// The local front end: the rendezvous through the control block, the main mailslot that hands
// out lines, and one thread per line that carries its messages to the core.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/line_conversation.h"
#include "core/server_core.h"
#include "mailslot/control_block.h"
#include "mailslot/names.h"
#include "mailslot/transfer.h"
#include "server_config.h"

namespace zv::server {

class MailslotLine;

// Why Run ended.
enum class StopReason {
    kIdle,         // no client line was open for the idle time
    kExitAfter,    // the configured lifetime passed
    kRequested,    // the process was asked to stop
    kOtherServer,  // another server already serves this channel
    kFailed,       // the rendezvous could not be set up
};

class MailslotFrontEnd {
  public:
    MailslotFrontEnd(const ServerCore& core, const ServerConfig& config, ObjectNames names,
                     bool win9x);
    ~MailslotFrontEnd();
    MailslotFrontEnd(const MailslotFrontEnd&) = delete;
    MailslotFrontEnd& operator=(const MailslotFrontEnd&) = delete;

    // Serves until one of the stop reasons; stopRequested is polled. Everything it created is
    // closed again and the server withdrawn from the control block before it returns.
    [[nodiscard]] StopReason Run(const std::atomic<bool>& stopRequested);

  private:
    [[nodiscard]] bool AnotherServerRuns();
    [[nodiscard]] bool CreateMainMailslot();
    // Publishes the main mailslot id (or the configured ServerError); false to try again later.
    [[nodiscard]] bool Publish();
    void OnMainMessage(std::span<const uint8_t> message);
    void OpenLine(LineRole role);
    void ReapLines();
    [[nodiscard]] bool WithdrawIfIdle();
    void Withdraw();
    void CloseLines();
    [[nodiscard]] uint32_t NextId();

    const ServerCore& core_;
    ServerConfig config_;
    ObjectNames names_;
    bool win9x_;
    ControlBlock block_;
    platform::Mutex interlock_;
    MailslotReader main_;
    uint32_t mainId_ = 0;
    uint32_t nextId_ = 0;
    std::vector<std::unique_ptr<MailslotLine>> lines_;
    uint32_t idleSince_ = 0;
};

}  // namespace zv::server
