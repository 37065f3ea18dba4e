/*
 * Attaches a client to the camera server and carries its messages over mailslots. EnsureServer
 * launches the server, waits for the id of its main mailslot in the control block, opens that
 * mailslot, requests a command and an event line id through it and closes it again. The waits look
 * at the control block under the control mutex, stop at a server error and relaunch the server at
 * intervals. Sends and receives register the handles they use, so that ClosePair can wake them and
 * wait before it closes. Both lines may share one set of handles, which the closing code has to
 * respect.
 */
#include "transport/mailslot_channel.h"

#include <cstring>
#include <new>
#include <utility>

#include "platform/errors.h"
#include "platform/os_family.h"
#include "platform/owner.h"
#include "platform/time.h"
#include "streams/result.h"
#include "transport/control_block.h"
#include "transport/install.h"
#include "transport/wire.h"

namespace zv {
namespace {

constexpr uint32_t kRelaunchIntervalMs = 1000;
// The longest pause between two looks at the control block or for a server mailslot.
constexpr uint32_t kPollIntervalMs = 1;

platform::SharedMemoryHandle HeldBlock(const platform::SharedMemory* holder) {
    return holder != nullptr ? holder->Get() : nullptr;
}

// One slot of the block: through view on the holder's handle when there is one, else by name.
Result ReadSlot(ControlBlockView& view, const platform::SharedMemory* holder,
                const std::string& blockName, uint32_t slot, uint32_t* out) {
    // The view works only with an open handle; without one, the slot is reached by opening the
    // block by name for this single access.
    const platform::SharedMemoryHandle block = HeldBlock(holder);
    return block != nullptr ? view.Read(block, slot, out)
                            : ReadFileMap(nullptr, blockName, slot, out);
}

Result WriteSlot(ControlBlockView& view, const platform::SharedMemory* holder,
                 const std::string& blockName, uint32_t slot, uint32_t value) {
    const platform::SharedMemoryHandle block = HeldBlock(holder);
    return block != nullptr ? view.Write(block, slot, value)
                            : WriteFileMap(nullptr, blockName, slot, value);
}

// One look at the server during a wait: takes the control mutex within waitMs, reads
// ServerError and releases the mutex. 0 to go on waiting, 2 on failure, else the server's error.
Result WatchServerError(CNamedMutex& mutex, uint32_t waitMs, ControlBlockView& view,
                        const platform::SharedMemory* holder, const std::string& blockName) {
    // A mutex that cannot be had within waitMs ends the caller's wait as a communication failure,
    // just as an unreadable slot does.
    CNamedMutexLock lock(mutex, waitMs);
    if (!lock.held()) {
        return VX_ERR_COMMUNICATION;
    }
    uint32_t error = 0;
    const auto read = ReadSlot(view, holder, blockName, kSlotServerError, &error);
    lock.Release();
    if (read != VX_OK) {
        return VX_ERR_COMMUNICATION;
    }
    return Result(error);
}

// The pause between two looks of a wait: kPollIntervalMs, ended early when the server sets the
// rendezvous' wake-up event (it does so right after writing a slot that a client waits for, and
// after making the mailslot whose id it then writes). The event is opened, or created, at the
// first pause; a server that never sets it leaves every pause at the full interval, so the wait
// polls exactly as without it.
class RendezvousPause {
  public:
    explicit RendezvousPause(std::string name) : name_(std::move(name)) {}

    // Before each look: clears the event, so that only a set made after this ends the next pause
    // early (a set before it comes after a write that the look sees).
    void Arm() {
        // Before the first Wait there is no event yet, so the first Arm does nothing; Wait makes
        // up for that by returning at once after it has opened the event.
        if (event_) {
            static_cast<void>(platform::ResetEventObject(event_.Get()));
        }
    }

    void Wait() {
        if (!event_ && !unavailable_) {
            // Manual reset lets one set wake several waiters, and the event stays set until an Arm
            // clears it.
            platform::EventHandle handle = nullptr;
            if (!name_.empty() && platform::CreateEventObject(name_, platform::EventReset::kManual,
                                                              false, &handle) == platform::kOk) {
                // A set made before the event was open is lost: look again at once.
                event_.Reset(handle);
                return;
            }
            // Creation is tried once; after a failure, or with an empty name, later pauses are
            // plain sleeps.
            unavailable_ = true;
        }
        // A time-out counts as a finished pause. Only a failed wait goes on to the sleep, which
        // keeps the caller's loop from spinning on a broken event.
        if (event_ &&
            platform::WaitEvent(event_.Get(), kPollIntervalMs) != platform::WaitResult::kFailed) {
            return;
        }
        platform::SleepMs(kPollIntervalMs);
    }

