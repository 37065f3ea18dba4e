#include <io.h>

#include "terminal.h"

namespace vxcam {

bool IsTerminal(std::FILE* stream) {
    return _isatty(_fileno(stream)) != 0;
}

}  // namespace vxcam
