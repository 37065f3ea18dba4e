#include <unistd.h>

#include "terminal.h"

namespace vxcam {

bool IsTerminal(std::FILE* stream) {
    return isatty(fileno(stream)) == 1;
}

}  // namespace vxcam
