// Security for the named objects that the library shares with the camera server.
//
// The objects are reachable by the current user only: Win32 builds a security descriptor whose
// access list grants the current user full access; POSIX keeps every named object in a runtime
// directory of mode 0700 that belongs to the user, so the record carries nothing there.
#pragma once

#include <cstdint>
#include <utility>

namespace zv::platform {

struct SecurityObject;
using SecurityHandle = SecurityObject*;

// 0, 3 when memory is short, 2 when the descriptor cannot be built.
[[nodiscard]] uint32_t CreateUserOnlySecurity(SecurityHandle* out);
void CloseSecurity(SecurityHandle handle);

class Security {
  public:
    Security() = default;
    explicit Security(SecurityHandle handle) : handle_(handle) {}
    ~Security() { Reset(); }
    Security(Security&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Security& operator=(Security&& other) noexcept {
        if (this != &other) {
            Reset(std::exchange(other.handle_, nullptr));
        }
        return *this;
    }
    Security(const Security&) = delete;
    Security& operator=(const Security&) = delete;

    [[nodiscard]] SecurityHandle Get() const { return handle_; }
    void Reset(SecurityHandle handle = nullptr) {
        if (handle_ != nullptr) {
            CloseSecurity(handle_);
        }
        handle_ = handle;
    }
    explicit operator bool() const { return handle_ != nullptr; }

  private:
    SecurityHandle handle_ = nullptr;
};

}  // namespace zv::platform
