// Loading dynamic libraries by path.
#pragma once

#include <utility>

namespace zv::platform {

struct LibraryObject;
using LibraryHandle = LibraryObject*;

// Loads the library at path (null when it cannot be loaded).
[[nodiscard]] LibraryHandle LoadLibraryFile(const char* path);
// Address of an exported symbol, or null.
[[nodiscard]] void* FindLibrarySymbol(LibraryHandle library, const char* name);
void UnloadLibrary(LibraryHandle library);

// Extension of dynamic libraries on this platform, with its dot (".dll" or ".so").
[[nodiscard]] const char* LibraryExtension();

class Library {
  public:
    Library() = default;
    explicit Library(LibraryHandle handle) : handle_(handle) {}
    ~Library() { Reset(); }
    Library(Library&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Library& operator=(Library&& other) noexcept {
        if (this != &other) {
            Reset(std::exchange(other.handle_, nullptr));
        }
        return *this;
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    [[nodiscard]] LibraryHandle Get() const { return handle_; }
    void Reset(LibraryHandle handle = nullptr) {
        if (handle_ != nullptr) {
            UnloadLibrary(handle_);
        }
        handle_ = handle;
    }
    explicit operator bool() const { return handle_ != nullptr; }

  private:
    LibraryHandle handle_ = nullptr;
};

}  // namespace zv::platform
