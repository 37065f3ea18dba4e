// Waiting on a 32-bit word of memory shared between processes.
#pragma once

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdint>

#include "platform/sync.h"

namespace zv::platform::posix {

static_assert(sizeof(std::atomic<uint32_t>) == 4 && std::atomic<uint32_t>::is_always_lock_free);

// Milliseconds left until a deadline taken from the monotonic clock (kInfinite stays so).
class Deadline {
  public:
    explicit Deadline(uint32_t timeoutMs) : infinite_(timeoutMs == kInfinite) {
        clock_gettime(CLOCK_MONOTONIC, &end_);
        end_.tv_sec += timeoutMs / 1000;
        end_.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
        if (end_.tv_nsec >= 1000000000L) {
            end_.tv_sec += 1;
            end_.tv_nsec -= 1000000000L;
        }
    }
    [[nodiscard]] bool Infinite() const { return infinite_; }
    // Time left, 0 once the deadline has passed.
    [[nodiscard]] timespec Left() const {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        timespec left{end_.tv_sec - now.tv_sec, end_.tv_nsec - now.tv_nsec};
        if (left.tv_nsec < 0) {
            left.tv_sec -= 1;
            left.tv_nsec += 1000000000L;
        }
        if (left.tv_sec < 0) {
            return timespec{0, 0};
        }
        return left;
    }
    [[nodiscard]] bool Passed() const {
        if (infinite_) {
            return false;
        }
        const timespec left = Left();
        return left.tv_sec == 0 && left.tv_nsec == 0;
    }

  private:
    bool infinite_;
    timespec end_{};
};

// Sleeps while *word holds expected, until woken or the deadline passes (spurious returns are
// allowed: callers check their condition again).
inline void FutexWait(std::atomic<uint32_t>* word, uint32_t expected, const Deadline& deadline) {
    timespec left{};
    if (!deadline.Infinite()) {
        left = deadline.Left();
        if (left.tv_sec == 0 && left.tv_nsec == 0) {
            return;
        }
    }
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT, expected,
            deadline.Infinite() ? nullptr : &left, nullptr, 0);
}

inline void FutexWakeAll(std::atomic<uint32_t>* word) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

}  // namespace zv::platform::posix
