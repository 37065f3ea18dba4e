// A camera of the configuration as this server runs it: the session name that picks it, its
// descriptor block, the backend that answers its operations (the virtual camera, or a real camera
// through the device backend) and the counters of its faults. Shared by every line; safe to use
// from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "backend/backend.h"
#include "backend/ptp_operations.h"
#include "camera/config.h"
#include "camera/file_system.h"
#include "core/request_log.h"
#include "server_config.h"

namespace zv::server {

// What the virtual camera of a configured camera serves: the model, the storage folder (storage
// 0x00010001), the device properties of its table and how often its storage is scanned.
[[nodiscard]] VirtualCameraConfig VirtualCameraConfigOf(const CameraConfig& config);

class Camera {
  public:
    // config and files must outlive the camera. A device camera's section (backend = device) must
    // name its port: the server makes one such section per detected camera.
    Camera(const CameraConfig& config, FileSystem& files);
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    [[nodiscard]] const CameraConfig& Config() const { return config_; }
    // The model, '_' and the port name after its first backslash, in the system's narrow text
    // (as the client makes it).
    [[nodiscard]] const std::string& SessionName() const { return sessionName_; }
    [[nodiscard]] const std::vector<uint8_t>& DescriptorBlock() const { return descriptorBlock_; }
    // A device property as configured, or null when the camera has none of that code.
    [[nodiscard]] const PropertyDefinition* Property(uint16_t code) const;
    // Where the camera's sessions log the messages of their command lines.
    [[nodiscard]] RequestLog& Log() { return log_; }
    [[nodiscard]] CameraBackend& Backend() { return *backend_; }
    // What every session's operations keep to: the camera's largest incoming transfer, and
    // whether uploads are dropped.
    [[nodiscard]] const OperationLimits& Limits() const { return limits_; }

    // True for the first lines-fail OpenSession requests: their lines are not to be made.
    [[nodiscard]] bool TakeLinesFault();

  private:
    const CameraConfig& config_;
    std::string sessionName_;
    std::vector<uint8_t> descriptorBlock_;
    std::unique_ptr<CameraBackend> backend_;
    OperationLimits limits_;
    std::atomic<uint32_t> linesFaults_{0};
    RequestLog log_;
};

}  // namespace zv::server
