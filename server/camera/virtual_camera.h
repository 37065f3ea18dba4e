// A virtual camera: a backend whose storages are folders of this machine and
// whose device properties come from a table.
//
// One VirtualCamera per configured camera holds what its sessions share (object
// handles, property values, which objects are being read); each session runs
// its requests through a VirtualCameraSession of its own, which holds the
// session's transfers in progress. Both are safe to use from several threads;
// the camera runs one request at a time. Its event watch announces the objects
// that appear in its first storage folder (by scanning it every pollMs).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "backend/backend.h"
#include "backend/object_index.h"
#include "camera/config.h"
#include "camera/file_system.h"

namespace zv::server {

class VirtualCamera final : public CameraBackend {
  public:
    // files must outlive the camera.
    VirtualCamera(VirtualCameraConfig config, FileSystem& files);
    VirtualCamera(const VirtualCamera&) = delete;
    VirtualCamera& operator=(const VirtualCamera&) = delete;

    [[nodiscard]] std::unique_ptr<BackendSession> OpenSession(EventSink& events) override;
    [[nodiscard]] std::unique_ptr<EventWatch> WatchEvents(EventSink& events) override;

    // 0x00010001 for the first configured storage, 0x00020001 for the second, ...
    [[nodiscard]] static uint32_t StorageIdOf(size_t index);

  private:
    friend class VirtualCameraSession;
    friend class VirtualEventWatch;

    struct Object {
        uint32_t handle = 0;
        uint32_t storageId = 0;
        size_t storage = 0;  // index into the configuration's storages
        std::string path;
        FileStatus status;
    };

    // Every helper below runs with mutex_ held.
    [[nodiscard]] bool StorageIndexOf(uint32_t storageId, size_t& index) const;
    // The storage a new object goes to: storageId, or for 0 the first writable one.
    [[nodiscard]] uint16_t TargetStorage(uint32_t storageId, size_t& index) const;
    [[nodiscard]] uint16_t Resolve(uint32_t handle, Object& object);
    [[nodiscard]] uint32_t ParentHandle(uint32_t storageId, const std::string& path);
    [[nodiscard]] ObjectInfo InfoOf(const Object& object);
    [[nodiscard]] bool Busy(uint32_t storageId, const std::string& under) const;
    [[nodiscard]] PropertyDefinition* Property(uint16_t code);

    // An object that the camera made itself (a capture, an upload): no event watch announces it.
    void MarkMadeItself(uint32_t handle);
    [[nodiscard]] bool MadeItself(uint32_t handle) const;

    // Held (before mutex_) while a request makes objects and while an event watch scans, so that
    // a watch never meets an object of the camera's before it is marked.
    std::mutex storageMutex_;
    std::mutex mutex_;
    VirtualCameraConfig config_;
    FileSystem& files_;
    ObjectIndex objects_;
    std::multimap<uint32_t, std::string> reading_;  // storage and path of every open chunked read
    uint32_t captures_ = 0;
    mutable std::mutex madeMutex_;
    std::set<uint32_t> made_;
};

class VirtualCameraSession final : public BackendSession {
  public:
    // camera and events must outlive the session.
    VirtualCameraSession(VirtualCamera& camera, EventSink& events);
    // Ends what the session left open: its chunked read, and an upload in
    // progress (whose partial file is removed).
    ~VirtualCameraSession() override;
    VirtualCameraSession(const VirtualCameraSession&) = delete;
    VirtualCameraSession& operator=(const VirtualCameraSession&) = delete;

    [[nodiscard]] uint16_t GetDeviceInfo(DeviceInfo& info) override;
    [[nodiscard]] uint16_t GetStorageIds(std::vector<uint32_t>& ids) override;
    [[nodiscard]] uint16_t GetStorageInfo(uint32_t storageId, StorageInfo& info) override;
    [[nodiscard]] uint16_t GetObjectHandles(uint32_t storageId, uint16_t format, uint32_t parent,
                                            std::vector<uint32_t>& handles) override;
    [[nodiscard]] uint16_t GetObjectInfo(uint32_t handle, ObjectInfo& info) override;
    [[nodiscard]] uint16_t ReadObject(uint32_t handle, DataRoom& room, size_t& count) override;
    [[nodiscard]] uint16_t ReadObjectPart(uint32_t handle, uint64_t offset, uint32_t length,
                                          DataRoom& room, size_t& count) override;
    void EndRead() override;
    [[nodiscard]] uint16_t GetThumb(uint32_t handle, std::vector<uint8_t>& thumb) override;
    [[nodiscard]] uint16_t DeleteObject(uint32_t handle, uint16_t format) override;
    [[nodiscard]] uint16_t SetObjectProtection(uint32_t handle, uint16_t status) override;
    [[nodiscard]] uint16_t FormatStore(uint32_t storageId, uint16_t filesystem) override;
    [[nodiscard]] uint16_t InitiateCapture(uint32_t storageId, uint16_t format,
                                           uint32_t transactionId) override;
    [[nodiscard]] uint16_t SendObjectInfo(uint32_t storageId, uint32_t parent,
                                          const ObjectInfo& info, ObjectPlace& place) override;
    [[nodiscard]] uint16_t WriteObject(std::span<const uint8_t> bytes) override;
    [[nodiscard]] uint16_t FinishObject() override;
    void AbandonObject() override;
    [[nodiscard]] uint16_t GetPropertyDesc(uint16_t code, PropertyDefinition& property) override;
    [[nodiscard]] uint16_t SetPropertyValue(uint16_t code, const PropValue& value) override;

  private:
    struct Read {
        uint32_t storageId = 0;
        std::string path;
        uint32_t handle = 0;
        std::unique_ptr<ReadableFile> file;
    };
    // What SendObjectInfo announced, and the file WriteObject is writing.
    struct Upload {
        size_t storage = 0;
        std::string path;
        std::unique_ptr<WritableFile> file;  // null until the first data
    };

    // Each runs with the camera's mutex_ held.
    [[nodiscard]] uint16_t DeleteAll(uint16_t format);
    void EndReadLocked();
    void AbandonLocked();

    VirtualCamera& camera_;
    EventSink& events_;
    std::unique_ptr<Read> read_;
    std::unique_ptr<Upload> upload_;
};
// True for a name that can be a file of a storage on every platform: not empty,
// at most 255 bytes, no path separator or other character a file name cannot
// hold, not "." or "..", no trailing dot or blank, no device name such as "CON"
// or "NUL.txt".
[[nodiscard]] bool IsSafeObjectName(const std::string& name);

}  // namespace zv::server
