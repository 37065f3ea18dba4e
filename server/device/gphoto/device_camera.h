// A real camera behind the backend interface: one libgphoto2 camera on one port, driven by its own
// worker thread (device_worker.h).
//
// - Storages are the camera's (their ids taken from a PTP camera's folder names, else 0x00010001,
//   0x00020001, ... in the camera's order; a camera that reports none has one, its whole tree);
//   folders are association objects, files the other objects. Handles are given per storage and
//   path, from 1 up, and stay for the server's life, also across the camera's reopening.
// - The camera is opened by the first request of a session and closed when its last session ends
//   (so that a new session sees the camera's files afresh), and closed and reopened on the next
//   request when its connection is lost.
// - Whole reads fetch the file; partial reads read the part where the camera can, else fetch the
//   whole file once and serve the session's parts from it.
// - Uploads are gathered by the session and put on the camera when complete.
// - Properties: the server's own (0xD02E, 0xD02F, 0xD030 and any the configuration sets) as the
//   virtual camera serves them, then the standard PTP properties of the camera's configuration
//   (widget_properties.h).
// - Events: files and folders that the camera adds, a capture completed, a file changed, a
//   property changed, for every session whose event line watches; what the server made itself is
//   not told again.
// - What the camera's driver cannot do answers 0x2005; a request that the camera does not finish
//   within device-timeout-ms answers 0x2002.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "backend/backend.h"
#include "backend/object_index.h"
#include "device/gphoto/device_worker.h"
#include "server_config.h"

namespace zv::server::gphoto {

// What the camera's sessions, its event watches and its worker's event poll share.
struct DeviceState {
    struct Storage {
        uint32_t id = 0;
        std::string base;  // the camera's folder of the storage, "/" for the whole tree
        StorageInfo info;
    };

    ObjectIndex index;
    mutable std::mutex mutex;
    // Learned at each opening of the camera.
    std::vector<Storage> storages;
    uint32_t storagesOpening = 0;
    std::map<uint16_t, std::string> propertyWidgets;
    uint32_t propertiesOpening = 0;
    std::set<uint32_t> folders;            // the handles that are folders
    std::set<uint32_t> made;               // objects the server made: not told by events
    std::multiset<uint32_t> reading;       // objects that a session's partial reads hold
    std::vector<EventSink*> watchers;      // the event lines that watch
    uint32_t sessions = 0;                 // the camera is open only while it has sessions
    bool eventsUnsupported = false;        // the camera's driver has no events
    std::optional<uint32_t> ownCaptureAt;  // when the server last captured (tick)

    // The storage of a camera path (the one whose folder is its longest prefix); false for none.
    [[nodiscard]] bool StorageOf(const std::string& path, uint32_t& id) const;
    [[nodiscard]] uint32_t HandleOf(const std::string& path, bool folder);
    // Tells every watcher (with mutex held).
    void Tell(const PtpEvent& event) const;
};

class DeviceCamera final : public CameraBackend {
  public:
    explicit DeviceCamera(const CameraConfig& config);
    ~DeviceCamera() override;
    DeviceCamera(const DeviceCamera&) = delete;
    DeviceCamera& operator=(const DeviceCamera&) = delete;

    [[nodiscard]] std::unique_ptr<BackendSession> OpenSession(EventSink& events) override;
    [[nodiscard]] std::unique_ptr<EventWatch> WatchEvents(EventSink& events) override;

  private:
    friend class DeviceSession;
    friend class DeviceEventWatch;

    // Runs job on the camera's thread with the camera open (and its storages known): the PTP code
    // it answers; 0x2002 when the camera cannot be opened or does not finish in time. What the job
    // writes must be its own (shared with the caller), since it may outlive the wait.
    [[nodiscard]] uint16_t Run(std::function<uint16_t(Device&)> job);
    // Sets polling after a watch came or went.
    void UpdatePolling();
    void SessionEnded();
    // A configured property of the server's own table; null when the code is none of them.
    [[nodiscard]] PropertyDefinition* OwnProperty(uint16_t code);

    std::shared_ptr<DeviceState> state_;
    const uint32_t timeoutMs_;
    const std::string model_;
    std::mutex ownMutex_;
    std::vector<PropertyDefinition> ownProperties_;
    std::unique_ptr<DeviceWorker> worker_;
};

}  // namespace zv::server::gphoto
