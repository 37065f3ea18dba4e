/*
 * Loads and searches shared libraries through the dlopen family, with the library handle being
 * dlopen's own pointer under another type.
 */
#include "platform/dynlib.h"

#include <dlfcn.h>

namespace zv::platform {

LibraryHandle LoadLibraryFile(const char* path) {
    // dlopen takes a null path to mean the main program, so it must not get through.
    if (path == nullptr || path[0] == '\0') {
        return nullptr;
    }
    // RTLD_NOW makes an unresolved symbol fail the load here instead of a later call.
    return static_cast<LibraryHandle>(dlopen(path, RTLD_NOW | RTLD_LOCAL));
}

void* FindLibrarySymbol(LibraryHandle library, const char* name) {
    if (library == nullptr || name == nullptr) {
        return nullptr;
    }
    return dlsym(library, name);
}

void UnloadLibrary(LibraryHandle library) {
    if (library != nullptr) {
        dlclose(library);
    }
}

const char* LibraryExtension() {
    return ".so";
}

}  // namespace zv::platform
