#include "library.h"

#include <dlfcn.h>

#include "zivodizu/codes.h"
#include "zivodizu/model_data.h"

namespace zvpy {

SharedClient& SharedClient::Instance() {
    // Never destroyed: the library stays loaded for the life of the process, as its listener
    // threads and its static client object expect.
    static SharedClient* const instance = new SharedClient;
    return *instance;
}

vxCPTPClient* SharedClient::Acquire(const std::string& folder) {
    const std::lock_guard lock(mutex_);
    if (handle_ == nullptr) {
        const std::string path = folder + "/" + kLibraryFile;
        // The path is handed over as it is, links unresolved: the library finds its settings
        // file, lmCamDat and the servers beside the path it was loaded by.
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* reason = dlerror();
            throw LoadError("cannot load the library " + path + ": " +
                            (reason != nullptr ? reason : "unknown reason"));
        }
        auto* get =
            reinterpret_cast<decltype(&Get_vxCPTPClient)>(dlsym(handle, "Get_vxCPTPClient"));
        auto* free =
            reinterpret_cast<decltype(&Free_vxCPTPClient)>(dlsym(handle, "Free_vxCPTPClient"));
        if (get == nullptr || free == nullptr) {
            dlclose(handle);
            throw LoadError(path + " exports no Get_vxCPTPClient and Free_vxCPTPClient");
        }
        handle_ = handle;
        get_ = get;
        free_ = free;
        folder_ = folder;
        path_ = path;
    } else if (folder != folder_) {
        throw std::invalid_argument("the library is loaded from " + folder_ +
                                    " already; a process uses one installation, not " + folder);
    }
    if (uses_ == 0) {
        vxCPTPClient* client = nullptr;
        const uint32_t result = get_(&client);
        if (result != VX_OK) {
            std::string what = "cannot initialise the library " + path_;
            if (result == VX_ERR_MODEL_DATA) {
                what += ": it looked for " + folder_ + "/" + kModelDataLibraryName +
                        ".so with its three exports";
            }
            throw ResultError(result, what);
        }
        client_ = client;
    }
    ++uses_;
    return client_;
}

void SharedClient::Release() {
    const std::lock_guard lock(mutex_);
    if (uses_ == 0) {
        return;
    }
    if (--uses_ == 0) {
        (void)free_(client_);
        client_ = nullptr;
    }
}

std::string SharedClient::Path() {
    const std::lock_guard lock(mutex_);
    return path_;
}

}  // namespace zvpy
