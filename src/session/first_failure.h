// The result rule shared by every operation: the first failure wins, and a lock that cannot be
// released afterwards turns only a success into a communication failure.
#pragma once

#include <cstdint>

#include "zivodizu/codes.h"

namespace zv {

class FirstFailure {
  public:
    FirstFailure() = default;
    explicit FirstFailure(uint32_t first) : value_(first) {}

    // Keeps code unless an earlier step already failed.
    void Add(uint32_t code) {
        if (value_ == VX_OK) {
            value_ = code;
        }
    }
    // Folds in the outcome of releasing a lock (false: it could not be released).
    void AddRelease(bool released) {
        if (!released) {
            Add(VX_ERR_COMMUNICATION);
        }
    }

    [[nodiscard]] bool failed() const { return value_ != VX_OK; }
    [[nodiscard]] uint32_t value() const { return value_; }

  private:
    uint32_t value_ = VX_OK;
};

}  // namespace zv
