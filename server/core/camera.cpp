/*
 * Turns one configured camera into a running one: the constructor picks the backend, then derives
 * from the same configuration the transfer limits, the session name, the descriptor block and the
 * request log. Later calls look up configured properties or draw on a limited count of line
 * faults, which is kept in an atomic so that concurrent callers share it.
 */
#include "core/camera.h"

#include <algorithm>

#include "camera/virtual_camera.h"
#include "core/server_log.h"
#include "device/device_backend.h"
#include "platform/text.h"
#include "wire/descriptor_block.h"

namespace zv::server {

VirtualCameraConfig VirtualCameraConfigOf(const CameraConfig& config) {
    VirtualCameraConfig camera;
    camera.model = config.model;
    // A camera has at most one storage here; with no folder configured the list stays empty.
    if (!config.storage.empty()) {
        StorageConfig storage;
        storage.folder = config.storage;
        storage.readOnly = config.storageReadOnly;
        storage.scratch = config.storageScratch;
        camera.storages.push_back(std::move(storage));
    }
    camera.properties = config.properties;
    camera.pollMs = config.pollMs;
    return camera;
}

Camera::Camera(const CameraConfig& config, FileSystem& files)
    : config_(config),
      backend_(config.backend == BackendKind::kDevice
                   ? MakeDeviceBackend(config)
                   : std::make_unique<VirtualCamera>(VirtualCameraConfigOf(config), files)) {
    for (const PropertyDefinition& property : config.properties) {
        // A partial read answers with no more than the client takes in one transfer.
        if (property.code == kPropMaxIncoming && property.dataType != kTypeString) {
            // Zero or a value beyond 32 bits leaves the limit as it was; without the upper check
            // the cast would turn 0x100000000 into 0.
            const uint64_t largest = property.current.number;
            if (largest != 0 && largest <= UINT32_MAX) {
                limits_.maxPartialRead = static_cast<uint32_t>(largest);
            }
        }
    }
    limits_.discardUploads = config.storageDiscard;
    std::string port;
    if (!platform::WideToNarrow(config.port, port)) {
        port.clear();  // out of memory: no session name matches this camera
    }
    // Cuts at the first NUL; without one, find gives npos and substr keeps the whole text.
    port = port.substr(0, port.find('\0'));
    sessionName_ = SessionNameOf(config.model, port);
    std::vector<DescriptorValue> entries;
    for (const DescriptorEntry& entry : config.descriptors) {
        entries.push_back({entry.index, entry.value});
    }
    descriptorBlock_ = BuildDescriptorBlock(static_cast<uint16_t>(config.descriptorCount), entries);
    // A log that cannot be opened is reported, but construction goes on.
    if (!config.requestLog.empty() && !log_.Open(config.requestLog)) {
        std::string text = "cannot write the request log ";
        text += config.requestLog;
        LogLine(text);
    }
}

// The result points into config_, so it must not be used after the camera is gone; null means the
// code is not configured.
const PropertyDefinition* Camera::Property(uint16_t code) const {
    const auto found =
        std::find_if(config_.properties.begin(), config_.properties.end(),
                     [code](const PropertyDefinition& property) { return property.code == code; });
    return found == config_.properties.end() ? nullptr : &*found;
}

// True for the first linesFail calls, then false: with 2, calls one and two return true, the third
// false. A failed exchange reloads taken, so the loop checks the limit again and racing threads
// cannot exceed it.
bool Camera::TakeLinesFault() {
    uint32_t taken = linesFaults_.load();
    while (taken < config_.linesFail) {
        if (linesFaults_.compare_exchange_weak(taken, taken + 1)) {
            return true;
        }
    }
    return false;
}

}  // namespace zv::server
