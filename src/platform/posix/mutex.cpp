#include "platform/mutex.h"

#include <pthread.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <new>
#include <vector>

#include "platform/errors.h"
#include "platform/posix/futex.h"
#include "platform/posix/named_file.h"

namespace zv::platform {

namespace {

constexpr uint32_t kMutexMagic = 0x5A564D58u;

// The shared part: a robust, recursive, process-shared mutex, so that the next waiter learns of
// an owner that died (EOWNERDEAD) and takes the mutex over.
struct MutexState {
    uint32_t magic;
    pthread_mutex_t mutex;
};

}  // namespace

// One per mutex and process: every handle of the process to the same mutex shares it, so that
// the mutex is mapped once (a robust mutex must stay mapped while a thread of the process owns
// it, and the thread sanitizer knows it by its address).
struct MutexObject {
    std::string path;
    posix::NamedFile file;
    MutexState* state = nullptr;
    uint32_t handles = 0;  // handles of this process, guarded by the registry lock
    std::mutex ownedLock;
    pthread_t owner{};   // the thread of this process that owns it, when depth is not 0
    uint32_t depth = 0;  // its acquisitions not yet released
};

namespace {

std::mutex& RegistryLock() {
    static std::mutex lock;
    return lock;
}

std::map<std::string, MutexObject*>& Registry() {
    static auto* registry = new std::map<std::string, MutexObject*>;
    return *registry;
}

// Mutexes closed while a thread of the process still owned them.
std::vector<MutexObject*>& Retained() {
    static auto* retained = new std::vector<MutexObject*>;
    return *retained;
}

Error InitialiseMutex(pthread_mutex_t* mutex) {
    pthread_mutexattr_t attributes;
    if (pthread_mutexattr_init(&attributes) != 0) {
        return kErrorNotEnoughMemory;
    }
    int error = pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    if (error == 0) {
        error = pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    }
    if (error == 0) {
        error = pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    }
    if (error == 0) {
        error = pthread_mutex_init(mutex, &attributes);
    }
    pthread_mutexattr_destroy(&attributes);
    return error == 0 ? kOk : posix::ErrorFromErrno(error);
}

Error OpenMutex(const std::string& name, posix::OpenMode mode, MutexHandle* out, bool* existed) {
    if (out == nullptr) {
        return kErrorInvalidParameter;
    }
    *out = nullptr;
    std::string path;
    if (const Error result = posix::ObjectPath("mutex", name, path); result != kOk) {
        return result;
    }
    const std::lock_guard<std::mutex> hold(RegistryLock());
    auto& registry = Registry();
    if (const auto found = registry.find(path); found != registry.end()) {
        ++found->second->handles;
        *out = found->second;
        if (existed != nullptr) {
            *existed = true;
        }
        return kOk;
    }
    auto* object = new (std::nothrow) MutexObject;
    if (object == nullptr) {
        return kErrorNotEnoughMemory;
    }
    bool created = false;
    auto result = object->file.Open("mutex", name, mode, &created);
    if (result == kOk && created) {
        result = posix::ReserveSpace(object->file.fd(), sizeof(MutexState));
    }
    if (result == kOk) {
        void* view = mmap(nullptr, sizeof(MutexState), PROT_READ | PROT_WRITE, MAP_SHARED,
                          object->file.fd(), 0);
        if (view == MAP_FAILED) {
            result = posix::ErrorFromErrno(errno);
        } else {
            object->state = static_cast<MutexState*>(view);
        }
    }
    if (result == kOk && created) {
        result = InitialiseMutex(&object->state->mutex);
        if (result == kOk) {
            object->state->magic = kMutexMagic;
            object->file.Publish();
        }
    }
    if (result == kOk && object->state->magic != kMutexMagic) {
        result = kErrorInvalidHandle;
    }
    if (result != kOk) {
        if (object->state != nullptr) {
            munmap(object->state, sizeof(MutexState));
        }
        delete object;
        return result;
    }
    object->path = path;
    object->handles = 1;
    registry.emplace(path, object);
    if (existed != nullptr) {
        *existed = !created;
    }
    *out = object;
    return kOk;
}

}  // namespace

Error CreateMutexObject(const std::string& name, MutexHandle* out, bool* existed) {
    return OpenMutex(name, posix::OpenMode::kCreateOrOpen, out, existed);
}

Error OpenMutexByName(const std::string& name, MutexHandle* out) {
    return OpenMutex(name, posix::OpenMode::kOpenExisting, out, nullptr);
}

WaitResult WaitMutex(MutexHandle handle, uint32_t timeoutMs) {
    if (handle == nullptr) {
        return WaitResult::kFailed;
    }
    pthread_mutex_t* mutex = &handle->state->mutex;
    int error = 0;
    if (timeoutMs == kInfinite) {
        error = pthread_mutex_lock(mutex);
    } else {
        // A timed lock would not report an abandoned mutex to the thread sanitizer as taken, so
        // a wait with a time-out polls, from 50 us up to 1 ms apart.
        const posix::Deadline deadline(timeoutMs);
        uint32_t pauseUs = 50;
        while ((error = pthread_mutex_trylock(mutex)) == EBUSY && !deadline.Passed()) {
            usleep(pauseUs);
            pauseUs = pauseUs < 1000 ? pauseUs * 2 : 1000;
        }
    }
    WaitResult result = WaitResult::kSignaled;
    if (error == EOWNERDEAD) {
        pthread_mutex_consistent(mutex);
        result = WaitResult::kAbandoned;
    } else if (error == EBUSY) {
        return WaitResult::kTimeout;
    } else if (error != 0) {
        return WaitResult::kFailed;
    }
    const std::lock_guard<std::mutex> hold(handle->ownedLock);
    if (handle->depth == 0 || !pthread_equal(handle->owner, pthread_self()) ||
        result == WaitResult::kAbandoned) {
        // Newly taken (an owner thread that ended left its depth behind).
        handle->owner = pthread_self();
        handle->depth = 0;
    }
    ++handle->depth;
    return result;
}

Error ReleaseMutexObject(MutexHandle handle) {
    if (handle == nullptr) {
        return kErrorInvalidHandle;
    }
    const std::lock_guard<std::mutex> hold(handle->ownedLock);
    if (handle->depth == 0 || !pthread_equal(handle->owner, pthread_self())) {
        return kErrorNotOwner;
    }
    const int error = pthread_mutex_unlock(&handle->state->mutex);
    if (error != 0) {
        return posix::ErrorFromErrno(error);
    }
    --handle->depth;
    return kOk;
}

void CloseMutex(MutexHandle handle) {
    if (handle == nullptr) {
        return;
    }
    const std::lock_guard<std::mutex> hold(RegistryLock());
    if (--handle->handles > 0) {
        return;
    }
    Registry().erase(handle->path);
    bool owned = false;
    {
        const std::lock_guard<std::mutex> ownedHold(handle->ownedLock);
        owned = handle->depth > 0;
    }
    if (owned) {
        // A thread of this process still owns it: the mutex stays mapped (its owner's robust
        // list points into it) and alive until the process ends, as an owned mutex would.
        Retained().push_back(handle);
        return;
    }
    munmap(handle->state, sizeof(MutexState));
    delete handle;
}

}  // namespace zv::platform
