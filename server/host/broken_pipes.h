// A send to a peer that has gone: the server's sockets never raise SIGPIPE for it, except a send
// straight from a file (platform::SendFileOnSocket), which cannot hold the signal back. The server
// ignores the signal from its start, so that such a send fails instead of ending it.
#pragma once

namespace zv::server::host {

// POSIX: SIGPIPE is ignored from now on. Win32 has no such signal: nothing.
void IgnoreBrokenPipes();

}  // namespace zv::server::host
