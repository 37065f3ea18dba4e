/*
 * Checks the runtime folder after a communication failure and builds a one-line hint when
 * something about it explains a refusal. RuntimeFolder works out the path and which environment
 * variable chose it, RuntimeFolderHint inspects what lies there, and the variable's name then
 * decides the advice that ends the line.
 */
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "runtime_folder.h"
#include "zivodizu/codes.h"

namespace vxcam {
namespace {

// The runtime folder by the rule the README gives: $ZIVODIZU_RUNTIME_DIR, else
// $XDG_RUNTIME_DIR/zivodizu, else /tmp/zivodizu-UID. The second says which of the first two chose
// it (empty for the last).
std::string RuntimeFolder(std::string& variable) {
    std::string folder;
    if (const char* chosen = std::getenv("ZIVODIZU_RUNTIME_DIR");
        chosen != nullptr && chosen[0] != '\0') {
        variable = "ZIVODIZU_RUNTIME_DIR";
        folder = chosen;
    } else if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg != nullptr && xdg[0] == '/') {
        // A relative XDG_RUNTIME_DIR fails the test above and counts as unset, so the /tmp path is
        // used.
        variable = "XDG_RUNTIME_DIR";
        folder = xdg;
        folder += "/zivodizu";
    } else {
        folder = "/tmp/zivodizu-";
        folder += std::to_string(geteuid());
    }
    // With a trailing slash lstat would follow a symbolic link and miss it. The size test keeps
    // "/" itself.
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    return folder;
}

// Gives "root (uid 0)" for a known user and "uid 1234" for one without an entry.
std::string UserName(uid_t uid) {
    const passwd* entry = getpwuid(uid);
    std::string name = entry != nullptr ? entry->pw_name : "";
    name += name.empty() ? "uid " : " (uid ";
    name += std::to_string(uid);
    if (entry != nullptr) {
        name += ')';
    }
    return name;
}

}  // namespace

std::string RuntimeFolderHint(uint32_t result) {
    if (result != VX_ERR_COMMUNICATION) {
        return {};
    }
    std::string variable;
    const std::string folder = RuntimeFolder(variable);
    struct stat info {};
    // lstat looks at the link itself, where stat would report its target. A folder that does not
    // exist yields no hint.
    if (lstat(folder.c_str(), &info) != 0) {
        return {};
    }
    std::string problem;
    if (S_ISLNK(info.st_mode)) {
        problem = "is a symbolic link";
    } else if (!S_ISDIR(info.st_mode)) {
        problem = "is not a folder";
    } else if (info.st_uid != geteuid()) {
        problem = "belongs to ";
        problem += UserName(info.st_uid);
        problem += ", not to you";
    } else if ((info.st_mode & 077) != 0) {
        problem = "is open to other users";
    } else {
        return {};
    }
    std::string hint = "vxcam: the library refuses its runtime folder ";
    hint += folder;
    hint += ", which ";
    hint += problem;
    if (variable.empty()) {
        hint +=
            "; set XDG_RUNTIME_DIR to a folder of your own (a login session sets it) to avoid "
            "it";
    } else {
        hint += "; set ";
        hint += variable;
        hint += " to a folder of your own to avoid it";
    }
    return hint;
}

}  // namespace vxcam
