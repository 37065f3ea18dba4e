#include "runtime_folder.h"

namespace vxcam {

// Windows keeps the named objects in its own namespace: there is no folder to refuse.
std::string RuntimeFolderHint(uint32_t) {
    return {};
}

}  // namespace vxcam
