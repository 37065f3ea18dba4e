/*
 * Supplies a recursive lock and counting semaphores, which threads share through a handle and
 * processes share through a name. An unnamed semaphore is a plain count under a mutex, with a
 * condition variable for its waiters. A named one maps a SemaphoreState from a file, and its
 * maximum picks the path: a byte lock for 1, an atomic count with futex waits for more. Waits and
 * releases choose among the three by looking at state and maximum, and closing the handle must
 * come after the last use of it.
 */
#include "platform/sync.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/posix/futex.h"
#include "platform/posix/named_file.h"

namespace zv::platform {

// Stops the build on a platform where the mutex, constructed in raw storage, would need more than
// 64 bytes or an alignment above 8.
static_assert(sizeof(std::recursive_mutex) <= 64 && alignof(std::recursive_mutex) <= 8);

CriticalSection::CriticalSection() {
    new (storage_) std::recursive_mutex;
}

CriticalSection::~CriticalSection() {
    // An object made by placement new is not destroyed on its own, hence the explicit call. No
    // thread may hold the lock at this point.
    std::launder(reinterpret_cast<std::recursive_mutex*>(storage_))->~recursive_mutex();
}

// The mutex is recursive: a thread that holds it may enter again, and must leave as many times
// before another thread gets in.
void CriticalSection::Enter() {
    std::launder(reinterpret_cast<std::recursive_mutex*>(storage_))->lock();
}

void CriticalSection::Leave() {
    std::launder(reinterpret_cast<std::recursive_mutex*>(storage_))->unlock();
}

namespace {

constexpr uint32_t kSemaphoreMagic = 0x5A56534Du;
// The lock byte that stands for the unit of a named semaphore of maximum count 1.
constexpr uint32_t kUnitByte = 1;

// The shared part of a named semaphore. A semaphore of maximum count 1 keeps its unit as a lock
// on kUnitByte, held by the waiter that took it, so that the unit comes back when that process
// dies; larger ones count in `count`.
struct SemaphoreState {
    uint32_t magic;
    // Fixed by the creator and never 0 in a valid state; 1 selects the byte lock, anything larger
    // the count.
    uint32_t maximum;
    // Doubles as the futex word that waiters sleep on while it is 0.
    std::atomic<uint32_t> count;
};

}  // namespace

struct SemaphoreObject {
    // Unnamed semaphores.
    std::mutex lock;
    std::condition_variable available;
    uint32_t count = 0;
    uint32_t maximum = 0;
    // Named semaphores.
    posix::NamedFile file;
    // Null for an unnamed semaphore, which is how waits and releases tell the two kinds apart.
    SemaphoreState* state = nullptr;
    std::vector<int> units;  // open file descriptions holding the unit (maximum count 1)

