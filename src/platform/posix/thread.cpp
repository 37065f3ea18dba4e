/*
 * Runs a function on a new thread and lets the caller wait for it, with a time-out if wanted, and
 * close the handle at any moment. The handle and the thread share a ThreadObject with two holders,
 * so either may finish first. The done flag under the lock reports that the entry function has
 * returned; the pthread itself is joined or detached separately, by EndThread or CloseThread.
 */
#include "platform/thread.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

#include "platform/errors.h"

namespace zv::platform {

// Shared by the handle and the running thread; the last of the two to let go deletes it.
struct ThreadObject {
    ThreadEntry entry = nullptr;
    void* argument = nullptr;
    pthread_t thread{};
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    // Guarded by lock; keeps the pthread from being joined a second time, which is undefined.
    bool joined = false;
    std::atomic<int> holders{2};
};

namespace {

void Drop(ThreadObject* object) {
    // Release and acquire ordering make the other holder's last writes visible before the object
    // is deleted.
    if (object->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete object;
    }
}

void* RunThread(void* parameter) {
    auto* object = static_cast<ThreadObject*>(parameter);
    object->entry(object->argument);
    {
        const std::lock_guard<std::mutex> hold(object->lock);
        object->done = true;
    }
    // The thread still counts as a holder here, so the object outlives the notification even if
    // the handle was closed meanwhile.
    object->finished.notify_all();
    Drop(object);
    return nullptr;
}

}  // namespace

Error StartThread(ThreadEntry entry, void* argument, ThreadHandle* out) {
    if (out == nullptr) {
        return kErrorInvalidParameter;
    }
    *out = nullptr;
    if (entry == nullptr) {
        return kErrorInvalidParameter;
    }
    auto* object = new (std::nothrow) ThreadObject;
    if (object == nullptr) {
        return kErrorNotEnoughMemory;
    }
    object->entry = entry;
    object->argument = argument;
    // The library's threads take no signal meant for the process, so that the caller's
    // handlers run on the caller's threads; faults still reach their handlers.
    sigset_t blocked;
    sigfillset(&blocked);
    for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT}) {
        sigdelset(&blocked, fault);
    }
    sigset_t saved;
    // A new thread inherits the mask of its creator, so the mask is set before the creation and
    // put back right after it, whether or not it worked.
    pthread_sigmask(SIG_SETMASK, &blocked, &saved);
    const int error = pthread_create(&object->thread, nullptr, &RunThread, object);
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    if (error != 0) {
        // No thread started, so its share will never be dropped; the object is deleted directly.
        delete object;
        return kErrorNotEnoughMemory;
    }
    *out = object;
    return kOk;
}

// Waits for done without joining, so it can be repeated, and a time-out of 0 just asks whether the
// thread has finished.
WaitResult WaitThread(ThreadHandle thread, uint32_t timeoutMs) {
    if (thread == nullptr) {
        return WaitResult::kFailed;
    }
    std::unique_lock<std::mutex> hold(thread->lock);
    const auto isDone = [thread] { return thread->done; };
    if (timeoutMs == kInfinite) {
        thread->finished.wait(hold, isDone);
        return WaitResult::kSignaled;
    }
    return thread->finished.wait_for(hold, std::chrono::milliseconds(timeoutMs), isDone)
               ? WaitResult::kSignaled
               : WaitResult::kTimeout;
}

ThreadEnd EndThread(ThreadHandle thread, uint32_t /*exitCode*/) {
    if (thread == nullptr) {
        return ThreadEnd::kEnded;
    }
    {
        const std::lock_guard<std::mutex> hold(thread->lock);
        if (!thread->done) {
            // A running thread is never stopped by force; the caller learns that it goes on.
            return ThreadEnd::kLeftRunning;
        }
        if (thread->joined) {
            return ThreadEnd::kEnded;
        }
        // Set before the lock is released, so that a second caller returns without joining.
        thread->joined = true;
    }
    // Its body has returned: the join does not wait for long.
    pthread_join(thread->thread, nullptr);
    return ThreadEnd::kEnded;
}

void CloseThread(ThreadHandle thread) {
    if (thread == nullptr) {
        return;
    }
    bool joined = false;
    bool done = false;
    {
        const std::lock_guard<std::mutex> hold(thread->lock);
        joined = thread->joined;
        done = thread->done;
    }
    // An unjoined pthread keeps its resources until it is joined or detached. If the thread
    // finishes after done was read, detaching it is still valid.
    if (!joined) {
        if (done) {
            pthread_join(thread->thread, nullptr);
        } else {
            pthread_detach(thread->thread);
        }
    }
    Drop(thread);
}

}  // namespace zv::platform
