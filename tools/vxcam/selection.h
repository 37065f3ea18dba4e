// Which objects a command line names: handles, handle ranges, paths, wildcards on paths, whole
// folders and the whole camera.
#pragma once

#include <string>
#include <vector>

#include "camera_session.h"
#include "commands.h"

namespace vxcam {

struct Selected {
    CameraObject object;
    // The folders that a download keeps, as a relative path ending in '/' ("DCIM/100VX100/"),
    // or empty: -R keeps the tree from the folder named, --all from the storage's root.
    std::string folder;
};

struct SelectionRules {
    bool recursive = false;  // a folder named stands for everything beneath it
    bool all = false;        // every file of every storage, words or not
    bool folders = false;    // a folder named stands for itself (rm)
};

// The objects that words name, each once, in the order named: a handle ("12"); a range of
// handles ("1-20": the files whose handles lie in it); a path ("DCIM/IMG0001.JPG"); a wildcard
// ("DCIM/*/IMG*.JPG": the files whose paths match). Returns an exit code: kExitSuccess, or
// kExitUsage for a word that names nothing or a folder not allowed, kExitFailure when the
// camera fails (both reported).
[[nodiscard]] int SelectObjects(const CameraSession& session, const Arguments& words,
                                const SelectionRules& rules, std::vector<Selected>& selected);

// Reads "A-B", two numbers with A <= B.
[[nodiscard]] bool ParseRange(const std::string& word, uint32_t& first, uint32_t& last);

}  // namespace vxcam
