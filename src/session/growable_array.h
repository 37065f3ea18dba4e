// A growable array of trivially copyable values that reports allocation failure instead of
// throwing: the session table, the source list and a session's property type cache.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>

#include "platform/owner.h"

namespace zv {

template <typename T>
class GrowableArray {
    static_assert(std::is_trivially_copyable_v<T>);

  public:
    GrowableArray() = default;
    GrowableArray(const GrowableArray&) = delete;
    GrowableArray& operator=(const GrowableArray&) = delete;

    // False when memory for one more element cannot be had; the array is then unchanged.
    [[nodiscard]] bool Append(const T& value) {
        if (size_ == capacity_) {
            const size_t capacity = capacity_ == 0 ? 8 : capacity_ * 2;
            std::unique_ptr<T[]> items = platform::NewOwnedArray<T>(capacity);
            if (items == nullptr) {
                return false;
            }
            if (size_ != 0) {
                std::memcpy(items.get(), items_.get(), size_ * sizeof(T));
            }
            items_ = std::move(items);
            capacity_ = capacity;
        }
        items_[size_++] = value;
        return true;
    }
    // Removes the element at index, keeping the order of the others.
    void RemoveAt(size_t index) {
        if (index < size_) {
            std::memmove(items_.get() + index, items_.get() + index + 1,
                         (size_ - index - 1) * sizeof(T));
            --size_;
        }
    }
    void Clear() { size_ = 0; }
    // Exchanges the contents of the two arrays; allocates nothing.
    void Swap(GrowableArray& other) noexcept {
        std::swap(items_, other.items_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
    }

    [[nodiscard]] size_t size() const { return size_; }
    [[nodiscard]] bool empty() const { return size_ == 0; }
    [[nodiscard]] T& operator[](size_t index) { return items_[index]; }
    [[nodiscard]] const T& operator[](size_t index) const { return items_[index]; }
    [[nodiscard]] T* begin() { return items_.get(); }
    [[nodiscard]] T* end() { return items_.get() + size_; }
    [[nodiscard]] const T* begin() const { return items_.get(); }
    [[nodiscard]] const T* end() const { return items_.get() + size_; }

  private:
    std::unique_ptr<T[]> items_;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

}  // namespace zv
