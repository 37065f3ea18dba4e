/*
 * Implements events as one atomic word that waiters sleep on through a futex. Unnamed events keep
 * the word inside the object, while named ones map it from a shared file, and setting, resetting
 * and waiting work alike on both through the state pointer. Setting changes the word before waking
 * sleepers, and each woken waiter examines the word again to decide whether it was released.
 */
#include "platform/event.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <new>

#include "platform/errors.h"
#include "platform/posix/futex.h"
#include "platform/posix/named_file.h"

namespace zv::platform {

namespace {

constexpr uint32_t kEventMagic = 0x5A564556u;
constexpr uint32_t kSignaledBit = 1;
constexpr uint32_t kGenerationStep = 2;

// The event's state, in the object itself (unnamed) or in its shared file (named). `word` holds
// the signalled bit and, above it, a generation that every set advances: a waiter that sees the
// generation move was released by that set, even when a manual-reset event has been reset again
// before the waiter ran.
struct EventState {
    // Tells an initialised state from other file contents; OpenNamed refuses a file without it.
    uint32_t magic;
    uint32_t manual;
    std::atomic<uint32_t> word;
};

}  // namespace

// state points either at local or at a shared mapping, so an object must stay at its address and
// not be copied.
struct EventObject {
    EventState local{};
    EventState* state = &local;
    posix::NamedFile file;

    // Only a mapping needs unmapping; file is destroyed after this body has run.
    ~EventObject() {
        if (state != &local) {
            munmap(state, sizeof(EventState));
        }
    }
};

namespace {

// Opens or creates the shared file, maps it and, for a new one, fills in the state. reset and
// signaled matter only on creation; an existing event keeps its own. *out and *existed are written
// only on success.
Error OpenNamed(const std::string& name, posix::OpenMode mode, EventReset reset, bool signaled,
                EventHandle* out, bool* existed) {
    auto* object = new (std::nothrow) EventObject;
    if (object == nullptr) {
        return kErrorNotEnoughMemory;
    }
    bool created = false;
    auto result = object->file.Open("event", name, mode, &created);
    // Touching a mapped page beyond the end of its file raises SIGBUS, so a new file gets its
    // space before it is mapped.
    if (result == kOk && created) {
        result = posix::ReserveSpace(object->file.fd(), sizeof(EventState));
    }
    if (result == kOk) {
        void* view = mmap(nullptr, sizeof(EventState), PROT_READ | PROT_WRITE, MAP_SHARED,
                          object->file.fd(), 0);
        if (view == MAP_FAILED) {
            result = posix::ErrorFromErrno(errno);
        } else {
            object->state = static_cast<EventState*>(view);
        }
    }
    if (result == kOk && created) {
        // The state is filled in completely before Publish is called.
        object->state->manual = reset == EventReset::kManual ? 1 : 0;
        object->state->word.store(signaled ? kSignaledBit : 0);
        object->state->magic = kEventMagic;
        object->file.Publish();
    }
    if (result == kOk && object->state->magic != kEventMagic) {
        result = kErrorInvalidHandle;
    }
    if (result != kOk) {
        // The destructor also undoes the mapping if that step had been reached.
        delete object;
        return result;
    }
    if (existed != nullptr) {
        *existed = !created;
    }
    *out = object;
    return kOk;
}

}  // namespace

Error CreateEventObject(const std::string& name, EventReset reset, bool signaled, EventHandle* out,
                        bool* existed) {
    if (out == nullptr) {
        return kErrorInvalidParameter;
    }
    *out = nullptr;
    if (existed != nullptr) {
        *existed = false;
    }
    if (!name.empty()) {
        return OpenNamed(name, posix::OpenMode::kCreateOrOpen, reset, signaled, out, existed);
    }
    auto* object = new (std::nothrow) EventObject;
    if (object == nullptr) {
        return kErrorNotEnoughMemory;
    }
    object->local.magic = kEventMagic;
    object->local.manual = reset == EventReset::kManual ? 1 : 0;
    object->local.word.store(signaled ? kSignaledBit : 0);
    *out = object;
    return kOk;
}

Error OpenEventByName(const std::string& name, EventHandle* out) {
    if (out == nullptr) {
        return kErrorInvalidParameter;
    }
    *out = nullptr;
    return OpenNamed(name, posix::OpenMode::kOpenExisting, EventReset::kManual, false, out,
                     nullptr);
}

Error SetEventObject(EventHandle handle) {
    if (handle == nullptr) {
        return kErrorInvalidHandle;
    }
    std::atomic<uint32_t>& word = handle->state->word;
    uint32_t value = word.load();
    // Advances the generation and sets the bit in one step: 0 becomes 3, and a second set makes it
    // 5. A failed exchange reloads value, so a concurrent set or reset is not lost.
    while (!word.compare_exchange_weak(value, (value + kGenerationStep) | kSignaledBit)) {
    }
    // Auto-reset waiters are all woken too; they compete for the bit in WaitEvent and the losers
    // sleep again.
    posix::FutexWakeAll(&word);
    return kOk;
}

Error ResetEventObject(EventHandle handle) {
    if (handle == nullptr) {
        return kErrorInvalidHandle;
    }
    // Clears the bit but keeps the generation: 3 becomes 2, so a manual-reset waiter that began at
    // 0 still sees that a set took place.
    handle->state->word.fetch_and(~kSignaledBit);
    return kOk;
}

WaitResult WaitEvent(EventHandle handle, uint32_t timeoutMs) {
    if (handle == nullptr) {
        return WaitResult::kFailed;
    }
    std::atomic<uint32_t>& word = handle->state->word;
    const bool manual = handle->state->manual != 0;
    const posix::Deadline deadline(timeoutMs);
    uint32_t value = word.load();
    // Remembered once at entry, since the comparison below must be against the moment the wait
    // began.
    const uint32_t generation = value & ~kSignaledBit;
    for (;;) {
        if ((value & kSignaledBit) != 0) {
            if (manual) {
                return WaitResult::kSignaled;
            }
            // Clearing the bit claims the signal, and only one waiter can succeed. On failure
            // value holds the current word, which the loop examines afresh.
            if (word.compare_exchange_weak(value, value & ~kSignaledBit)) {
                return WaitResult::kSignaled;
            }
            continue;
        }
        if (manual && (value & ~kSignaledBit) != generation) {
            return WaitResult::kSignaled;  // set and reset again while we slept
        }
        // Checked after the state, so a signalled event is still reported when the time has run
        // out.
        if (deadline.Passed()) {
            return WaitResult::kTimeout;
        }
        // The futex sleeps only while the word still equals value, so a set that slips in after
        // the load is not missed. Waking proves nothing by itself, hence the reload and another
        // pass.
        posix::FutexWait(&word, value, deadline);
        value = word.load();
    }
}

void CloseEvent(EventHandle handle) {
    delete handle;
}

}  // namespace zv::platform
