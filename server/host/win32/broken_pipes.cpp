/*
 * Gives Win32 an empty function, so that callers need no platform check.
 */
#include "host/broken_pipes.h"

namespace zv::server::host {

void IgnoreBrokenPipes() {}

}  // namespace zv::server::host
