// One session on the camera a command names, and the reads that several commands share:
// device information, storages, objects and how paths name them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "camera_records.h"
#include "client.h"
#include "zivodizu/zivodizu.h"

namespace vxcam {

// Prints "vxcam: WHAT: result N (meaning)" on stderr.
void ReportFailure(const std::string& what, uint32_t result);

// A session on one camera, closed by the destructor.
class CameraSession {
  public:
    CameraSession() = default;
    ~CameraSession();
    CameraSession(const CameraSession&) = delete;
    CameraSession& operator=(const CameraSession&) = delete;

    // Initialises the library, finds the camera that camera names (its number in 'vxcam list',
    // its model or its port; empty: the first camera) and opens a session with the event
    // callback, which may be null. Returns an exit code: kExitSuccess, or kExitUsage for an
    // unknown camera, kExitFailure when the library fails (both reported on stderr).
    [[nodiscard]] int Open(const std::string& camera, EventCallback callback = nullptr,
                           uintptr_t context = 0);
    // Closes the session: 0 or the library's result.
    [[nodiscard]] uint32_t Close();

    [[nodiscard]] vxCPTPClient* client() const { return client_.operator->(); }
    [[nodiscard]] SessionHandle handle() const { return session_; }
    [[nodiscard]] const std::string& model() const { return model_; }

    [[nodiscard]] uint32_t ReadDeviceInfo(DeviceInfo& info) const;
    [[nodiscard]] uint32_t ReadStorageIds(std::vector<uint32_t>& ids) const;
    [[nodiscard]] uint32_t ReadStorageInfo(uint32_t storageId, StorageInfo& info) const;
    // The handles of a storage's objects under parent (0xFFFFFFFF: the root only).
    [[nodiscard]] uint32_t ReadObjectHandles(uint32_t storageId, uint32_t parent,
                                             std::vector<uint32_t>& handles) const;
    [[nodiscard]] uint32_t ReadObjectInfo(uint32_t handle, ObjectInfo& info) const;
    // The property's description, from the model data or the camera.
    [[nodiscard]] uint32_t ReadDescription(uint32_t code, PropertyDescription& description) const;

  private:
    Client client_;
    SessionHandle session_ = nullptr;
    std::string model_;
};

// Parent value that lists only the root of a storage.
inline constexpr uint32_t kRootOnly = 0xFFFFFFFFu;

// An object with its handle and its path from the storage's root ("DCIM/IMG0001.JPG"; a folder's
// path ends in '/').
struct CameraObject {
    uint32_t handle = 0;
    ObjectInfo info;
    std::string path;
};

// How a command line names an object: a number is its handle; anything else is a path from a
// storage's root, '/' between folders, a leading '/' allowed ("/123" is the path of a file
// named 123). The storages are searched in order.
//
// Finds the object that name names. Returns an exit code: kExitSuccess with object filled,
// kExitUsage when there is no such object, kExitFailure when the camera fails (both reported).
[[nodiscard]] int FindObject(const CameraSession& session, const std::string& name,
                             CameraObject& object);

// The objects of a storage folder (parent kRootOnly for its root) whose own path is folderPath;
// with recursive, everything beneath it too, folders before their contents.
[[nodiscard]] uint32_t ListFolder(const CameraSession& session, uint32_t storageId, uint32_t parent,
                                  const std::string& folderPath, bool recursive,
                                  std::vector<CameraObject>& objects);

// The heading of the object lines, and one object's line (object_commands.cpp).
void PrintObjectHeader();
void PrintObject(const CameraObject& object);

// Reads a number: decimal, or hexadecimal after 0x.
[[nodiscard]] bool ParseNumber(const std::string& text, uint32_t& value);

}  // namespace vxcam
