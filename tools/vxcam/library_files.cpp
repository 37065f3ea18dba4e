/*
 * Turns a failed start of the library into a message. For the model-data result it locates the
 * loaded library, derives the model-data file beside it and adds what is wrong with that file, if
 * anything.
 */
#include "library_files.h"

#include <cstdio>

#include "result_text.h"
#include "zivodizu/codes.h"

namespace vxcam {

std::string InitialisationHint(uint32_t result) {
    if (result != VX_ERR_MODEL_DATA) {
        return {};
    }
    const std::string library = LibraryFile();
    if (library.empty()) {
        return {};
    }
    const size_t separator = library.find_last_of("/\\");
    // The separator stays: "/opt/lib/x.so" gives "/opt/lib/", so ModelDataFile can simply append
    // the name.
    const std::string folder =
        separator == std::string::npos ? std::string() : library.substr(0, separator + 1);
    const std::string modelData = ModelDataFile(folder);
    const std::string problem = ModelDataProblem(modelData);
    return "vxcam: the library " + library +
           " loads its model-data library from its own folder: " + modelData +
           (problem.empty() ? "" : ", " + problem) + "\n";
}

void ReportInitialisationFailure(uint32_t result) {
    std::fprintf(stderr, "vxcam: cannot initialise the library: %s\n%s",
                 DescribeResult(result).c_str(), InitialisationHint(result).c_str());
}

}  // namespace vxcam