  private:
    std::string name_;
    platform::Event event_;
    bool unavailable_ = false;
};

// Whether a reader holds the mailslot of that short name.
bool MailslotReaderExists(const std::string& name) {
    platform::MailslotHandle mailslot = nullptr;
    const auto error = platform::OpenMailslotWriter(name, &mailslot);
    if (error == platform::kOk) {
        platform::CloseMailslot(mailslot);
    }
    // Only "not found" proves that there is no reader. Other errors count as a reader, so that
    // WithdrawDeadServer does not write off a server on a doubtful answer.
    return error != platform::kErrorFileNotFound;
}

}  // namespace

// Makes room for size + 3 bytes, so a size of 100 needs 103 and a later 90 reuses them. The
// contents are not carried over when the buffer is replaced.
bool LineBuffer::Grow(uint32_t size) {
    // Above this limit size + 3 would wrap round to a tiny allocation.
    if (size > UINT32_MAX - 3) {
        return false;
    }
    const uint32_t wanted = size + 3;
    if (bytes_ != nullptr && capacity_ >= wanted) {
        return true;
    }
    // Freed before the new allocation, so the two never exist together; if the allocation fails,
    // the buffer is left empty with capacity 0.
    Free();
    bytes_ = platform::NewOwnedBytes(wanted);
    if (bytes_ == nullptr) {
        return false;
    }
    capacity_ = wanted;
    return true;
}

void LineBuffer::Free() {
    bytes_.reset();
    capacity_ = 0;
}

std::string GetInterlockMutexName(CMailslotChannel& channel, const std::string& name) {
    return JoinObjectName(GetObjectNamePrefix(name), channel.GetInterlockSuffix(name));
}

// Copies the pair and links this object into the channel's list in one step under linesLock_.
// ClosePair empties the member under the same lock, so a call gets either the whole pair, which is
// then seen as in use, or an empty one. The object itself is the list node and must not move while
// it is linked.
CMailslotChannel::EndpointUse::EndpointUse(CMailslotChannel& channel, const MailslotEndpoint& pair)
    : channel_(channel) {
    const platform::CriticalSectionGuard guard(channel_.linesLock_);
    pair_ = pair;
    next_ = channel_.inUse_;
    channel_.inUse_ = this;
}

CMailslotChannel::EndpointUse::~EndpointUse() {
    const platform::CriticalSectionGuard guard(channel_.linesLock_);
    // Calls on several threads may end in any order, so this use need not be at the head. Walking
    // the links themselves lets the head and a middle node be removed alike.
    for (EndpointUse** at = &channel_.inUse_; *at != nullptr; at = &(*at)->next_) {
        if (*at == this) {
            *at = next_;
            break;
        }
    }
}

bool CMailslotChannel::InUse(const MailslotEndpoint& pair) {
    const platform::CriticalSectionGuard guard(linesLock_);
    // One shared handle or event is enough for a match, because a thread that waits on either must
    // not lose it. Nulls are left out, or two empty pairs would match each other.
    for (const EndpointUse* use = inUse_; use != nullptr; use = use->next_) {
        if ((pair.handle != nullptr && use->pair_.handle == pair.handle) ||
            (pair.event != nullptr && use->pair_.event == pair.event)) {
            return true;
        }
    }
    return false;
}

// Takes the pair out of the channel, gets its users to leave and closes it. The other argument is
// the pair that may hold the same handles after ShareCommandLine, or null. Closing an empty pair
// does nothing, so repeated calls are harmless.
void CMailslotChannel::ClosePair(MailslotEndpoint& pair, MailslotEndpoint* other) {
    MailslotEndpoint taken;
    {
        // The member is emptied before the wait below, so that calls starting from now on get no
        // handle and the number of users can only fall.
        const platform::CriticalSectionGuard guard(linesLock_);
        taken = pair;
        pair = MailslotEndpoint{};
        // The twin's copy has to go as well, or closing the other line would close the same handle
        // a second time.
        if (other != nullptr && taken.handle != nullptr && other->handle == taken.handle) {
            other->handle = nullptr;
        }
        if (other != nullptr && taken.event != nullptr && other->event == taken.event) {
            other->event = nullptr;
        }
    }
    // A receive that waits on the pair fails as soon as it is woken; a writer that waits for
    // the reader's acknowledgement is released by the event. Should the thread not leave in
    // time, the pair is left open rather than closed under it.
    if (InUse(taken)) {
        if (taken.handle != nullptr) {
            (void)platform::WakeMailslotReader(taken.handle);
        }
        if (taken.event != nullptr) {
            (void)platform::SetEventObject(taken.event);
        }
        CTickBudget budget;
        // The wait for users to leave is limited by the channel's default timeout, so a close can
        // block for that long.
        budget.Start(defaultTimeout_);
        while (InUse(taken)) {
            if (budget.Expired()) {
                return;
            }
            platform::SleepMs(1);
        }
    }
    if (taken.handle != nullptr) {
        platform::CloseMailslot(taken.handle);
    }
    if (taken.event != nullptr) {
        (void)platform::SetEventObject(taken.event);
        platform::CloseEvent(taken.event);
    }
}

// When the lines share their handles, closing the command pairs also clears the event pairs, and
// the later calls find nothing left to close.
CMailslotChannel::~CMailslotChannel() {
    ClosePair(main_, nullptr);
    ClosePair(commandWrite_, &eventWrite_);
    ClosePair(commandRead_, &eventRead_);
    ClosePair(eventWrite_, &commandWrite_);
    ClosePair(eventRead_, &commandRead_);
    commandBuffer_.Free();
    eventBuffer_.Free();
}

// A message that ReceiveCommandLineInPlace lent must no longer be used once the next command is
// sent, because its memory is given back here. The inner scope ends the use of the read pair
// before the write, which may block.
Result CMailslotChannel::SendCommandLine(const void* message, uint32_t* size, uint32_t) {
    {
        // The answer to this message may come in the memory that the last one lent: hand it back.
        const EndpointUse read(*this, commandRead_);
        platform::ReleaseMailslotView(read.pair().handle);
    }
    // Held until the write returns, so that ClosePair sees this thread for the whole call.
    const EndpointUse use(*this, commandWrite_);
    return WriteMailslot(use.pair().handle, message, size, use.pair().event);
}

Result CMailslotChannel::SendEventLine(const void* message, uint32_t* size, uint32_t) {
    const EndpointUse use(*this, eventWrite_);
    return WriteMailslot(use.pair().handle, message, size, use.pair().event);
}

Result CMailslotChannel::ReceiveCommandLineToStream(StreamTable* sink, uint32_t timeout) {
    const EndpointUse use(*this, commandRead_);
    return ReadMailslotToStream(use.pair().handle, commandBuffer_, sink, timeout, use.pair().event);
}

Result CMailslotChannel::ReceiveCommandLine(void* buffer, uint32_t* size, uint32_t timeout) {
    const EndpointUse use(*this, commandRead_);
    return ReadMailslot(use.pair().handle, commandBuffer_, buffer, size, timeout, use.pair().event);
}

Result CMailslotChannel::ReceiveCommandLineInPlace(uint8_t* buffer, uint32_t* size,
                                                   const uint8_t** message, uint32_t timeout) {
    const EndpointUse use(*this, commandRead_);
    return LendMailslot(use.pair().handle, commandBuffer_, buffer, size, message, timeout,
                        use.pair().event);
}

// Receives on the event line use eventBuffer_ and those on the command line commandBuffer_, so the
// two do not overwrite each other's data even when the lines share a mailslot.
Result CMailslotChannel::ReceiveEventLineToStream(StreamTable* sink, uint32_t timeout) {
    const EndpointUse use(*this, eventRead_);
    return ReadMailslotToStream(use.pair().handle, eventBuffer_, sink, timeout, use.pair().event);
}

Result CMailslotChannel::ReceiveEventLine(void* buffer, uint32_t* size, uint32_t timeout) {
    const EndpointUse use(*this, eventRead_);
    return ReadMailslot(use.pair().handle, eventBuffer_, buffer, size, timeout, use.pair().event);
}

// Makes the event line use the command line's handles. They are copied, not duplicated, so both
// pairs then name the same objects, and whatever closes one pair must pass the other to ClosePair.
// A second call changes nothing, since the pairs are already equal.
Result CMailslotChannel::ShareCommandLine() {
    // The event line's own endpoints, if it has any, would otherwise be lost.
    if (eventWrite_.handle != commandWrite_.handle || eventWrite_.event != commandWrite_.event) {
        ClosePair(eventWrite_, nullptr);
    }
    if (eventRead_.handle != commandRead_.handle || eventRead_.event != commandRead_.event) {
        ClosePair(eventRead_, nullptr);
    }
    eventWrite_ = commandWrite_;
    eventRead_ = commandRead_;
    return VX_OK;
}

// The identity is the channel name, padded with zeros to kClientIdentityNameSize, followed by the
// command line id as a u32. It is built on the first call and copied from identity_ afterwards.
Result CMailslotChannel::GetClientIdentity(uint8_t* out) {
    if (out == nullptr) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    WireReader current(identity_, sizeof identity_);
    current.Seek(kClientIdentityNameSize);
    // A zero id marks an identity that has not been built; while ids_.command is 0 it is therefore
    // built again on each call.
    if (current.U32() == 0) {
        // The name must be shorter than its field, which leaves at least one zero byte behind it.
        if (name_.size() >= kClientIdentityNameSize) {
            return VX_ERR_COMMUNICATION;
        }
        std::memset(identity_, 0, sizeof identity_);
        WireWriter writer(identity_, sizeof identity_);
        writer.Bytes(name_.data(), name_.size());
        writer.Seek(kClientIdentityNameSize);
        writer.U32(ids_.command);
    }
    std::memcpy(out, identity_, sizeof identity_);
    return VX_OK;
}

Result CMailslotChannel::Reserved3() {
    return Result(1);
}

std::string CMailslotChannel::GetInterlockSuffix(const std::string& name) {
    return GetNameSuffixPart(name, kInterlockMutexSuffix);
}

Result CMailslotChannel::RequestEventLineId(const std::string& name, uint32_t* id,
                                            platform::SharedMemory* controlBlock,
                                            uint32_t timeout) {
    return RequestLineId(kLineRequestEvent, name, id, controlBlock, timeout);
}

// Creates a mailslot that this side reads. The NT family uses the mailslot alone, while the 9x
// family pairs it with a named event. On failure out is left as it was; on success it owns the
// handles.
Result CMailslotChannel::CreateOwnMailslot(uint32_t kind, MailslotEndpoint& out, uint32_t id) {
    const platform::OsFamily family = platform::GetOsFamily();
    if (family == platform::OsFamily::kUnsupported) {
        return VX_ERR_COMMUNICATION;
    }
    const std::string name = MakeMailslotName(id, kind);
    platform::MailslotHandle handle = nullptr;
    if (platform::IsNtFamily(family)) {
        const auto security = CreateNullDaclAttributes();
        if (security != VX_OK) {
            return security;
        }
        // Both platform layers make a mailslot reachable by name before its create returns (the
        // Win32 call creates the kernel object; ours binds its socket first), so the NT family
        // does not pause here; the Windows 9x family, which has no such promise, keeps its pause.
        const auto created =
            platform::CreateMailslotReader(name, 0, securityAttributes_.Get(), &handle);
        if (created != platform::kOk) {
            return VX_ERR_COMMUNICATION;
        }
        out.handle = handle;
        out.event = nullptr;
        return VX_OK;
    }
    // The event comes before the mailslot because a 9x peer that opens by name gives up at once
    // when the event is missing, as OpenPeerMailslot does.
    platform::EventHandle rawEvent = nullptr;
    if (platform::CreateEventObject(MakeMailslotEventName(id, kind), platform::EventReset::kManual,
                                    false, &rawEvent) != platform::kOk) {
        return VX_ERR_COMMUNICATION;
    }
    // The wrapper closes the event if the mailslot cannot be created; Release below passes it to
    // out.
    platform::Event event(rawEvent);
    const auto created = platform::CreateMailslotReader(name, 0, nullptr, &handle);
    platform::SleepMs(1);
    if (created != platform::kOk) {
        return VX_ERR_COMMUNICATION;
    }
    out.handle = handle;
    out.event = event.Release();
    return VX_OK;
}

Result CMailslotChannel::RelaunchIfDue(const std::string& name, platform::SharedMemory* holder,
                                       ControlBlockView& view, CTickBudget& relaunch) {
    // A null holder means that the caller only waits and never relaunches.
    if (holder == nullptr || !relaunch.Expired()) {
        return VX_OK;
    }
    // LaunchServer receives the holder and may replace its handle, so the view mapped from the old
    // one has to go first.
    view.Forget();
    if (LaunchServer(name, holder) != VX_OK) {
        return VX_ERR_COMMUNICATION;
    }
    // The next launch is due a full interval after this one, which gives the server time to
    // publish its slots.
    relaunch.Restart();
    return VX_OK;
}

// Opens the mailslot that the peer reads, trying again until it exists, the server reports an
// error or the time is up. The budget is tested at the end of a round, so even a zero budget gets
// one attempt. name_ must already be set, since the names of the mutex, block and event come from
// it.
Result CMailslotChannel::OpenPeerMailslot(uint32_t kind, uint32_t id, MailslotEndpoint& out,
                                          platform::SharedMemory* holder, uint32_t timeout) {
    const platform::OsFamily family = platform::GetOsFamily();
    if (family == platform::OsFamily::kUnsupported) {
        return VX_ERR_COMMUNICATION;
    }
    CNamedMutex mutex;
    if (!mutex.Open(GetControlMutexName(name_))) {
        return VX_ERR_COMMUNICATION;
    }
    if (platform::IsNtFamily(family)) {
        const auto security = CreateNullDaclAttributes();
        if (security != VX_OK) {
            return security;
        }
    }
    const std::string blockName = GetControlBlockName(name_);
    const std::string mailslotName = MakeMailslotName(id, kind);
    ControlBlockView view;
    RendezvousPause pause(GetWakeEventName(name_));
    CTickBudget budget;
    budget.Start(ResolveTimeout(timeout));
    CTickBudget relaunch;
    relaunch.Start(kRelaunchIntervalMs);
    for (;;) {
        // Armed before the attempt: a mailslot that appears just after a failed open then still
        // cuts the pause short.
        pause.Arm();
        platform::MailslotHandle rawHandle = nullptr;
        const bool opened = platform::OpenMailslotWriter(mailslotName, &rawHandle) == platform::kOk;
        platform::Mailslot handle(opened ? rawHandle : nullptr);
        // For the NT family a successful open is all that is needed, and there is no event to go
        // with it.
        if (opened && platform::IsNtFamily(family)) {
            out.handle = handle.Release();
            out.event = nullptr;
            return VX_OK;
        }
        if (platform::IsWindows9xFamily(family)) {
            if (opened) {
                uint32_t written = 0;
                // In the 9x family a successful open is not enough: the mailslot is accepted only
                // after a one-byte probe has been written to it. The loop repeats the probe,
                // watching for a server error and the end of the budget between tries.
                while (platform::WriteMailslotMessage(handle.Get(), &kProbeByte, 1, &written) !=
                       platform::kOk) {
                    const auto watched =
                        WatchServerError(mutex, budget.Remaining(), view, holder, blockName);
                    if (watched != VX_OK) {
                        return watched;
                    }
                    platform::SleepMs(kPollIntervalMs);
                    if (budget.Expired()) {
                        return VX_ERR_COMMUNICATION;
                    }
                }
            }
            platform::EventHandle rawEvent = nullptr;
            // A missing event fails the call at once instead of being waited for, so the peer must
            // have created it by now.
            if (platform::OpenEventByName(MakeMailslotEventName(id, kind), &rawEvent) !=
                platform::kOk) {
                return VX_ERR_COMMUNICATION;
            }
            platform::Event event(rawEvent);
            // With the event there but the mailslot not yet open, the round goes on to the pause,
            // and the event is closed and opened afresh next time.
            if (opened) {
                out.handle = handle.Release();
                out.event = event.Release();
                return VX_OK;
            }
        }
        // Looked at in every unsuccessful round, so that a server which has failed ends the wait
        // with its own error and not with a time-out.
        const auto watched = WatchServerError(mutex, budget.Remaining(), view, holder, blockName);
        if (watched != VX_OK) {
            return watched;
        }
        if (RelaunchIfDue(name_, holder, view, relaunch) != VX_OK) {
            return VX_ERR_COMMUNICATION;
        }
        pause.Wait();
        if (budget.Expired()) {
            return VX_ERR_COMMUNICATION;
        }
    }
}

// Waits until the slot holds a real value and stores it in id. The objects are named after name,
// while a relaunch uses relaunchName: while waiting for the server's mailslot id, name_ is not set
// yet, so that caller passes name for both.
Result CMailslotChannel::PollForSlot(CNamedMutex& mutex, uint32_t slot, const std::string& name,
                                     const std::string& relaunchName,
                                     platform::SharedMemory* holder, ControlBlockView& view,
                                     CTickBudget& budget, uint32_t* id) {
    const std::string blockName = GetControlBlockName(name);
    RendezvousPause pause(GetWakeEventName(name));
    CTickBudget relaunch;
    relaunch.Start(kRelaunchIntervalMs);
    while (!budget.Expired()) {
        pause.Arm();
        // Both slots are read under one hold of the mutex, so the error and the value belong to
        // the same moment.
        CNamedMutexLock lock(mutex, budget.Remaining());
        if (!lock.held()) {
            break;
        }
        uint32_t error = 0;
        uint32_t value = 0;
        // The error comes first and outranks a value: once it is nonzero the slot is not even
        // read.
        auto failed = ReadSlot(view, holder, blockName, kSlotServerError, &error);
        if (failed == VX_OK && error == 0) {
            failed = ReadSlot(view, holder, blockName, slot, &value);
        }
        // Released before the relaunch and the pause, because the server needs the mutex to write
        // the slot this loop waits for.
        lock.Release();
        if (failed != VX_OK) {
            return VX_ERR_COMMUNICATION;
        }
        if (error != 0) {
            return Result(error);
        }
        if (value != 0 && value != kServerStopped) {
            *id = value;
            return VX_OK;
        }
        if (RelaunchIfDue(relaunchName, holder, view, relaunch) != VX_OK) {
            return VX_ERR_COMMUNICATION;
        }
        pause.Wait();
    }
    return VX_ERR_COMMUNICATION;
}

// Asks the server for a line id through main_, which must be open. All clients' answers arrive in
// the same slot, so callers have to take turns; EnsureServer holds the interlock mutex for that.
Result CMailslotChannel::RequestLineId(uint8_t request, const std::string& name, uint32_t* id,
                                       platform::SharedMemory* holder, uint32_t timeout) {
    CTickBudget budget;
    budget.Start(ResolveTimeout(timeout));
    CNamedMutex mutex;
    if (!mutex.Open(GetControlMutexName(name))) {
        return VX_ERR_COMMUNICATION;
    }
    const std::string blockName = GetControlBlockName(name);
    ControlBlockView view;
    {
        // The slot is cleared before the request goes out. Otherwise the answer to an earlier
        // request would be taken for this one, and clearing it later could wipe out a quick reply.
        const CNamedMutexLock lock(mutex, budget.Remaining());
        if (!lock.held() || WriteSlot(view, holder, blockName, kSlotLineIdAnswer, 0) != VX_OK) {
            return VX_ERR_COMMUNICATION;
        }
    }
    uint8_t message[kLineRequestSize];
    WireWriter writer(message, sizeof message);
    // The leading u32 gives the size of the whole message, itself included.
    writer.U32(kLineRequestSize);
    writer.U8(kMessageTypeLineRequest);
    writer.U8(request);
    uint32_t size = kLineRequestSize;
    if (WriteMailslot(main_.handle, message, &size, main_.event) != VX_OK) {
        return VX_ERR_COMMUNICATION;
    }
    // The answer gets the full timeout again, whatever the mutex and the write have used up, so
    // the call can last longer than timeout.
    budget.Restart();
    return PollForSlot(mutex, kSlotLineIdAnswer, name, name_, holder, view, budget, id);
}

Result CMailslotChannel::WaitServerMailslotId(uint32_t* id, const std::string& name,
                                              platform::SharedMemory* holder, uint32_t timeout) {
    CNamedMutex mutex;
    if (!mutex.Open(GetControlMutexName(name))) {
        return VX_ERR_COMMUNICATION;
    }
    CTickBudget budget;
    budget.Start(ResolveTimeout(timeout));
    ControlBlockView view;
    return PollForSlot(mutex, kSlotServerMailslotId, name, name, holder, view, budget, id);
}

// Marks the server as stopped when the block still names the mailslot of an earlier attach and
// nobody reads it any more. Without an earlier attach it does nothing. EnsureServer launches again
// when this returns true.
bool CMailslotChannel::WithdrawDeadServer(const std::string& name,
                                          const platform::SharedMemory& block) {
    if (attachedMainId_ == 0) {
        return false;
    }
    CNamedMutex mutex;
    if (!mutex.Open(GetControlMutexName(name))) {
        return false;
    }
    const std::string blockName = GetControlBlockName(name);
    // Held across the check and the write, so that a new server cannot publish its id in between
    // and have it overwritten.
    const CNamedMutexLock lock(mutex, platform::kInfinite);
    if (!lock.held()) {
        return false;
    }
    uint32_t id = 0;
    // The id must still be the one this channel attached to; a different one belongs to a newer
    // server and is left alone.
    const bool dead = ReadFileMap(block.Get(), blockName, kSlotServerMailslotId, &id) == VX_OK &&
                      id == attachedMainId_ &&
                      !MailslotReaderExists(MakeMailslotName(id, kMailslotServerMain));
    return dead &&
           WriteFileMap(block.Get(), blockName, kSlotServerMailslotId, kServerStopped) == VX_OK;
}

// Runs the whole attach. On success ids receives both line ids and the control block is handed to
// the caller; on failure neither is touched. A null name stands for the empty channel name, and
// running out of memory becomes VX_ERR_NO_MEMORY.
Result CMailslotChannel::EnsureServer(LinePair* ids, const char* name,
                                      platform::SharedMemoryHandle* controlBlock,
                                      uint32_t timeout) {
    if (ids == nullptr) {
        return VX_ERR_COMMUNICATION;
    }
    try {
        const std::string channelName = name != nullptr ? name : "";
        // Every step opens the control mutex by name; held open for the whole attach, it is
        // found open in this process each time instead of being made anew (a failure to open it
        // here is met again, and reported, by the step that needs it).
        CNamedMutex controlMutex;
        static_cast<void>(controlMutex.Open(GetControlMutexName(channelName)));
        platform::SharedMemory control;
        auto launched = LaunchServer(channelName, &control);
        if (launched == VX_OK && WithdrawDeadServer(channelName, control)) {
            launched = LaunchServer(channelName, &control);
        }
        if (launched != VX_OK) {
            return launched;
        }
        LinePair found;
        auto result = VX_OK;
        {
            // Lets one client at a time through the steps from the wait for the main mailslot to
            // the second line id, since they share one answer slot.
            CNamedMutex interlock;
            if (!interlock.Open(GetInterlockMutexName(*this, channelName))) {
                return VX_ERR_COMMUNICATION;
            }
            CNamedMutexLock turn(interlock, platform::kInfinite);
            if (!turn.held()) {
                return VX_ERR_COMMUNICATION;
            }
            uint32_t mainId = 0;
            result = WaitServerMailslotId(&mainId, channelName, &control, timeout);
            if (result == VX_OK) {
                // Set before OpenPeerMailslot, which builds its object names from name_.
                name_ = channelName;
                if (OpenPeerMailslot(kMailslotServerMain, mainId, main_, &control, timeout) !=
                    VX_OK) {
                    result = VX_ERR_COMMUNICATION;
                } else {
                    // Kept after main_ is closed: the next attach compares it with the block to
                    // recognise a server that has died.
                    attachedMainId_ = mainId;
                }
            }
            if (result == VX_OK) {
                result = RequestLineId(kLineRequestCommand, channelName, &found.command, &control,
                                       timeout);
            }
            if (result == VX_OK) {
                result = RequestEventLineId(channelName, &found.event, &control, timeout);
            }
            turn.Release();
            interlock.Close();
            // The main mailslot serves only the two line requests, so it is closed here whether
            // they succeeded or not.
            ClosePair(main_, nullptr);
        }
        if (result != VX_OK) {
            return result;
        }
        *ids = found;
        HandOverControlBlock(control, controlBlock);
        return VX_OK;
    } catch (const std::bad_alloc&) {
        // An exception may have skipped the close above; if it did not, main_ is empty and this
        // does nothing.
        ClosePair(main_, nullptr);
        return VX_ERR_NO_MEMORY;
    }
}

// When the event line shares these handles its copies are cleared too, so closing either line then
// ends both.
void CMailslotChannel::CloseCommandLine() {
    ClosePair(commandRead_, &eventRead_);
    ClosePair(commandWrite_, &eventWrite_);
}

void CMailslotChannel::CloseEventLine() {
    ClosePair(eventRead_, &commandRead_);
    ClosePair(eventWrite_, &commandWrite_);
}

}  // namespace zv
