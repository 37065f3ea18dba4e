// Whether a stream is a terminal (progress bars are drawn only there unless asked for).
#pragma once

#include <cstdio>

namespace vxcam {

[[nodiscard]] bool IsTerminal(std::FILE* stream);

}  // namespace vxcam
