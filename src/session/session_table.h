// The client's table of open sessions and its lock.
//
// A handle is valid exactly while the table holds that same pointer; the table never
// dereferences a handle it has not found. The lock is held only for a lookup, a snapshot copy,
// an append or a removal, never across an exchange with the server. Without the lock (client not
// initialised or terminated) every handle is unknown.
#pragma once

#include <cstdint>

#include "platform/sync.h"
#include "session/growable_array.h"
#include "session/operation_lock.h"
#include "session/session.h"

namespace zv {

class SessionTable {
  public:
    SessionTable() = default;
    ~SessionTable() { DeleteLock(); }
    SessionTable(const SessionTable&) = delete;
    SessionTable& operator=(const SessionTable&) = delete;

    // Creates the lock unless it exists; false when memory for it cannot be had.
    [[nodiscard]] bool CreateLock();
    [[nodiscard]] bool HasLock() const { return lock_ != nullptr; }

    // The index of handle in the table, or -1 (also for a null handle and without the lock).
    [[nodiscard]] int FindSession(const void* handle);
    // As FindSession; on a match the record's leading part is copied into snapshot.
    [[nodiscard]] int CopySession(const void* handle, SessionSnapshot& snapshot);
    // The record at index, or null when the table has shrunk below it since.
    [[nodiscard]] SessionRecord* SessionAt(int index);

    // Appends an opened record; false when memory is short (the record is then not in the table).
    [[nodiscard]] bool Append(SessionRecord* record);
    // Removes handle from the table; false when it is not there (or there is no lock).
    [[nodiscard]] bool Remove(const void* handle);

    // Gives the record an operation lock unless it has one. Done under the table lock, so that
    // two operations that start at once on a new session agree on one semaphore. False when the
    // semaphore cannot be created (or there is no lock).
    [[nodiscard]] bool EnsureOperationLock(SessionRecord& record);

    // For termination: empties the table under the lock, then, without it, hands every record
    // to close (which frees it) in opening order, and deletes the lock. The closes run outside
    // the lock because they wait for each session's listener, whose event callback may be
    // looking a handle up at that moment; such a look-up finds nothing. Does nothing without the
    // lock.
    template <typename Close>
    void CloseAll(Close&& close) {
        if (lock_ == nullptr) {
            return;
        }
        GrowableArray<SessionRecord*> closing;
        lock_->Enter();
        closing.Swap(records_);
        lock_->Leave();
        for (SessionRecord* record : closing) {
            close(record);
        }
        DeleteLock();
    }

  private:
    [[nodiscard]] int IndexOf(const void* handle) const;
    void DeleteLock();

    platform::CriticalSection* lock_ = nullptr;
    GrowableArray<SessionRecord*> records_;
};

// Takes the operation lock of a session that the table holds (creating the lock under the table
// lock when the session has none yet): 0, or 2 when it cannot be created or taken.
[[nodiscard]] uint32_t AcquireSessionLock(SessionTable& table, SessionRecord& record,
                                          OperationLockHold& hold);

}  // namespace zv
