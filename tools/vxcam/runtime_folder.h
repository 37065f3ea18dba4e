// Why the library may have refused its runtime folder, the folder that holds its named objects on
// POSIX systems (README, "Where the library keeps its named objects"), said so that the user
// can mend it.
#pragma once

#include <cstdint>
#include <string>

namespace vxcam {

// For a failed communication with the camera server (result 2): when the runtime folder exists
// but is not a folder of the user's own that only the user may enter, a line that names it, its
// owner, and how to avoid it; else (and always on Windows) nothing.
[[nodiscard]] std::string RuntimeFolderHint(uint32_t result);

}  // namespace vxcam
