// What the integration tests ask of the system they run on, beside the
// library's own platform layer: measurements of this process for the soak
// tests, the named objects that a test has left behind, and whether the Win32
// build runs under Wine.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

namespace zv::test {

// Open descriptors (Win32: handles), threads and resident memory of this
// process.
[[nodiscard]] size_t OpenFiles();
[[nodiscard]] size_t Threads();
[[nodiscard]] size_t ResidentKiB();

#ifndef _WIN32
// The entries of a folder that do not start with a dot (a /proc list: descriptors, threads).
[[nodiscard]] size_t EntriesOf(const char* folder);
#endif

// Threads end a moment after they signal; waits a little for the count to settle at count.
[[nodiscard]] inline bool ThreadsSettleAt(size_t count) {
    for (int i = 0; i < 400 && Threads() != count; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return Threads() == count;
}

// The named objects of the runtime directory runtime that still exist. POSIX:
// the directory's files. Win32, where objects only carry a prefix made from the
// directory: the control channel's control block and control mutex, when they
// can still be opened.
[[nodiscard]] std::vector<std::string> LeftObjects(const std::string& runtime);

// True when the Win32 build runs under Wine. Its mailslots carry at most 212960
// bytes per message (a larger write fails): the server announces transfer limits
// that fit, but a whole object moved in one data phase cannot pass in local mode.
[[nodiscard]] bool RunningUnderWine();
inline constexpr const char* kWineMailslotLimit =
    "Wine's mailslots carry at most 212960 bytes per message; this test moves a "
    "whole object of more as one message in local mode";

}  // namespace zv::test
