// The commands that talk to cameras through the camera server: list and watch.
#pragma once

#include "commands.h"

namespace vxcam {

// vxcam list: one camera per line (number, model, port, port kind).
[[nodiscard]] int RunList(const Options& options, const Arguments& arguments);
// vxcam watch [CAMERA]: opens a session and prints each event as it arrives, until SIGINT,
// SIGTERM or the end of standard input; then closes the session.
[[nodiscard]] int RunWatch(const Options& options, const Arguments& arguments);

}  // namespace vxcam
