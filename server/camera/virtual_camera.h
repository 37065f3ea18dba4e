// A virtual camera: the PTP operations of a camera whose storages are folders
// of this machine and whose device properties come from a table. It knows
// nothing of lines or messages: the server's session hands it each request and
// sends back the response it returns.
//
// One VirtualCamera per configured camera holds what its sessions share (object
// handles, property values, which objects are being read); each session runs
// its requests through a VirtualCameraSession of its own, which holds the
// session's transfers in progress. Both are safe to use from several threads;
// the camera runs one request at a time.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "camera/config.h"
#include "camera/datasets.h"
#include "camera/file_system.h"
#include "camera/ptp.h"

namespace zv::server {

// Object handles: one per storage and path, from 1 up in the order the paths
// are first seen; a path keeps its handle for the server's lifetime, also after
// the object is gone.
class ObjectIndex {
  public:
    [[nodiscard]] uint32_t HandleFor(uint32_t storageId, const std::string& path);
    // False for a handle never given.
    [[nodiscard]] bool Find(uint32_t handle, uint32_t& storageId, std::string& path) const;

  private:
    mutable std::mutex mutex_;
    std::map<std::pair<uint32_t, std::string>, uint32_t> handles_;
    std::vector<std::pair<uint32_t, std::string>> paths_;  // handle - 1 -> storage and path
};

class VirtualCamera {
  public:
    // files must outlive the camera.
    VirtualCamera(VirtualCameraConfig config, FileSystem& files);
    VirtualCamera(const VirtualCamera&) = delete;
    VirtualCamera& operator=(const VirtualCamera&) = delete;

    // 0x00010001 for the first configured storage, 0x00020001 for the second, ...
    [[nodiscard]] static uint32_t StorageIdOf(size_t index);
    [[nodiscard]] ObjectIndex& Objects() { return objects_; }

  private:
    friend class VirtualCameraSession;

    struct Object {
        uint32_t handle = 0;
        uint32_t storageId = 0;
        size_t storage = 0;  // index into the configuration's storages
        std::string path;
        FileStatus status;
    };

    // Every helper below runs with mutex_ held.
    [[nodiscard]] bool StorageIndexOf(uint32_t storageId, size_t& index) const;
    [[nodiscard]] uint16_t Resolve(uint32_t handle, Object& object);
    [[nodiscard]] uint32_t ParentHandle(uint32_t storageId, const std::string& path);
    [[nodiscard]] ObjectInfo InfoOf(const Object& object);
    [[nodiscard]] uint16_t Collect(uint32_t storageId, uint32_t format, uint32_t parent,
                                   std::vector<uint32_t>& handles);
    [[nodiscard]] bool Busy(uint32_t storageId, const std::string& under) const;
    [[nodiscard]] PropertyDefinition* Property(uint32_t code);
    [[nodiscard]] std::vector<uint8_t> DeviceInfoDataset() const;

    std::mutex mutex_;
    VirtualCameraConfig config_;
    FileSystem& files_;
    ObjectIndex objects_;
    std::multimap<uint32_t, std::string> reading_;  // storage and path of every open chunked read
    uint32_t captures_ = 0;
};

class VirtualCameraSession {
  public:
    // camera and events must outlive the session.
    VirtualCameraSession(VirtualCamera& camera, EventSink& events);
    // Ends what the session left open: its chunked read, and an upload in
    // progress (whose partial file is removed).
    ~VirtualCameraSession();
    VirtualCameraSession(const VirtualCameraSession&) = delete;
    VirtualCameraSession& operator=(const VirtualCameraSession&) = delete;

    // Any request gets an answer; one the camera does not serve gets 0x2005.
    [[nodiscard]] PtpResponse Execute(const PtpRequest& request);

  private:
    struct Read {
        uint32_t storageId = 0;
        std::string path;
        uint32_t handle = 0;
        std::unique_ptr<ReadableFile> file;
    };
    // What SendObjectInfo announced, and the file SendObject is writing.
    struct Upload {
        size_t storage = 0;
        std::string path;
        uint64_t declaredSize = 0;
        std::unique_ptr<WritableFile> file;  // null until the first data
        uint64_t written = 0;
    };

    [[nodiscard]] PtpResponse Dispatch(const PtpRequest& request);
    [[nodiscard]] PtpResponse StorageInfoOf(uint32_t storageId);
    [[nodiscard]] PtpResponse Handles(const PtpRequest& request, bool countOnly);
    [[nodiscard]] PtpResponse ObjectInfoOf(uint32_t handle);
    [[nodiscard]] PtpResponse WholeObject(const PtpRequest& request);
    [[nodiscard]] PtpResponse Thumb(uint32_t handle);
    [[nodiscard]] PtpResponse PartialObject(const PtpRequest& request);
    [[nodiscard]] PtpResponse Delete(uint32_t handle, uint32_t format);
    [[nodiscard]] PtpResponse DeleteAll(uint32_t format);
    [[nodiscard]] PtpResponse Protect(uint32_t handle, uint32_t status);
    [[nodiscard]] PtpResponse Format(uint32_t storageId, uint32_t filesystem);
    [[nodiscard]] PtpResponse Capture(const PtpRequest& request);
    [[nodiscard]] PtpResponse AnnounceObject(const PtpRequest& request);
    [[nodiscard]] PtpResponse WholeUpload(const PtpRequest& request);
    [[nodiscard]] PtpResponse ChunkUpload(const PtpRequest& request);
    [[nodiscard]] PtpResponse PropertyDesc(uint32_t code);
    [[nodiscard]] PtpResponse ValueOf(uint32_t code);
    [[nodiscard]] PtpResponse SetProperty(const PtpRequest& request);

    [[nodiscard]] uint16_t Write(std::span<const uint8_t> bytes);
    void EndRead();
    void AbandonUpload();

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
