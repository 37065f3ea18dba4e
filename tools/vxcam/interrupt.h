// SIGINT and SIGTERM (Ctrl-C, Ctrl-Break and the console closing on Win32) as a flag that long
// commands poll.
#pragma once

namespace vxcam {

// Installs the handlers; from then on the signals set the flag instead of ending the process.
void CatchInterrupts();
[[nodiscard]] bool Interrupted();

// The exit status of a command that an interrupt ended.
inline constexpr int kExitInterrupted = 130;

}  // namespace vxcam
