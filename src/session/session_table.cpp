/*
 * Keeps the open session records in an array under one lock and counts the holds on each, so that
 * a record can leave the table while other threads still use it. Find raises the count and returns
 * a hold, whose reset or destruction lowers it again through Release. Remove takes the record out
 * first, then waits for the count to reach zero before it passes on ownership. CreateLock has to
 * succeed first: without the lock, lookups, appends and removals fail.
 */
#include "session/session_table.h"

#include <utility>

#include "platform/errors.h"
#include "platform/event.h"
#include "platform/owner.h"
#include "platform/time.h"
#include "streams/result.h"

namespace zv {

// Find constructs the hold with the table lock taken, so the snapshot cannot catch an
// UpdateLeadingFields change half done.
SessionHold::SessionHold(SessionTable& table, SessionRecord& record)
    : table_(&table), record_(&record), snapshot_(record.Snapshot()) {}

// A move leaves the count alone: the source loses its record pointer, so its destructor releases
// nothing.
SessionHold::SessionHold(SessionHold&& other) noexcept
    : table_(std::exchange(other.table_, nullptr)),
      record_(std::exchange(other.record_, nullptr)),
      snapshot_(other.snapshot_) {}

SessionHold& SessionHold::operator=(SessionHold&& other) noexcept {
    if (this != &other) {
        // The hold this object already has must be given back first, or its count would never fall
        // and a Remove of that record would wait forever.
        Reset();
        table_ = std::exchange(other.table_, nullptr);
        record_ = std::exchange(other.record_, nullptr);
        snapshot_ = other.snapshot_;
    }
    return *this;
}

void SessionHold::Reset() {
    if (record_ != nullptr) {
        table_->Release(*std::exchange(record_, nullptr));
        table_ = nullptr;
    }
}

SessionTable::~SessionTable() {
    // Unlike Remove, this does not wait for holds, so none may outlive the table.
    for (SessionRecord* record : records_) {
        const std::unique_ptr<SessionRecord> owned(record);
    }
}

bool SessionTable::CreateLock() {
    if (lock_ == nullptr) {
        lock_ = platform::NewOwned<platform::CriticalSection>();
    }
    return lock_ != nullptr;
}

int SessionTable::IndexOf(const void* handle) const {
    for (size_t index = 0; index < records_.size(); ++index) {
        if (records_[index] == handle) {
            return static_cast<int>(index);
        }
    }
    return -1;
}

SessionHold SessionTable::Find(const void* handle) {
    if (lock_ == nullptr || handle == nullptr) {
        return SessionHold();
    }
    platform::CriticalSectionGuard guard(*lock_);
    const int index = IndexOf(handle);
    if (index < 0) {
        return SessionHold();
    }
    SessionRecord& record = *records_[static_cast<size_t>(index)];
    // Counted before the lock is left, so a concurrent Remove either comes first and this lookup
    // finds nothing, or it sees the hold and waits.
    ++record.holds_;
    return SessionHold(*this, record);
}

void SessionTable::Release(SessionRecord& record) {
    platform::CriticalSectionGuard guard(*lock_);
    // The closer waiting for the last hold destroys the event only after it has taken the lock
    // again, so it is set here while it surely exists.
    if (--record.holds_ == 0 && record.unheld_ != nullptr) {
        (void)platform::SetEventObject(record.unheld_);
    }
}

bool SessionTable::Append(std::unique_ptr<SessionRecord>& record) {
    if (lock_ == nullptr || record == nullptr) {
        return false;
    }
    platform::CriticalSectionGuard guard(*lock_);
    if (!records_.Append(record.get())) {
        return false;
    }
    (void)record.release();
    return true;
}

std::unique_ptr<SessionRecord> SessionTable::Remove(const void* handle) {
    if (lock_ == nullptr || handle == nullptr) {
        return nullptr;
    }
    SessionRecord* record = nullptr;
    {
        platform::CriticalSectionGuard guard(*lock_);
        const int index = IndexOf(handle);
        if (index < 0) {
            return nullptr;
        }
        record = records_[static_cast<size_t>(index)];
        records_.RemoveAt(static_cast<size_t>(index));
    }
    return WaitUntilUnheld(record);
}

std::unique_ptr<SessionRecord> SessionTable::WaitUntilUnheld(SessionRecord* record) {
    std::unique_ptr<SessionRecord> owned(record);
    lock_->Enter();
    if (record->holds_ != 0) {
        // Out of the table, the record gets no new hold; the last of the present ones sets the
        // event. Without an event the wait polls.
        platform::EventHandle handle = nullptr;
        if (platform::CreateEventObject("", platform::EventReset::kAuto, false, &handle) !=
            platform::kOk) {
            handle = nullptr;
        }
        const platform::Event unheld(handle);
        // Published under the same lock as the count check, so the last Release cannot slip in
        // between unnoticed.
        record->unheld_ = unheld.Get();
        while (record->holds_ != 0) {
            // Release needs the lock to lower the count. With two holds, the first release goes
            // from 2 to 1 and stays silent, the second reaches 0 and sets the event, and the loop
            // then ends.
            lock_->Leave();
            if (!unheld || platform::WaitEvent(unheld.Get(), platform::kInfinite) !=
                               platform::WaitResult::kSignaled) {
                platform::SleepMs(1);
            }
            lock_->Enter();
        }
        record->unheld_ = nullptr;
    }
    lock_->Leave();
    return owned;
}

bool SessionTable::EnsureOperationLock(SessionRecord& record) {
    if (lock_ == nullptr) {
        return false;
    }
    platform::CriticalSectionGuard guard(*lock_);
    // The qualifier is needed: the member function of the same name would otherwise hide the free
    // one.
    return zv::EnsureOperationLock(record.operationLock, nullptr);
}

Result AcquireSessionLock(SessionTable& table, SessionRecord& record, OperationLockHold& hold) {
    if (!table.EnsureOperationLock(record)) {
        return VX_ERR_COMMUNICATION;
    }
    return hold.Acquire(record.operationLock);
}

}  // namespace zv
