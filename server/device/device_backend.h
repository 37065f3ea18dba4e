// The device backend: a real camera behind the backend interface, through a camera library
// (libgphoto2 on POSIX). Builds without it on Win32, where DeviceBackendBuilt() is false and a
// configuration that asks for a device camera is refused.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "backend/backend.h"
#include "server_config.h"

namespace zv::server {

// False when this server is built without the device backend.
[[nodiscard]] bool DeviceBackendBuilt();

// A camera that the library detects: its model and its port (for example "usb:001,004").
struct DetectedCamera {
    std::string model;
    std::string port;
};

// The cameras attached now, in the camera library's order; none without the device backend.
[[nodiscard]] std::vector<DetectedCamera> DetectCameras();

// The camera on config.devicePort through config.deviceDriver (the library finds the driver for a
// detected port when it is empty), with the server's own properties of config (0xD02E, 0xD02F,
// 0xD030 and any the configuration sets) before the camera's. Null without the device backend.
[[nodiscard]] std::unique_ptr<CameraBackend> MakeDeviceBackend(const CameraConfig& config);

}  // namespace zv::server
