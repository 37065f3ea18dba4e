// StandaloneServer on Win32: process_ holds the server's process handle,
// output_ a C runtime descriptor of the reading end of its standard output.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/time.h"
#include "standalone_server.h"

namespace zv::test {
namespace {

HANDLE ProcessOf(long process) {
    // Widening through intptr_t sign-extends the long, which is 32 bits even on 64-bit Windows,
    // where handles carry only 32 significant bits.
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(process));
}

}  // namespace

StandaloneServer::~StandaloneServer() {
    Stop();
}

// Returns true once the first complete output line has yielded a port. Every failure sets error
// and leaves no output descriptor open.
bool StandaloneServer::Start(const std::string& program, uint32_t timeoutMs, std::string& error) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
        error = "no pipe: error " + std::to_string(GetLastError());
        return false;
    }
    // Only the writing end may reach the child; the pipe was created with both ends inheritable.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    std::string line = "\"" + program + "\" --listen 127.0.0.1:0";
    PROCESS_INFORMATION info{};
    const BOOL started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &info);
    // Saved now, since the calls that follow may overwrite the thread's last error.
    const DWORD startError = GetLastError();
    // The child has its own copy. If this one stayed open, the pipe would not break when the
    // server ends, and the peek below would never fail.
    CloseHandle(writeEnd);
    // The descriptor now owns readEnd: _close closes the handle too, so CloseHandle must not be
    // called on it. The raw value is still used for peeking.
    output_ = _open_osfhandle(reinterpret_cast<intptr_t>(readEnd), _O_RDONLY);
    if (!started) {
        CloseOutput();
        error = "cannot start " + program + ": error " + std::to_string(startError);
        return false;
    }
    CloseHandle(info.hThread);
    process_ = static_cast<long>(reinterpret_cast<intptr_t>(info.hProcess));

    std::string text;
    const uint32_t start = platform::TickCount();
    while (true) {
        if (platform::TickCount() - start >= timeoutMs) {
            error = "the server printed no \"listening on\" line in time";
            Stop();
            return false;
        }
        DWORD available = 0;
        // Peeking does not block, whereas _read would wait for data and defeat the timeout. It
        // fails once the server's end of the pipe is gone.
        if (!PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr)) {
            int status = 0;
            (void)WaitForExit(kStopWaitMs, status);
            error = "the server ended without listening (status " + std::to_string(status) + ")";
            Stop();
            return false;
        }
        if (available == 0) {
            platform::SleepMs(5);
            continue;
        }
        char c = 0;
        // One byte at a time, so that nothing after the line end is taken from the pipe.
        if (_read(output_, &c, 1) != 1) {
            continue;
        }
        if (c == '\r') {
            continue;
        }
        if (c != '\n') {
            text.push_back(c);
            continue;
        }
        port_ = ListeningPort(text);
        if (port_ == 0) {
            error = "unexpected output of the server: " + text;
            Stop();
            return false;
        }
        // The reading end stays open while the server runs, so that a later line of
        // its output never meets a closed pipe.
        return true;
    }
}

// True means that no process is left to wait for. With none running, status stays untouched. After
// a timeout the handle is kept, so the call can be repeated. After an exit the handle and the
// output are closed, but port_ keeps its value until Stop.
bool StandaloneServer::WaitForExit(uint32_t timeoutMs, int& status) {
    if (process_ <= 0) {
        return true;
    }
    if (WaitForSingleObject(ProcessOf(process_), timeoutMs) != WAIT_OBJECT_0) {
        return false;
    }
    DWORD code = 0;
    status = GetExitCodeProcess(ProcessOf(process_), &code) ? static_cast<int>(code) : -1;
    CloseHandle(ProcessOf(process_));
    process_ = 0;
    CloseOutput();
    return true;
}

void StandaloneServer::Stop() {
    if (process_ > 0) {
        // Windows has no stop signal for a process without a console of its own: it
        // is ended.
        TerminateProcess(ProcessOf(process_), 1);
        // TerminateProcess only starts the ending; this wait sees it through and releases the
        // handle.
        int status = 0;
        (void)WaitForExit(kStopWaitMs, status);
    }
    CloseOutput();
    port_ = 0;
}

void StandaloneServer::CloseOutput() {
    // The -1 marks a closed descriptor, so Stop may run after WaitForExit, or twice, without a
    // second _close.
    if (output_ >= 0) {
        _close(output_);
        output_ = -1;
    }
}

}  // namespace zv::test
