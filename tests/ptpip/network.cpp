/*
 * Moves the calling process into a network namespace where it can bring up the loopback interface
 * itself. A plain namespace is tried first, then one inside a new user namespace, whose ids must
 * be mapped before the interface is touched. The reason for a failure goes back to the caller,
 * which can store it here for the tests to read.
 */
#include "network.h"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace zv::ptpip_test {
namespace {

std::string gProblem;

bool WriteProcFile(const char* path, const std::string& text) {
    std::ofstream file(path);
    file << text;
    // The text is buffered until the close, so a refusal by the kernel shows only after it.
    file.close();
    return !file.fail();
}

std::string Failure(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

}  // namespace

bool EnterOwnNetwork(std::string& why) {
    if (unshare(CLONE_NEWNET) != 0) {
        // The ids are read first because inside the new user namespace they are unmapped and no
        // longer read as the user's own.
        const uid_t user = getuid();
        const gid_t group = getgid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
            why = Failure("no network namespace (neither as root nor in a user namespace)");
            return false;
        }
        // The order matters: without privileges, the kernel accepts a gid_map only after setgroups
        // has been denied.
        if (!WriteProcFile("/proc/self/setgroups", "deny") ||
            !WriteProcFile("/proc/self/uid_map",
                           std::to_string(user) + " " + std::to_string(user) + " 1") ||
            !WriteProcFile("/proc/self/gid_map",
                           std::to_string(group) + " " + std::to_string(group) + " 1")) {
            why = "the user namespace's ids cannot be mapped";
            return false;
        }
    }
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        why = Failure("no socket to bring the loopback up");
        return false;
    }
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    // The current flags are read first so that setting the new ones keeps the rest.
    bool up = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
    up = up && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    if (!up) {
        why = Failure("the loopback cannot be brought up");
    }
    close(fd);
    return up;
}

const std::string& NetworkProblem() {
    return gProblem;
}

void SetNetworkProblem(const std::string& why) {
    gProblem = why;
}

}  // namespace zv::ptpip_test
