/*
 * Finds the file this code was loaded from, keeps that library in memory, and answers small
 * questions about paths and files. The path lookup and the pinning both ask the dynamic linker
 * which loaded object holds their own code, so they work in a shared library and in the main
 * program alike. No state is kept, so the calls need no order.
 */
#include "platform/module.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace zv::platform {
namespace {

// The default program-files folder, and the variable that moves it for tests.
constexpr const char* kProgramFiles = "/opt";
constexpr const char* kProgramFilesVariable = "ZIVODIZU_PROGRAM_FILES";

// readlink cuts a long target short without an error, so a completely filled buffer counts as too
// small: a 256-byte target fills the first buffer and is read again with 512. On failure target is
// left as it was.
bool ReadLink(const char* link, std::string& target) {
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t length = readlink(link, buffer.data(), buffer.size());
        if (length < 0) {
            return false;
        }
        if (static_cast<size_t>(length) < buffer.size()) {
            buffer.resize(static_cast<size_t>(length));
            target = std::move(buffer);
            return true;
        }
        buffer.resize(buffer.size() * 2);
    }
}

// An absolute name is kept as it is, symbolic links included; a relative one is resolved against
// the current directory and must exist.
bool MakeAbsolute(const char* name, std::string& path) {
    if (name[0] == '/') {
        path = name;
        return true;
    }
    char resolved[PATH_MAX];
    if (realpath(name, resolved) == nullptr) {
        return false;
    }
    path = resolved;
    return true;
}

}  // namespace

bool GetOwnModulePath(std::string& path) {
    Dl_info info{};
    link_map* map = nullptr;
    if (dladdr1(reinterpret_cast<void*>(&GetOwnModulePath), &info, reinterpret_cast<void**>(&map),
                RTLD_DL_LINKMAP) == 0 ||
        map == nullptr) {
        return false;
    }
    // The main program's map has no name; the kernel knows its file.
    if (map->l_name == nullptr || map->l_name[0] == '\0') {
        return ReadLink("/proc/self/exe", path);
    }
    return MakeAbsolute(map->l_name, path);
}

void PinOwnModule() {
    Dl_info info{};
    link_map* map = nullptr;
    if (dladdr1(reinterpret_cast<void*>(&PinOwnModule), &info, reinterpret_cast<void**>(&map),
                RTLD_DL_LINKMAP) == 0 ||
        map == nullptr || map->l_name == nullptr || map->l_name[0] == '\0') {
        return;  // the main program, which is never unloaded
    }
    // The loaded library itself, marked never to be unloaded; the handle is kept on purpose.
    (void)dlopen(map->l_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

// Keeps the slash, so a file name can be appended directly: "/opt/a/b.so" gives "/opt/a/", and
// "b.so" gives an empty string.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

char PathSeparator() {
    return '/';
}

const char* ExecutableSuffix() {
    return "";
}

// A variable set to an empty string counts as unset.
bool GetProgramFilesFolder(std::string& path) {
    const char* chosen = std::getenv(kProgramFilesVariable);
    path = (chosen != nullptr && chosen[0] != '\0') ? chosen : kProgramFiles;
    return true;
}

// stat follows symbolic links, so a link to a regular file counts, while a folder or a failed
// lookup gives false.
bool FileExists(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace zv::platform
