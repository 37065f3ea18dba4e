#include "platform/dynlib.h"
#include "platform/win32/windows_shim.h"

namespace zv::platform {

LibraryHandle LoadLibraryFile(const char* path) {
    if (path == nullptr || path[0] == '\0') {
        return nullptr;
    }
    // The library's own dependencies are looked for beside it first, not beside the process.
    return reinterpret_cast<LibraryHandle>(
        ::LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
}

void* FindLibrarySymbol(LibraryHandle library, const char* name) {
    if (library == nullptr || name == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<void*>(::GetProcAddress(reinterpret_cast<HMODULE>(library), name));
}

void UnloadLibrary(LibraryHandle library) {
    if (library != nullptr) {
        ::FreeLibrary(reinterpret_cast<HMODULE>(library));
    }
}

const char* LibraryExtension() {
    return ".dll";
}

}  // namespace zv::platform
