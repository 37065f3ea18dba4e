// The local front end: the rendezvous through the control block, the main mailslot that hands
// out lines, the lines of the sessions that control lines open, and one thread per line that
// carries its messages to the core. A network front end may serve beside it: its port is
// published and withdrawn with the main mailslot id, and its clients keep the server from idling
// out.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/line_conversation.h"
#include "core/line_threads.h"
#include "core/server_core.h"
#include "mailslot/control_block.h"
#include "mailslot/names.h"
#include "mailslot/transfer.h"
#include "server_config.h"

namespace zv::server {

class MailslotLine;
class TcpFrontEnd;

// The ServerError that a server which cannot serve (its configuration is broken) publishes, so
// that a client waiting for it ends at once: the result the client gives when no server starts.
inline constexpr uint32_t kServerCannotStart = 0x0C00008Bu;

// The ServerError that answers a line request for which no line can be made (the system's
// resources have run out, or the server serves max-lines already): the client's communication
// failure, at once instead of after its time-out.
inline constexpr uint32_t kNoLine = 2;

// Publishes serverError and withdraws, unless another server already serves the channel.
void ReportStartFailure(const ObjectNames& names, uint32_t serverError);

class MailslotFrontEnd final : private LineFactory {
  public:
    // network: the front end for network clients that serves beside this one, not yet listening;
    // null for none.
    MailslotFrontEnd(ServerCore& core, const ServerConfig& config, ObjectNames names, bool win9x,
                     TcpFrontEnd* network);
    ~MailslotFrontEnd();
    MailslotFrontEnd(const MailslotFrontEnd&) = delete;
    MailslotFrontEnd& operator=(const MailslotFrontEnd&) = delete;

    // Serves until one of the stop reasons; stopRequested is polled. Everything it created is
    // closed again and the server withdrawn from the control block before it returns.
    [[nodiscard]] StopReason Run(const std::atomic<bool>& stopRequested);

  private:
    [[nodiscard]] bool AnotherServerRuns();
    [[nodiscard]] bool CreateMainMailslot();
    // NT family: finds how large a message the mailslots carry, up to what the cameras' transfer
    // limits need (worked out here, before any client is served), and keeps it in messageCap_
    // when they carry less. The probe runs on a thread of its own while the server publishes
    // itself and answers its first clients: only sessions need its answer.
    void StartProbe();
    // The probe's thread: probes with the mailslot name and the size wanted (0: no probe), then
    // makes the answer known.
    void ProbeMessageCap(const std::string& name, uint32_t wanted);
    // The cap found, 0 when the mailslots carry what is wanted.
    [[nodiscard]] uint32_t FindMessageCap(const std::string& name, uint32_t wanted);
    // The probe's answer, once it has one.
    [[nodiscard]] uint32_t MessageCap();
    // Starts the network front end; its port, or 0 when it does not serve.
    [[nodiscard]] uint16_t StartNetwork();
    // Publishes the network port and the main mailslot id (or the configured ServerError); false
    // to try again later.
    [[nodiscard]] bool Publish();
    void OnMainMessage(std::span<const uint8_t> message);
    void PublishServerError(uint32_t error);
    // A line asked for on the main mailslot; its id goes out through LineIdAnswer. False when no
    // line could be made.
    [[nodiscard]] bool OpenLine(LineRole role);
    // A line whose mailslot exists under a fresh id, not yet served, which may go idleMs without a
    // message (0: no limit); null when none could be made (the log says why).
    [[nodiscard]] std::unique_ptr<MailslotLine> CreateLine(LineRole role, uint32_t idleMs);
    [[nodiscard]] bool OpenSessionLines(const SessionMaker& makeSession, LinePair& ids) override;
    [[nodiscard]] LinePair UnusedLineIds() override;
    // Drops the finished lines of both front ends; true when any client is being served.
    [[nodiscard]] bool Busy();
    [[nodiscard]] bool WithdrawIfIdle();
    void Withdraw();
    [[nodiscard]] uint32_t NextId();

    ServerCore& core_;
    ServerConfig config_;
    ObjectNames names_;
    bool win9x_;
    TcpFrontEnd* network_;
    uint16_t port_ = 0;  // the network front end's, once it serves
    ControlBlock block_;
    platform::Mutex interlock_;
    MailslotReader main_;
    uint32_t mainId_ = 0;
    std::mutex capMutex_;
    std::condition_variable capFound_;
    bool capKnown_ = false;
    uint32_t messageCap_ = 0;  // the largest message a mailslot carries, 0 for no known limit
    std::thread prober_;
    std::mutex idMutex_;  // line ids are taken by the main thread and by control lines
    uint32_t nextId_ = 0;
    LineSlots slots_;  // every line, control lines and sessions' lines
    RunningLines<MailslotLine> lines_;
    uint32_t idleSince_ = 0;
};

}  // namespace zv::server
