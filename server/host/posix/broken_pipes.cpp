/*
 * Sets the process-wide action for SIGPIPE to ignore, so that a send to a closed peer returns
 * EPIPE.
 */
#include "host/broken_pipes.h"

#include <signal.h>

namespace zv::server::host {

void IgnoreBrokenPipes() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    static_cast<void>(sigaction(SIGPIPE, &ignore, nullptr));
}

}  // namespace zv::server::host
