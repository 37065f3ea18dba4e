// What the targets that drive the whole client object share: a socket library that is never
// used, and the folder of the fuzzer, where the build puts lmCamDat and its data file.
#pragma once

#include <cstdint>
#include <string>

#include "client/socket_library.h"
#include "platform/dynlib.h"
#include "platform/module.h"

namespace zv::fuzz {

class NoSockets final : public SocketLibrary {
  public:
    platform::Error Start(uint16_t* version) const override {
        *version = kSocketVersion20;
        return platform::kOk;
    }
    void Stop() const override {}
    bool CanCreateTcpSocket() const override { return true; }
};

// The fuzzer's folder, ending in a separator; empty when it cannot be found.
[[nodiscard]] inline std::string OwnFolder() {
    std::string path;
    if (!platform::GetOwnModulePath(path)) {
        return {};
    }
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string{} : path.substr(0, slash + 1);
}

// Loads lmCamDat from folder once and keeps it for the whole run: the fuzzer counts coverage in
// it too, and those counters must stay mapped when a client unloads it. False when it cannot be
// loaded.
[[nodiscard]] inline bool HoldModelData(const std::string& folder) {
    static const platform::LibraryHandle library =
        platform::LoadLibraryFile((folder + "lmCamDat" + platform::LibraryExtension()).c_str());
    return library != nullptr;
}

}  // namespace zv::fuzz
