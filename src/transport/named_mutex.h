// A holder of one named mutex, as the control block and the attach interlock use it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/mutex.h"

namespace zv {

class CNamedMutex {
  public:
    CNamedMutex() = default;
    CNamedMutex(const CNamedMutex&) = delete;
    CNamedMutex& operator=(const CNamedMutex&) = delete;

    // Closes a mutex already held, then creates the mutex (not owned) or opens the existing one.
    // True when a handle is held afterwards.
    [[nodiscard]] bool Open(const std::string& name);
    // True when the mutex was acquired within ms. A time-out, a failure or no handle gives false.
    // A mutex abandoned by its owner is acquired and given back at once, and the wait counts as
    // failed: the caller does not trust what the dead owner left half done, and no ownership
    // is left behind that would lock every other process out.
    [[nodiscard]] bool Wait(uint32_t ms);
    // Releases one acquisition; nothing without a handle.
    void Release();
    // Closes and forgets the handle; nothing without one.
    void Close();

  private:
    platform::Mutex mutex_;
};

// One acquisition of a CNamedMutex, released on every way out of the scope that holds it.
class CNamedMutexLock {
  public:
    // Waits for mutex at most ms; held() tells whether it was acquired.
    CNamedMutexLock(CNamedMutex& mutex, uint32_t ms) : mutex_(mutex), held_(mutex.Wait(ms)) {}
    ~CNamedMutexLock() { Release(); }
    CNamedMutexLock(const CNamedMutexLock&) = delete;
    CNamedMutexLock& operator=(const CNamedMutexLock&) = delete;

    [[nodiscard]] bool held() const { return held_; }
    // Gives the acquisition back before the scope ends; nothing when it is not held.
    void Release() {
        if (held_) {
            held_ = false;
            mutex_.Release();
        }
    }

  private:
    CNamedMutex& mutex_;
    bool held_;
};

}  // namespace zv
