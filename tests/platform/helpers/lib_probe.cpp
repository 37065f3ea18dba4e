// A loadable library for the dynamic-library and module-path tests.
#include <cstring>
#include <string>

#include "platform/module.h"

extern "C" int ProbeAnswer() {
    return 42;
}

// Copies the path that the platform layer finds for the module holding this code.
extern "C" int ProbeOwnPath(char* buffer, unsigned size) {
    std::string path;
    if (!zv::platform::GetOwnModulePath(path) || path.size() >= size) {
        return 0;
    }
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return 1;
}
