/*
 * Answers the library-file questions through the Win32 module functions: where the loaded library
 * lies, and whether the model-data library loads with its exports.
 */
#include <windows.h>

#include "library_files.h"
#include "zivodizu/model_data.h"

namespace vxcam {

std::string LibraryFile() {
    // This adds no reference to the module, so there is nothing to free.
    HMODULE library = GetModuleHandleA("ZIVODIZU.dll");
    if (library == nullptr) {
        return {};
    }
    char path[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameA(library, path, MAX_PATH);
    // A path that does not fit is cut and fills the buffer, so a length of MAX_PATH counts as
    // unknown rather than as a path.
    return length == 0 || length >= MAX_PATH ? std::string() : std::string(path, length);
}

std::string ModelDataFile(const std::string& folder) {
    return folder + kModelDataLibraryName + ".dll";
}

std::string ModelDataProblem(const std::string& path) {
    if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        return "which does not exist";
    }
    // The flag makes the loader look for the DLL's own dependencies in the DLL's folder instead of
    // vxcam's.
    HMODULE library = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (library == nullptr) {
        return "which cannot be loaded (error " + std::to_string(GetLastError()) + ")";
    }
    std::string problem;
    for (const char* name :
         {kVXEnumCamModelNameExport, kVXGetDevicePropDescExport, kVXGetDevicePropValueExport}) {
        if (problem.empty() && GetProcAddress(library, name) == nullptr) {
            problem = std::string("which lacks the export ") + name;
        }
    }
    FreeLibrary(library);
    return problem;
}

}  // namespace vxcam
