/*
 * Answers questions about the running module and the file system for the Win32 backend. The module
 * is found by the address of a function inside it, so the answer concerns the binary that holds
 * this code, be it a program or a DLL. The program-files folder comes from a chain of sources in
 * which an earlier success hides the later ones: environment variable, shell, registry. No state
 * is kept between calls.
 */
#include "platform/module.h"
#include "platform/win32/windows_shim.h"

#include <shlobj.h>

namespace zv::platform {
namespace {

// The registry value that names the program-files folder when the shell cannot.
constexpr const char* kCurrentVersionKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
constexpr const char* kProgramFilesValue = "ProgramFilesDir";
// The variable that moves the program-files folder for tests.
constexpr const char* kProgramFilesVariable = "ZIVODIZU_PROGRAM_FILES";

bool ProgramFilesFromShell(std::string& path) {
    char buffer[MAX_PATH] = {};
    // Without CSIDL_FLAG_CREATE: the folder is looked up, never created.
    if (FAILED(::SHGetFolderPathA(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT,
                                  buffer)) ||
        buffer[0] == '\0') {
        return false;
    }
    path = buffer;
    return true;
}

bool ProgramFilesFromRegistry(std::string& path) {
    HKEY key = nullptr;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kCurrentVersionKey, 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
        return false;
    }
    char buffer[MAX_PATH + 1] = {};
    DWORD type = 0;
    // One byte less than the buffer, because a registry string may be stored without its
    // terminator; a longer value makes the query fail.
    DWORD size = MAX_PATH;
    const LONG status = ::RegQueryValueExA(key, kProgramFilesValue, nullptr, &type,
                                           reinterpret_cast<BYTE*>(buffer), &size);
    ::RegCloseKey(key);
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) {
        return false;
    }
    // size now counts the stored bytes: "C:\P" with its terminator gives 5, and path still ends at
    // the first zero.
    buffer[size < MAX_PATH ? size : MAX_PATH] = '\0';
    path = buffer;
    return !path.empty();
}

}  // namespace

bool GetOwnModulePath(std::string& path) {
    HMODULE module = nullptr;
    // UNCHANGED_REFCOUNT makes module a borrowed handle, so no FreeLibrary is due.
    if (!::GetModuleHandleExA(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCSTR>(&GetOwnModulePath), &module)) {
        return false;
    }
    std::string buffer(MAX_PATH, '\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameA(module, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return false;
        }
        // A cut path fills the whole buffer, while a complete one leaves room for the terminator.
        // So a length equal to the size means another round, with 520 bytes after 260.
        if (length < buffer.size()) {
            buffer.resize(length);
            path = std::move(buffer);
            return true;
        }
        buffer.resize(buffer.size() * 2);
    }
}

// Keeps the module loaded until the process ends, whatever FreeLibrary calls follow.
void PinOwnModule() {
    HMODULE module = nullptr;
    (void)::GetModuleHandleExA(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
        reinterpret_cast<LPCSTR>(&PinOwnModule), &module);
}

// The separator stays in the result: "C:\a\b.txt" gives "C:\a\", "C:b.txt" gives "C:", and a bare
// "b.txt" gives an empty string.
std::string FolderOf(const std::string& path) {
    const size_t separator = path.find_last_of("\\/:");
    return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

char PathSeparator() {
    return '\\';
}

const char* ExecutableSuffix() {
    return ".EXE";
}

bool GetProgramFilesFolder(std::string& path) {
    char chosen[MAX_PATH] = {};
    const DWORD length = ::GetEnvironmentVariableA(kProgramFilesVariable, chosen, MAX_PATH);
    // Zero means unset or empty; a value that does not fit returns the size it needs, at least
    // MAX_PATH. Both fall through to the system's sources.
    if (length > 0 && length < MAX_PATH) {
        path = chosen;
        return true;
    }
    return ProgramFilesFromShell(path) || ProgramFilesFromRegistry(path);
}

// A directory counts as no file, and so does a path whose attributes cannot be read for whatever
// reason.
bool FileExists(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace zv::platform
