/*
 * Answers the terminal questions with POSIX calls on the stream's file descriptor.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include "terminal.h"

namespace vxcam {

bool IsTerminal(std::FILE* stream) {
    return isatty(fileno(stream)) == 1;
}

size_t TerminalColumns(std::FILE* stream) {
    winsize size{};
    // The call fails for a file or pipe, which gives the promised 0.
    if (ioctl(fileno(stream), TIOCGWINSZ, &size) != 0) {
        return 0;
    }
    return size.ws_col;
}

bool EnableCursorMovement(std::FILE*) {
    // Escape sequences need no switching on here.
    return true;
}

void MakeBinary(std::FILE*) {}

bool SeekFile(std::FILE* file, uint64_t offset) {
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

}  // namespace vxcam
