// A camera of the configuration as this server runs it: the session name that picks it, its
// descriptor block, the virtual camera that answers its operations and the counters of its faults.
// Shared by every line; safe to use from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "camera/config.h"
#include "camera/file_system.h"
#include "camera/virtual_camera.h"
#include "core/request_log.h"
#include "server_config.h"

namespace zv::server {

// What the virtual camera of a configured camera serves: the model, the storage folder (storage
// 0x00010001) and the device properties of its table.
[[nodiscard]] VirtualCameraConfig VirtualCameraConfigOf(const CameraConfig& config);

class Camera {
  public:
    // files must outlive the camera.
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
    [[nodiscard]] VirtualCamera& Backend() { return backend_; }
    // The handles of the camera's objects: storage watches take theirs here too.
    [[nodiscard]] ObjectIndex& Objects() { return backend_.Objects(); }

    // An object that the camera made itself (a capture, an upload): no storage watch announces it.
    void MarkMadeItself(uint32_t handle);
    [[nodiscard]] bool MadeItself(uint32_t handle) const;
    // Held while a request that makes objects runs and while a storage watch scans, so that a
    // watch never meets an object of the camera's before it is marked.
    [[nodiscard]] std::unique_lock<std::mutex> HoldStorage() {
        return std::unique_lock(storageMutex_);
    }

    // True for the first lines-fail OpenSession requests: their lines are not to be made.
    [[nodiscard]] bool TakeLinesFault();

  private:
    const CameraConfig& config_;
    std::string sessionName_;
    std::vector<uint8_t> descriptorBlock_;
    VirtualCamera backend_;
    std::mutex storageMutex_;
    mutable std::mutex madeMutex_;
    std::set<uint32_t> made_;
    std::atomic<uint32_t> linesFaults_{0};
    RequestLog log_;
};

}  // namespace zv::server
