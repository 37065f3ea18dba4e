/*
 * Charges the ticks passed since the last query against the remaining time, which stops at 0.
 */
#include "transport/tick_budget.h"

#include "platform/sync.h"
#include "platform/time.h"

namespace zv {

CTickBudget::CTickBudget() : ticks_(platform::TickCount) {}

void CTickBudget::Start(uint32_t ms) {
    initial_ = ms;
    Restart();
}

void CTickBudget::Restart() {
    remaining_ = initial_;
    last_ = ticks_();
}

uint32_t CTickBudget::Remaining() {
    Update();
    return remaining_;
}

void CTickBudget::Update() {
    if (remaining_ == platform::kInfinite) {
        return;
    }
    const uint32_t now = ticks_();
    // Unsigned subtraction survives the wrap: last_ 0xFFFFFFF0 and now 0x10 give 0x20, 32 ms.
    const uint32_t elapsed = now - last_;
    last_ = now;
    remaining_ = elapsed >= remaining_ ? 0 : remaining_ - elapsed;
}

}  // namespace zv
