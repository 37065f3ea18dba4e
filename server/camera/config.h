// What a virtual camera serves: its identity, its storages and its device
// properties.
//
// The server's configuration reader fills this from a camera's section
// (server/camera/README.md says which key goes where); tests fill it directly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// A property value: a number in the type's width (the raw bits, zero-extended;
// signed types are compared as signed) or, for the string type, text.
struct PropValue {
    uint64_t number = 0;
    std::string text;
    bool operator==(const PropValue&) const = default;
};

enum class PropertyForm : uint8_t { kNone = 0, kRange = 1, kEnumeration = 2 };

// A device property: the DevicePropDesc dataset's fields.
struct PropertyDefinition {
    uint16_t code = 0;
    uint16_t dataType = 0;  // 0x0001 to 0x0008 (INT8 to UINT64) or 0xFFFF (string)
    bool settable = false;  // GetSet: 1 when SetDevicePropValue may change it
    PropValue factoryDefault;
    PropValue current;
    PropertyForm form = PropertyForm::kNone;
    PropValue minimum;  // kRange
    PropValue maximum;
    PropValue step;                      // 0: any value between minimum and maximum
    std::vector<PropValue> enumeration;  // kEnumeration, at most 65535 values
};

struct VirtualCameraConfig {
    std::string manufacturer = "Velmora";
    std::string model;
    std::string deviceVersion = "1.0";
    std::string serialNumber;
    std::vector<StorageConfig> storages;  // storage IDs 0x00010001, 0x00020001, ... in this order
    std::vector<PropertyDefinition> properties;
    // The most bytes one partial read (0x901B) answers with; give it the camera's
    // largest incoming transfer (property 0xD02E).
    uint32_t maxPartialRead = 1048576;
};

}  // namespace zv::server
