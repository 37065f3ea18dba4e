// The rendezvous with clients: the 20-byte control block, the mutex that guards it and the wake-up
// event that tells waiting clients to look at it again.
//
// The block holds five u32 slots. Clients create it before they start a server; this server
// creates or opens it, keeps it mapped for its whole life and touches it only while it holds the
// control mutex. All of its accesses happen on one thread (a mutex belongs to the thread that
// acquired it). After writing a slot that a client waits for, the server sets the wake-up event
// (manual reset; a client clears it before each look), so that the client need not wait out its
// 1 ms poll; a client that finds no event polls as before.
#pragma once

#include <cstdint>

#include "mailslot/names.h"
#include "platform/event.h"
#include "platform/mutex.h"
#include "platform/shared_memory.h"

namespace zv::server {

enum class ControlSlot : uint32_t {
    kCreatorKind = 0,
    kServerPort = 1,
    kServerError = 2,
    kServerMailslotId = 3,
    kLineIdAnswer = 4,
};

inline constexpr uint32_t kControlBlockSize = 20;
// The value of ServerPort and ServerMailslotId once the server has stopped.
inline constexpr uint32_t kWithdrawn = 0xFFFFFFFFu;

class ControlBlock {
  public:
    ControlBlock() = default;

    // Creates or opens the block and the control mutex, and the wake-up event unless wake is
    // false; 0 or the platform's error number (an event that cannot be made leaves the clients
    // to their polls).
    [[nodiscard]] platform::Error Open(const ObjectNames& names, bool wake = true);

    // Holds the control mutex for the life of the guard; check Held() before touching slots.
    class [[nodiscard]] Guard {
      public:
        Guard(ControlBlock& block, uint32_t timeoutMs);
        ~Guard();
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        [[nodiscard]] bool Held() const { return held_; }

      private:
        ControlBlock& block_;
        bool held_ = false;
    };

    // Only while a Guard is held.
    [[nodiscard]] uint32_t Read(ControlSlot slot) const;
    [[nodiscard]] bool Write(ControlSlot slot, uint32_t value);
    // Wakes the clients that wait for a slot: after the write, once the guard is released.
    void Wake();

  private:
    platform::SharedMemory block_;
    platform::SharedView view_;
    platform::Mutex mutex_;
    platform::Event wake_;
};

}  // namespace zv::server
