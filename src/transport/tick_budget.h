// A budget of milliseconds that runs down with the tick counter.
//
// Use it for the polling loops that wait for another process: start it with the time-out, ask
// Remaining() for the time a blocking call may take and Expired() before the next pass. The
// counter's wrap after 2^32 ms does no harm. A budget of platform::kInfinite never runs out.
#pragma once

#include <cstdint>

namespace zv {

class CTickBudget {
  public:
    using TickSource = uint32_t (*)();

    CTickBudget();
    // ticks replaces the tick counter (for tests).
    explicit CTickBudget(TickSource ticks) : ticks_(ticks) {}

    // Sets the initial budget and restarts.
    void Start(uint32_t ms);
    // Sets the remaining time back to the initial budget, counting from now.
    void Restart();
    [[nodiscard]] uint32_t Remaining();
    [[nodiscard]] bool Expired() { return Remaining() == 0; }

  private:
    void Update();

    TickSource ticks_;
    uint32_t remaining_ = 0;
    uint32_t last_ = 0;
    uint32_t initial_ = 0;
};

}  // namespace zv
