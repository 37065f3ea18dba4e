// A camera of the configuration as this server runs it: the session name that picks it, its
// descriptor block, the handles of its storage's objects and the counters of its faults. Shared
// by every line; safe to use from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "server_config.h"

namespace zv::server {

// Object handles of one camera's storage: one per path (relative to the folder, '/'-separated),
// from 1 up in the order the paths are first seen; a path keeps its handle for the server's life.
class ObjectTable {
  public:
    [[nodiscard]] uint32_t HandleFor(const std::string& path);

  private:
    std::mutex mutex_;
    std::map<std::string, uint32_t> handles_;
    uint32_t next_ = 1;
};

class Camera {
  public:
    explicit Camera(const CameraConfig& config);
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    [[nodiscard]] const CameraConfig& Config() const { return config_; }
    // The model, '_' and the port name after its first backslash, in the system's narrow text
    // (as the client makes it).
    [[nodiscard]] const std::string& SessionName() const { return sessionName_; }
    [[nodiscard]] const std::vector<uint8_t>& DescriptorBlock() const { return descriptorBlock_; }
    // The value of a device property, or null when the camera has none of that code.
    [[nodiscard]] const PropertyValue* Property(uint16_t code) const;
    [[nodiscard]] ObjectTable& Objects() { return objects_; }

    // True for the first lines-fail OpenSession requests: their lines are not to be made.
    [[nodiscard]] bool TakeLinesFault();

  private:
    const CameraConfig& config_;
    std::string sessionName_;
    std::vector<uint8_t> descriptorBlock_;
    ObjectTable objects_;
    std::atomic<uint32_t> linesFaults_{0};
};

}  // namespace zv::server
