// Where the ZIVODIZU library that vxcam runs with lies, and whether the model-data library beside
// it can serve, to say why the library could not start (result 10).
#pragma once

#include <cstdint>
#include <string>

namespace vxcam {

// The file the dynamic loader loaded the library from, as the library itself sees its path;
// empty when it cannot be told.
[[nodiscard]] std::string LibraryFile();

// The model-data library's file in a folder ("FOLDER/lmCamDat.so", "FOLDER\lmCamDat.dll").
[[nodiscard]] std::string ModelDataFile(const std::string& folder);

// What keeps the model-data library at path from serving: "which does not exist", "which cannot
// be loaded (REASON)", "which lacks the export NAME"; empty when it loads with its three exports.
[[nodiscard]] std::string ModelDataProblem(const std::string& path);

// The line vxcam adds to a failed initialisation's report: for result 10, which model-data file
// the library looked for, where, and what is wrong with it; else nothing.
[[nodiscard]] std::string InitialisationHint(uint32_t result);

// Prints "vxcam: cannot initialise the library: result N (meaning)" and the hint on stderr.
void ReportInitialisationFailure(uint32_t result);

}  // namespace vxcam
