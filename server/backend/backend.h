// What a session asks of a camera, whatever the camera is: the server's own virtual camera
// (camera/) or a real camera through a camera library (device/). The faces of the server (its own
// protocol through backend/ptp_operations.h, PTP/IP) talk to a camera through this interface only
// and build their datasets from the object model (backend/object_model.h) that it answers with.
//
// Every call that can fail answers a PTP response code: ptp_rc::kOk (0x2001) on success, else the
// code the PTP request fails with. What a camera cannot do answers 0x2005 (operation not
// supported), a property it does not have 0x200A. No call waits without bound: a backend whose
// camera does not answer in its time-out answers 0x2002 (general error).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "backend/object_model.h"
#include "backend/ptp.h"

namespace zv::server {

// Selections of GetObjectHandles and DeleteObject.
inline constexpr uint32_t kAllStorages = 0xFFFFFFFF;  // storage: every storage
inline constexpr uint32_t kRootOnly = 0xFFFFFFFF;     // parent: the objects in a storage's root
inline constexpr uint32_t kAllParents = 0;            // parent: every object
inline constexpr uint32_t kAllObjects = 0xFFFFFFFF;   // handle: every object

// Where a camera reports the events of a session (the session's event line sends them one at a
// time). Post may be called from any thread, also while a request of the session runs; it must
// not call back into the camera.
class EventSink {
  public:
    virtual ~EventSink() = default;
    virtual void Post(const PtpEvent& event) = 0;
};

// Where SendObjectInfo put the announced object.
struct ObjectPlace {
    uint32_t storageId = 0;
    uint32_t parent = 0;  // 0 for a storage's root
    uint32_t handle = 0;
};

// One open session on a camera: its requests, one at a time, and the transfers it has in progress.
// Destroying it ends them: a read lets its object go, an upload not finished is removed.
class BackendSession {
  public:
    virtual ~BackendSession() = default;

    [[nodiscard]] virtual uint16_t GetDeviceInfo(DeviceInfo& info) = 0;
    [[nodiscard]] virtual uint16_t GetStorageIds(std::vector<uint32_t>& ids) = 0;
    // 0x2008 for a storage the camera does not have.
    [[nodiscard]] virtual uint16_t GetStorageInfo(uint32_t storageId, StorageInfo& info) = 0;
    // The handles of the objects of storageId (kAllStorages: all) of format (0: any) below
    // parent (kAllParents: anywhere, kRootOnly: in the root, else the folder's children), parents
    // before children. 0x2008, 0x201A (parent not a folder).
    [[nodiscard]] virtual uint16_t GetObjectHandles(uint32_t storageId, uint16_t format,
                                                    uint32_t parent,
                                                    std::vector<uint32_t>& handles) = 0;
    // 0x2009 for a handle that names no object.
    [[nodiscard]] virtual uint16_t GetObjectInfo(uint32_t handle, ObjectInfo& info) = 0;

    // The whole object, into an area of room; count says how many bytes it holds. 0x2009 also
    // for a folder.
    [[nodiscard]] virtual uint16_t ReadObject(uint32_t handle, DataRoom& room, size_t& count) = 0;
    // Up to length bytes of the object from offset (fewer at its end) into an area of room. An
    // offset past the end, or at it with a nonzero length, answers 0x201D. The object stays open
    // for the session's next parts (meanwhile it cannot be deleted nor its storage formatted:
    // 0x2019) until EndRead, a part of another object, or the session's end.
    [[nodiscard]] virtual uint16_t ReadObjectPart(uint32_t handle, uint64_t offset, uint32_t length,
                                                  DataRoom& room, size_t& count) = 0;
    virtual void EndRead() = 0;
    // 0x2010 when the object has no thumbnail.
    [[nodiscard]] virtual uint16_t GetThumb(uint32_t handle, std::vector<uint8_t>& thumb) = 0;

    // handle kAllObjects: every file of the writable storages (0x2012 when some stay). format 0:
    // any; else an object of another format answers 0x200B.
    [[nodiscard]] virtual uint16_t DeleteObject(uint32_t handle, uint16_t format) = 0;
    // status 0 none, 1 read-only.
    [[nodiscard]] virtual uint16_t SetObjectProtection(uint32_t handle, uint16_t status) = 0;
    [[nodiscard]] virtual uint16_t FormatStore(uint32_t storageId, uint16_t filesystem) = 0;
    // storageId 0: where the camera chooses; format 0: the camera's own. The new object is told
    // to the session's events as ObjectAdded, then CaptureComplete with transactionId.
    [[nodiscard]] virtual uint16_t InitiateCapture(uint32_t storageId, uint16_t format,
                                                   uint32_t transactionId) = 0;

    // Announces an object (info's filename, objectFormat and objectSize count) in storageId (0:
    // the camera's choice) below parent (0 or kRootOnly: the root). A folder (format 0x3001) is
    // made at once; a file is brought by WriteObject and made by FinishObject. Announcing another
    // object abandons an upload in progress.
    [[nodiscard]] virtual uint16_t SendObjectInfo(uint32_t storageId, uint32_t parent,
                                                  const ObjectInfo& info, ObjectPlace& place) = 0;
    // Appends to the announced file. A failure ends the upload (its partial file removed).
    [[nodiscard]] virtual uint16_t WriteObject(std::span<const uint8_t> bytes) = 0;
    // Completes the announced file from what WriteObject brought. A failure ends the upload.
    [[nodiscard]] virtual uint16_t FinishObject() = 0;
    // Ends an upload in progress, if any: nothing of it stays.
    virtual void AbandonObject() = 0;

    // The property as the camera has it now: its type, get/set, default, current value and
    // form. 0x200A for a property the camera does not have.
    [[nodiscard]] virtual uint16_t GetPropertyDesc(uint16_t code, PropertyDefinition& property) = 0;
    // Sets a value that GetPropertyDesc's form allows and its type fits (the caller checks both);
    // 0x200F for a property that cannot be set. A change is told as DevicePropChanged.
    [[nodiscard]] virtual uint16_t SetPropertyValue(uint16_t code, const PropValue& value) = 0;
};

// Watches a camera for the events that it raises itself (an object that appears in its storage,
// a capture made on the camera), for one session's event line. Destroying it stops the watch.
class EventWatch {
  public:
    virtual ~EventWatch() = default;
    // Called now and then by the event line's thread (every few milliseconds): the events that
    // came since go to the watch's sink. Returns at once.
    virtual void Poll() = 0;
};

// One camera, for the server's life: what its sessions share.
class CameraBackend {
  public:
    virtual ~CameraBackend() = default;
    // events must outlive the session.
    [[nodiscard]] virtual std::unique_ptr<BackendSession> OpenSession(EventSink& events) = 0;
    // From now on the events the camera raises itself go to events (which must outlive the
    // watch): what the camera holds now is known and not announced.
    [[nodiscard]] virtual std::unique_ptr<EventWatch> WatchEvents(EventSink& events) = 0;
};

}  // namespace zv::server
