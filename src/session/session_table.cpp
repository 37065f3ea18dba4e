#include "session/session_table.h"

#include <new>

#include "zivodizu/codes.h"

namespace zv {

bool SessionTable::CreateLock() {
    if (lock_ == nullptr) {
        lock_ = new (std::nothrow) platform::CriticalSection;
    }
    return lock_ != nullptr;
}

void SessionTable::DeleteLock() {
    delete lock_;
    lock_ = nullptr;
}

int SessionTable::IndexOf(const void* handle) const {
    for (size_t index = 0; index < records_.size(); ++index) {
        if (records_[index] == handle) {
            return static_cast<int>(index);
        }
    }
    return -1;
}

int SessionTable::FindSession(const void* handle) {
    if (lock_ == nullptr || handle == nullptr) {
        return -1;
    }
    platform::CriticalSectionGuard guard(*lock_);
    return IndexOf(handle);
}

int SessionTable::CopySession(const void* handle, SessionSnapshot& snapshot) {
    if (lock_ == nullptr || handle == nullptr) {
        return -1;
    }
    platform::CriticalSectionGuard guard(*lock_);
    const int index = IndexOf(handle);
    if (index >= 0) {
        snapshot = records_[static_cast<size_t>(index)]->head;
    }
    return index;
}

SessionRecord* SessionTable::SessionAt(int index) {
    if (lock_ == nullptr || index < 0) {
        return nullptr;
    }
    platform::CriticalSectionGuard guard(*lock_);
    return static_cast<size_t>(index) < records_.size() ? records_[static_cast<size_t>(index)]
                                                        : nullptr;
}

bool SessionTable::Append(SessionRecord* record) {
    if (lock_ == nullptr) {
        return false;
    }
    platform::CriticalSectionGuard guard(*lock_);
    return records_.Append(record);
}

bool SessionTable::Remove(const void* handle) {
    if (lock_ == nullptr || handle == nullptr) {
        return false;
    }
    platform::CriticalSectionGuard guard(*lock_);
    const int index = IndexOf(handle);
    if (index < 0) {
        return false;
    }
    records_.RemoveAt(static_cast<size_t>(index));
    return true;
}

bool SessionTable::EnsureOperationLock(SessionRecord& record) {
    if (lock_ == nullptr) {
        return false;
    }
    platform::CriticalSectionGuard guard(*lock_);
    return zv::EnsureOperationLock(&record.head.operationLock, nullptr);
}

uint32_t AcquireSessionLock(SessionTable& table, SessionRecord& record, OperationLockHold& hold) {
    if (!table.EnsureOperationLock(record)) {
        return VX_ERR_COMMUNICATION;
    }
    return hold.Acquire(&record.head.operationLock);
}

}  // namespace zv
