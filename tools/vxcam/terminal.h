// What vxcam asks of a terminal: whether a stream is one (progress bars are drawn only there
// unless asked for), its width, and the cursor movements of the progress display.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace vxcam {

[[nodiscard]] bool IsTerminal(std::FILE* stream);

// The terminal's width in columns now (it follows a resize); 0 when stream is no terminal.
[[nodiscard]] size_t TerminalColumns(std::FILE* stream);

// Makes the terminal of stream understand the cursor movements "ESC [ A" and "ESC [ K" (Win32
// consoles do once asked). False when it cannot.
[[nodiscard]] bool EnableCursorMovement(std::FILE* stream);

// Makes stream write bytes as they are (Win32 would turn "\n" into "\r\n").
void MakeBinary(std::FILE* stream);

// Moves a file's position to offset, also beyond 2 GiB.
[[nodiscard]] bool SeekFile(std::FILE* file, uint64_t offset);

}  // namespace vxcam
