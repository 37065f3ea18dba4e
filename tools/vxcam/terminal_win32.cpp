/*
 * Answers the terminal questions through the C runtime's file descriptors and, for width and
 * cursor movement, through the console handle behind them.
 */
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "terminal.h"

namespace vxcam {
namespace {

HANDLE ConsoleOf(std::FILE* stream) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

}  // namespace

bool IsTerminal(std::FILE* stream) {
    return _isatty(_fileno(stream)) != 0;
}

size_t TerminalColumns(std::FILE* stream) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(ConsoleOf(stream), &info)) {
        return 0;
    }
    // Both edges are inclusive, so 0 to 119 is 120 columns. srWindow is the visible part, not the
    // wider scroll buffer.
    return static_cast<size_t>(info.srWindow.Right - info.srWindow.Left + 1);
}

bool EnableCursorMovement(std::FILE* stream) {
    const HANDLE console = ConsoleOf(stream);
    DWORD mode = 0;
    if (!GetConsoleMode(console, &mode)) {
        return true;  // no console: a file or a pipe takes the sequences as they are
    }
    constexpr DWORD kVirtualTerminalProcessing = 0x0004;
    // OR keeps the console's other mode bits as they were.
    return SetConsoleMode(console, mode | kVirtualTerminalProcessing) != 0;
}

void MakeBinary(std::FILE* stream) {
    (void)_setmode(_fileno(stream), _O_BINARY);
}

bool SeekFile(std::FILE* file, uint64_t offset) {
    return _fseeki64(file, static_cast<int64_t>(offset), SEEK_SET) == 0;
}

}  // namespace vxcam
