/*
 * Turns a plain object name into one that belongs to the current runtime directory, by hashing the
 * directory into a short prefix. The environment is read on each call, so changing the variable
 * midway changes the names made afterwards.
 */
#include "platform/win32/object_names.h"

#include <cstdint>
#include <cstdio>

#include "platform/win32/windows_shim.h"

namespace zv::platform::win32 {

namespace {

constexpr const char* kRuntimeVariable = "ZIVODIZU_RUNTIME_DIR";

// The variable's value, empty when it is unset.
std::string RuntimeDirectory() {
    const DWORD needed = GetEnvironmentVariableA(kRuntimeVariable, nullptr, 0);
    // The size includes the terminator, so 0 is unset and 1 is an empty value.
    if (needed <= 1) {
        return {};
    }
    std::string value(needed, '\0');
    const DWORD length = GetEnvironmentVariableA(kRuntimeVariable, value.data(), needed);
    // On success length leaves out the terminator: three characters need 4 and return 3. A value
    // that grew between the two calls gives an empty string.
    value.resize(length < needed ? length : 0);
    return value;
}

// 32-bit FNV-1a: object names may not hold the path itself (backslashes).
uint32_t Fingerprint(const std::string& text) {
    uint32_t hash = 2166136261u;
    for (const char c : text) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    }
    return hash;
}

}  // namespace

std::string ObjectName(const std::string& name) {
    const std::string directory = RuntimeDirectory();
    if (directory.empty() || name.empty()) {
        return name;
    }
    char prefix[16];
    // Always 11 characters and a terminator; the directory "a" hashes to e40c292c and gives
    // "zve40c292c-".
    std::snprintf(prefix, sizeof prefix, "zv%08x-", static_cast<unsigned>(Fingerprint(directory)));
    size_t at = 0;
    for (const char* space : {"Global\\", "Local\\"}) {
        const std::string text(space);
        if (name.compare(0, text.size(), text) == 0) {
            at = text.size();
        }
    }
    // The namespace must stay in front for the system to recognise it: "Global\x" becomes
    // "Global\", the prefix, then "x".
    return name.substr(0, at) + prefix + name.substr(at);
}

}  // namespace zv::platform::win32
