// The device backend of a server built without a camera library (Win32).
#include "device/device_backend.h"

namespace zv::server {

bool DeviceBackendBuilt() {
    return false;
}

std::vector<DetectedCamera> DetectCameras() {
    return {};
}

std::unique_ptr<CameraBackend> MakeDeviceBackend(const CameraConfig&) {
    return nullptr;
}

}  // namespace zv::server
