// Loading dynamic libraries by path.
#pragma once

#include "platform/owner.h"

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

struct LibraryClose {
    using Handle = LibraryHandle;
    static void Close(Handle handle) { UnloadLibrary(handle); }
};
// The owner of a LibraryHandle.
using Library = UniqueHandle<LibraryClose>;

}  // namespace zv::platform