    // Closing a unit's descriptor drops its byte lock, so a unit still held goes back to the other
    // processes. Units taken from a larger semaphore's count are not given back here.
    ~SemaphoreObject() {
        for (const int unit : units) {
            close(unit);
        }
        if (state != nullptr) {
            munmap(state, sizeof(SemaphoreState));
        }
    }
};

namespace {

Error OpenNamed(const char* name, posix::OpenMode mode, uint32_t initialCount,
                uint32_t maximumCount, SemaphoreHandle* out) {
    auto* object = new (std::nothrow) SemaphoreObject;
    if (object == nullptr) {
        return kErrorNotEnoughMemory;
    }
    bool created = false;
    auto result = object->file.Open("semaphore", name, mode, &created);
    if (result == kOk && created) {
        // A new file needs its full size before it is mapped, since touching a page beyond the end
        // of a file raises SIGBUS.
        result = posix::ReserveSpace(object->file.fd(), sizeof(SemaphoreState));
    }
    if (result == kOk) {
        void* view = mmap(nullptr, sizeof(SemaphoreState), PROT_READ | PROT_WRITE, MAP_SHARED,
                          object->file.fd(), 0);
        if (view == MAP_FAILED) {
            result = posix::ErrorFromErrno(errno);
        } else {
            object->state = static_cast<SemaphoreState*>(view);
        }
    }
    // The counts passed in matter to the creator alone; whoever opens an existing semaphore takes
    // its maximum and count as they stand.
    if (result == kOk && created) {
        object->state->maximum = maximumCount;
        object->state->count.store(initialCount);
        // An unlocked byte means that the unit is free, so a start at 1 needs no action. For a
        // start at 0 the creator locks the byte itself and keeps the descriptor in units, where
        // its first release finds it.
        if (maximumCount == 1 && initialCount == 0) {
            const int unit = posix::ReopenFile(object->file.fd());
            if (unit < 0 || !posix::LockByte(unit, kUnitByte, true, false)) {
                result = posix::ErrorFromErrno(errno);
                if (unit >= 0) {
                    close(unit);
                }
            } else {
                object->units.push_back(unit);
            }
        }
        object->state->magic = kSemaphoreMagic;
        object->file.Publish();
    }
    if (result == kOk && (object->state->magic != kSemaphoreMagic || object->state->maximum == 0)) {
        result = kErrorInvalidHandle;
    }
    if (result != kOk) {
        // The destructor undoes whatever was reached: it closes the units and unmaps the state.
        delete object;
        return result;
    }
    *out = object;
    return kOk;
}

WaitResult WaitUnit(SemaphoreObject* object, uint32_t timeoutMs) {
    // Each wait locks through an open file description of its own, so that two threads of one
    // process exclude each other just as two processes do.
    const int unit = posix::ReopenFile(object->file.fd());
    if (unit < 0) {
        return WaitResult::kFailed;
    }
    bool taken = false;
    if (timeoutMs == kInfinite) {
        taken = posix::LockByte(unit, kUnitByte, true, true);
    } else {
        // Locks cannot be waited for with a time-out: poll, from 50 us up to 1 ms apart.
        const posix::Deadline deadline(timeoutMs);
        uint32_t pauseUs = 50;
        // The lock is tried before the deadline is looked at, so a time-out of 0 still makes one
        // attempt.
        while (!(taken = posix::LockByte(unit, kUnitByte, true, false)) && !deadline.Passed()) {
            usleep(pauseUs);
            pauseUs = pauseUs < 1000 ? pauseUs * 2 : 1000;
        }
    }
    if (!taken) {
        close(unit);
        // A wait without limit cannot run out of time, so coming back without the lock is a
        // failure.
        return timeoutMs == kInfinite ? WaitResult::kFailed : WaitResult::kTimeout;
    }
    const std::lock_guard<std::mutex> hold(object->lock);
    object->units.push_back(unit);
    return WaitResult::kSignaled;
}

WaitResult WaitCount(SemaphoreObject* object, uint32_t timeoutMs) {
    const posix::Deadline deadline(timeoutMs);
    std::atomic<uint32_t>& count = object->state->count;
    for (;;) {
        uint32_t value = count.load();
        while (value > 0) {
            // A failed exchange reloads value. With a count of 2 and two waiters that both read 2,
            // one stores 1; the other fails, sees 1 and stores 0. At 0 the inner loop ends without
            // going below it.
            if (count.compare_exchange_weak(value, value - 1)) {
                return WaitResult::kSignaled;
            }
        }
        if (deadline.Passed()) {
            return WaitResult::kTimeout;
        }
        // Sleeps only if the count is still 0, so a release between the load above and this call
        // is not missed. Waking proves nothing: the loop reads the count again.
        posix::FutexWait(&count, 0, deadline);
    }
}

}  // namespace

Error OpenSemaphoreByName(const char* name, SemaphoreHandle* out) {
    if (out == nullptr) {
        return kErrorInvalidParameter;
    }
    *out = nullptr;
    if (name == nullptr || name[0] == '\0') {
        return kErrorInvalidParameter;
    }
    // The zero counts are placeholders, unused when nothing is created.
    return OpenNamed(name, posix::OpenMode::kOpenExisting, 0, 0, out);
}

Error CreateSemaphoreObject(const char* name, uint32_t initialCount, uint32_t maximumCount,
                            SemaphoreHandle* out) {
    if (out == nullptr) {
        return kErrorInvalidParameter;
    }
    *out = nullptr;
    // Checked for named semaphores too, even when the name exists already and the counts go
    // unused.
    if (maximumCount == 0 || initialCount > maximumCount) {
        return kErrorInvalidParameter;
    }
    if (name != nullptr && name[0] != '\0') {
        return OpenNamed(name, posix::OpenMode::kCreateOrOpen, initialCount, maximumCount, out);
    }
    auto* object = new (std::nothrow) SemaphoreObject;
    if (object == nullptr) {
        return kErrorNotEnoughMemory;
    }
    object->count = initialCount;
    object->maximum = maximumCount;
    *out = object;
    return kOk;
}

WaitResult WaitSemaphore(SemaphoreHandle handle, uint32_t timeoutMs) {
    if (handle == nullptr) {
        return WaitResult::kFailed;
    }
    if (handle->state != nullptr) {
        return handle->state->maximum == 1 ? WaitUnit(handle, timeoutMs)
                                           : WaitCount(handle, timeoutMs);
    }
    std::unique_lock<std::mutex> hold(handle->lock);
    // Rechecked under the lock after every wake-up, so a spurious one, or a unit that another
    // waiter took first, does not end the wait.
    const auto ready = [handle] { return handle->count > 0; };
    if (timeoutMs == kInfinite) {
        handle->available.wait(hold, ready);
    } else if (!handle->available.wait_for(hold, std::chrono::milliseconds(timeoutMs), ready)) {
        return WaitResult::kTimeout;
    }
    // The wait returns with the lock held and the count above 0, so this cannot wrap.
    --handle->count;
    return WaitResult::kSignaled;
}

Error ReleaseSemaphoreObject(SemaphoreHandle handle) {
    if (handle == nullptr) {
        return kErrorInvalidHandle;
    }
    if (handle->state == nullptr) {
        // Signalled under the lock: a waiter that takes the unit may close the semaphore at
        // once, so the releasing thread must be done with it before the lock is released.
        const std::lock_guard<std::mutex> hold(handle->lock);
        if (handle->count >= handle->maximum) {
            return kErrorTooManyPosts;
        }
        ++handle->count;
        handle->available.notify_one();
        return kOk;
    }
    if (handle->state->maximum == 1) {
        int unit = -1;
        {
            const std::lock_guard<std::mutex> hold(handle->lock);
            // The unit must be released through the handle that took it. With none here, a locked
            // byte means that another holder has the unit, and an unlocked one that it is already
            // free.
            if (handle->units.empty()) {
                return posix::ByteLocked(handle->file.fd(), kUnitByte) ? kErrorNotOwner
                                                                       : kErrorTooManyPosts;
            }
            unit = handle->units.back();
            handle->units.pop_back();
        }
        // Closing the descriptor is the release: the lock goes with it, and a waiter's next
        // attempt can succeed.
        close(unit);
        return kOk;
    }
    std::atomic<uint32_t>& count = handle->state->count;
    uint32_t value = count.load();
    do {
        // Tested again after each failed exchange, so racing releases cannot pass the maximum: at
        // 2 of 3, one of two stores 3 and the other is refused.
        if (value >= handle->state->maximum) {
            return kErrorTooManyPosts;
        }
    } while (!count.compare_exchange_weak(value, value + 1));
    // Wakes every sleeper; those that find the count back at 0 sleep again.
    posix::FutexWakeAll(&count);
    return kOk;
}

void CloseSemaphore(SemaphoreHandle handle) {
    delete handle;
}

}  // namespace zv::platform
