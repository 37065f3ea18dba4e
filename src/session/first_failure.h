// The result rule shared by every operation: the first failure wins, and a lock that cannot be
// released afterwards turns only a success into a communication failure.
#pragma once

#include <cstdint>

#include "streams/result.h"

namespace zv {

class FirstFailure {
  public:
    FirstFailure() = default;
    explicit FirstFailure(Result first) : value_(first) {}

    // Keeps code unless an earlier step already failed.
    void Add(Result code) {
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
    [[nodiscard]] Result value() const { return value_; }

  private:
    Result value_ = VX_OK;
};

}  // namespace zv
