/*
 * Runs a helper program as a child process and supplies process-specific names and a temporary
 * folder. Start joins the quoted words into a command line and keeps the process handle in State;
 * Kill, or a Wait that sees the child end, closes the handle and sets it to null, which marks that
 * no child is held. Start and the destructor both kill a child that is still held.
 */
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "platform/ipc_support.h"

namespace zv::test {

struct Child::State {
    HANDLE process = nullptr;
};

namespace {

std::string HelperPath() {
    char self[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, self, MAX_PATH);
    // A returned length equal to the buffer size means that the path was cut off.
    if (length == 0 || length >= MAX_PATH) {
        return {};
    }
    std::string path(self, length);
    // Without a separator, npos + 1 wraps to 0 and the bare file name remains.
    return path.substr(0, path.find_last_of("\\/") + 1) + "platform_helper_ipc_peer.exe";
}

// Quotes one argument by the rules of the C runtime's command-line parser.
std::string Quoted(const std::string& word) {
    std::string out = "\"";
    size_t slashes = 0;
    for (const char c : word) {
        if (c == '\\') {
            ++slashes;
            continue;
        }
        // Backslashes are special only before a quote: n of them become 2n + 1 there and stay n
        // before other characters. So a\"b is written as a\\\"b.
        out.append(c == '"' ? slashes * 2 + 1 : slashes, '\\');
        slashes = 0;
        out += c;
    }
    // The closing quote follows, so trailing backslashes are doubled to keep them from escaping
    // it.
    out.append(slashes * 2, '\\');
    return out + "\"";
}

}  // namespace

Child::~Child() {
    Kill();
    delete state_;
}

bool Child::Start(const std::vector<std::string>& arguments) {
    Kill();
    std::string line = Quoted(HelperPath());
    for (const auto& word : arguments) {
// GCC 12 reports an overlapping copy inside libstdc++ here when optimising (GCC bug 105329): the
// literal and the string's own buffer are distinct objects, so the copy never overlaps.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
        line += " " + Quoted(word);
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic pop
#endif
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // With no program name given, Windows takes the first word of the line, so its quotes keep a
    // path with spaces whole.
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info)) {
        return false;
    }
    CloseHandle(info.hThread);
    if (state_ == nullptr) {
        state_ = new State;
    }
    state_->process = info.hProcess;
    return true;
}

void Child::Kill() {
    if (state_ == nullptr || state_->process == nullptr) {
        return;
    }
    TerminateProcess(state_->process, 137);
    // TerminateProcess returns before the process has ended, so this wait is what makes it gone on
    // return.
    WaitForSingleObject(state_->process, INFINITE);
    CloseHandle(state_->process);
    state_->process = nullptr;
}

// Returns -1 when no child is held or the time runs out; after a time-out the handle is kept, so
// the caller can wait again or kill.
int Child::Wait(uint32_t timeoutMs) {
    if (state_ == nullptr || state_->process == nullptr) {
        return -1;
    }
    if (WaitForSingleObject(state_->process, timeoutMs) != WAIT_OBJECT_0) {
        return -1;
    }
    DWORD code = 0;
    GetExitCodeProcess(state_->process, &code);
    CloseHandle(state_->process);
    state_->process = nullptr;
    return static_cast<int>(code);
}

std::string MakeTemporaryDirectory() {
    char base[MAX_PATH];
    if (GetTempPathA(MAX_PATH, base) == 0) {
        return {};
    }
    // A folder that already exists makes the creation fail, so the next number is tried; after 100
    // failures the result is empty.
    for (int attempt = 0; attempt < 100; ++attempt) {
        char path[MAX_PATH];
        std::snprintf(path, sizeof path, "%szv-ipc-%lu-%d", base, GetCurrentProcessId(), attempt);
        if (CreateDirectoryA(path, nullptr)) {
            return path;
        }
    }
    return {};
}

void SetRuntimeDirectory(const std::string&) {}

std::string RunPrefix() {
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "zvt%lu_", GetCurrentProcessId());
    return prefix;
}

// Wine's ntdll exports this function and that of Windows does not.
bool RunningUnderWine() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace zv::test
