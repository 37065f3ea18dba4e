#include "core/camera.h"

#include <algorithm>

#include "platform/text.h"
#include "wire/descriptor_block.h"

namespace zv::server {

uint32_t ObjectTable::HandleFor(const std::string& path) {
    const std::lock_guard lock(mutex_);
    const auto [entry, added] = handles_.try_emplace(path, next_);
    if (added) {
        ++next_;
    }
    return entry->second;
}

Camera::Camera(const CameraConfig& config) : config_(config) {
    std::string port;
    if (!platform::WideToNarrow(config.port, port)) {
        port.clear();  // out of memory: no session name matches this camera
    }
    port = port.substr(0, port.find('\0'));
    sessionName_ = SessionNameOf(config.model, port);
    std::vector<DescriptorValue> entries;
    for (const DescriptorEntry& entry : config.descriptors) {
        entries.push_back({entry.index, entry.value});
    }
    descriptorBlock_ = BuildDescriptorBlock(static_cast<uint16_t>(config.descriptorCount), entries);
}

const PropertyValue* Camera::Property(uint16_t code) const {
    const auto found =
        std::find_if(config_.properties.begin(), config_.properties.end(),
                     [code](const PropertyValue& property) { return property.code == code; });
    return found == config_.properties.end() ? nullptr : &*found;
}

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
