// The client's table of open sessions, which owns them, and its lock.
//
// A handle is valid exactly while the table holds that same record; the table never dereferences
// a handle it has not found. Finding a session hands out a hold on it: the record stays alive
// while any hold on it remains, also after it has left the table. Removing a session takes it out
// of the table (so that no later lookup finds it) and then waits until the last hold on it is
// gone before it hands the record to the caller, who closes and frees it. The lock is held only
// for a lookup, an append, a removal and a hold's release, never across an exchange with the
// server. Without the lock (client not initialised or terminated) every handle is unknown.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/sync.h"
#include "session/growable_array.h"
#include "session/operation_lock.h"
#include "session/session.h"
#include "streams/result.h"
#include "zivodizu/client.h"

namespace zv {

class SessionTable;

// A hold on a session that the table held when it was found: the record and the snapshot of its
// leading fields taken then. Move-only; the hold is given back when it is reset or destroyed.
class [[nodiscard]] SessionHold {
  public:
    SessionHold() = default;
    ~SessionHold() { Reset(); }
    SessionHold(SessionHold&& other) noexcept;
    SessionHold& operator=(SessionHold&& other) noexcept;
    SessionHold(const SessionHold&) = delete;
    SessionHold& operator=(const SessionHold&) = delete;

    explicit operator bool() const { return record_ != nullptr; }
    // Valid while the hold is held.
    [[nodiscard]] SessionRecord& record() const { return *record_; }
    [[nodiscard]] const SessionSnapshot& snapshot() const { return snapshot_; }
    [[nodiscard]] SessionHandle handle() const { return record_; }
    [[nodiscard]] SessionTable& table() const { return *table_; }

    // Gives the hold back (nothing when empty).
    void Reset();

  private:
    friend class SessionTable;
    SessionHold(SessionTable& table, SessionRecord& record);

    SessionTable* table_ = nullptr;
    SessionRecord* record_ = nullptr;
    SessionSnapshot snapshot_;
};

class SessionTable {
  public:
    SessionTable() = default;
    ~SessionTable();
    SessionTable(const SessionTable&) = delete;
    SessionTable& operator=(const SessionTable&) = delete;

    // Creates the lock unless it exists; false when memory for it cannot be had.
    [[nodiscard]] bool CreateLock();
    [[nodiscard]] bool HasLock() const { return lock_ != nullptr; }

    // A hold on the session of handle; empty when it is not in the table (also for a null handle
    // and without the lock).
    [[nodiscard]] SessionHold Find(const void* handle);

    // Appends an opened record, which the table then owns. False when there is no lock or memory
    // is short; the record then stays with the caller.
    [[nodiscard]] bool Append(std::unique_ptr<SessionRecord>& record);
    // Takes the session of handle out of the table, waits until no hold on it remains and hands
    // it to the caller; null when it is not in the table (or there is no lock).
    [[nodiscard]] std::unique_ptr<SessionRecord> Remove(const void* handle);

    // Runs change under the table lock: for a change of the leading fields of a record in the
    // table (which a lookup copies into its snapshot), made by an operation that holds the
    // session's lock.
    template <typename Change>
    void UpdateLeadingFields(Change&& change) {
        platform::CriticalSectionGuard guard(*lock_);
        change();
    }

    // Gives the record an operation lock unless it has one. Done under the table lock, so that
    // two operations that start at once on a new session agree on one semaphore. False when the
    // semaphore cannot be created (or there is no lock).
    [[nodiscard]] bool EnsureOperationLock(SessionRecord& record);

    // For termination: empties the table under the lock, then, without it, hands every record
    // to close in opening order once no hold on it remains, and deletes the lock. The closes run
    // outside the lock because they wait for each session's listener, whose event callback may
    // be looking a handle up at that moment; such a look-up finds nothing. Does nothing without
    // the lock.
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
            close(WaitUntilUnheld(record));
        }
        lock_.reset();
    }

  private:
    friend class SessionHold;

    [[nodiscard]] int IndexOf(const void* handle) const;
    // A hold given back.
    void Release(SessionRecord& record);
    // Waits (without the lock) until no hold on a record that has left the table remains, and
    // hands it over.
    [[nodiscard]] std::unique_ptr<SessionRecord> WaitUntilUnheld(SessionRecord* record);

    std::unique_ptr<platform::CriticalSection> lock_;
    // Owned: each record is freed by the owner that Remove or CloseAll hands out, or by the
    // table's destructor.
    GrowableArray<SessionRecord*> records_;
};

// Takes the operation lock of a session that the table holds (creating the lock under the table
// lock when the session has none yet): 0, or 2 when it cannot be created or taken.
[[nodiscard]] Result AcquireSessionLock(SessionTable& table, SessionRecord& record,
                                        OperationLockHold& hold);

}  // namespace zv
