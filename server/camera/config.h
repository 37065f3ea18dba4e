// What a virtual camera serves: its identity, its storages and its device
// properties.
//
// The server's configuration reader fills this from a camera's section
// (server/camera/README.md says which key goes where); tests fill it directly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "backend/object_model.h"

namespace zv::server {

// One storage, backed by a folder.
struct StorageConfig {
    std::string folder;       // the folder whose files and sub-folders are the
                              // storage's objects
    std::string description;  // StorageDescription; empty: the folder's own name
    std::string volumeLabel;
    bool readOnly = false;  // nothing can be written, deleted or protected
    bool scratch = false;   // FormatStore may empty it (only a scratch storage can
                            // be formatted)
};

struct VirtualCameraConfig {
    std::string manufacturer = "Velmora";
    std::string model;
    std::string deviceVersion = "1.0";
    std::string serialNumber;
    std::vector<StorageConfig> storages;  // storage IDs 0x00010001, 0x00020001, ... in this order
    std::vector<PropertyDefinition> properties;
    // How often an event watch scans the first storage for objects that appeared.
    uint32_t pollMs = 200;
};

}  // namespace zv::server
