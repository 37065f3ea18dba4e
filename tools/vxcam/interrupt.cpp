#include "interrupt.h"

#include <atomic>
#include <csignal>

namespace vxcam {
namespace {

// Set by the signal handler, which may touch only lock-free atomics.
std::atomic<bool> gInterrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnInterrupt(int) {
    gInterrupted = true;
}

}  // namespace

void CatchInterrupts() {
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
}

bool Interrupted() {
    return gInterrupted;
}

}  // namespace vxcam
