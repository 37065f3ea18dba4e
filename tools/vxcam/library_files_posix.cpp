/*
 * Answers the library-file questions through the dynamic loader: where the loaded library lies,
 * and whether the model-data library can be opened and has its exports.
 */
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include "library_files.h"
#include "zivodizu/model_data.h"

namespace vxcam {

std::string LibraryFile() {
    // The library is loaded already (vxcam links it); its soname finds it without loading again.
    void* library = dlopen("libzivodizu.so.1", RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr) {
        return {};
    }
    link_map* map = nullptr;
    std::string path;
    if (dlinfo(library, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr) {
        path = map->l_name;
    }
    // RTLD_NOLOAD still adds a reference when it finds the library, and this gives it back. The
    // path was copied before, as l_name belongs to the loader.
    dlclose(library);
    return path;
}

std::string ModelDataFile(const std::string& folder) {
    return folder + kModelDataLibraryName + ".so";
}

std::string ModelDataProblem(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        return "which does not exist";
    }
    // RTLD_NOW resolves the symbols at once, so an unresolved one shows up here as a load failure.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = dlerror();
        return std::string("which cannot be loaded (") + (reason != nullptr ? reason : "") + ")";
    }
    std::string problem;
    for (const char* name :
         {kVXEnumCamModelNameExport, kVXGetDevicePropDescExport, kVXGetDevicePropValueExport}) {
        // Only the first missing export is named.
        if (problem.empty() && dlsym(library, name) == nullptr) {
            problem = std::string("which lacks the export ") + name;
        }
    }
    dlclose(library);
    return problem;
}

}  // namespace vxcam
