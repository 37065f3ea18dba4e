/*
 * Answers camera requests from the files of the configured storage folders. A handle goes through
 * Resolve, which finds its storage and path and checks the file on disk, before a session reads,
 * changes or deletes it. Sessions share the camera's handles, properties and table of open reads
 * under mutex_. SendObjectInfo and InitiateCapture also hold storageMutex_, taken before mutex_,
 * so that the event watch cannot come upon a new object before it is marked as the camera's own.
 * An upload runs from SendObjectInfo through WriteObject to FinishObject or AbandonObject.
 */
#include "camera/virtual_camera.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "backend/property_records.h"
#include "camera/images.h"
#include "camera/storage_watch.h"
#include "platform/time.h"

namespace zv::server {

namespace {

constexpr uint16_t kAssociationFolder = 0x0001;
constexpr uint16_t kProtectionNone = 0x0000;
constexpr uint16_t kProtectionReadOnly = 0x0001;
constexpr uint16_t kFilesystemUndefined = 0x0000;
constexpr uint16_t kFilesystemHierarchical = 0x0002;
constexpr uint16_t kAccessReadWrite = 0x0000;
constexpr uint16_t kAccessReadOnly = 0x0001;

// The bytes of a file from a start on, read straight into the areas of a room.
class FilePieces final : public PieceSource {
  public:
    // The file is held by reference and must outlive this object; the free function ReadInto keeps
    // the use of both within one call.
    FilePieces(ReadableFile& file, uint64_t start) : file_(file), start_(start) {}
    [[nodiscard]] bool Fill(uint64_t offset, std::span<uint8_t> area) override {
        // Offsets count from the start of the requested part: with start_ at 1000, offset 200
        // reads from byte 1200 of the file.
        return file_.ReadInto(start_ + offset, area);
    }
    [[nodiscard]] bool InFile(intptr_t& file, uint64_t& start) const override {
        file = file_.SystemHandle();
        start = start_;
        return file != -1;
    }

  private:
    ReadableFile& file_;
    uint64_t start_;
};

// Reads count bytes of file from offset into room.
uint16_t ReadInto(ReadableFile& file, uint64_t offset, uint64_t count, DataRoom& room,
                  size_t& read) {
    // This matters where size_t has 32 bits: the casts below would cut a larger count.
    if (count > SIZE_MAX) {
        return ptp_rc::kGeneralError;
    }
    FilePieces pieces(file, offset);
    if (!room.Take(static_cast<size_t>(count), pieces)) {
        return ptp_rc::kGeneralError;
    }
    read = static_cast<size_t>(count);
    return ptp_rc::kOk;
}

std::string ParentPath(const std::string& path) {
    // "DCIM/100/a.jpg" gives "DCIM/100". A path without a slash gives an empty string, which
    // stands for the storage's top level.
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is the name.
    return path.substr(path.rfind('/') + 1);
}

bool IsUnder(const std::string& path, const std::string& folder) {
    // The slash test keeps neighbours apart: "DCIM/100" begins with "DCIM/10", but its next
    // character is '0', so it is not below that folder. A path also counts as under itself, which
    // lets Busy match a single file.
    return path == folder ||
           (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
            path[folder.size()] == '/');
}

}  // namespace

// Accepts a name that can stand as one path part on Windows as well as on POSIX, whichever the
// server runs on. Both separators are refused, so a name given to SendObjectInfo cannot add
// folders to its path. The limit of 255 counts bytes, not characters.
bool IsSafeObjectName(const std::string& name) {
    if (name.empty() || name.size() > 255 || name == "." || name == ".." || name.back() == '.' ||
        name.back() == ' ') {
        return false;
    }
    for (const char c : name) {
        // The unsigned cast matters: bytes from 0x80 up, as in UTF-8 names, would be negative
        // where char is signed and would be refused as control characters.
        if (static_cast<unsigned char>(c) < 0x20 ||
            std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) {
            return false;
        }
    }
    // Windows reserves its device names with an extension and in lower case too, so the part
    // before the first dot is compared in capitals: "nul.txt" gives "NUL" and is refused.
    std::string stem = name.substr(0, name.find('.'));
    std::transform(stem.begin(), stem.end(), stem.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    });
    static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL"};
    for (const char* device : kDevices) {
        if (stem == device) {
            return false;
        }
    }
    // "com1.bmp" gives the stem "COM1" and is refused; "COM10" has five characters and passes.
    return !(stem.size() == 4 &&
             (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) && stem[3] >= '1' &&
             stem[3] <= '9');
}

// Announces the objects that appear in the camera's first storage folder and that the camera did
// not make itself.
class VirtualEventWatch final : public EventWatch {
  public:
    // What the folder holds at this point gets handles but no events; later polls announce what
    // comes after. The camera must have a storage, as front() of an empty list is undefined;
    // WatchEvents sees to that.
    VirtualEventWatch(VirtualCamera& camera, EventSink& events)
        : camera_(camera),
          events_(events),
          watch_(camera.config_.storages.front().folder),
          lastScan_(platform::TickCount()) {
        const std::lock_guard hold(camera_.storageMutex_);
        for (const std::string& path : watch_.Start()) {
            static_cast<void>(camera_.objects_.HandleFor(VirtualCamera::StorageIdOf(0), path));
        }
    }

    void Poll() override {
        const uint32_t now = platform::TickCount();
        // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 it
        // gives 0x20, or 32 ticks.
        if (now - lastScan_ < camera_.config_.pollMs) {
            return;
        }
        lastScan_ = now;
        // InitiateCapture and SendObjectInfo hold this mutex until their new handle is marked, so
        // a scan cannot find the object in between and announce it as one from outside.
        const std::lock_guard hold(camera_.storageMutex_);
        for (const std::string& path : watch_.Scan()) {
            const uint32_t handle = camera_.objects_.HandleFor(VirtualCamera::StorageIdOf(0), path);
            if (!camera_.MadeItself(handle)) {
                events_.Post({ptp_event::kObjectAdded, {handle}});
            }
        }
    }

  private:
    VirtualCamera& camera_;
    EventSink& events_;
    StorageWatch watch_;
    uint32_t lastScan_;
};

// A camera without a storage raises no events of its own.
class NoEventWatch final : public EventWatch {
  public:
    void Poll() override {}
};

VirtualCamera::VirtualCamera(VirtualCameraConfig config, FileSystem& files)
    : config_(std::move(config)), files_(files) {}

std::unique_ptr<BackendSession> VirtualCamera::OpenSession(EventSink& events) {
    // The session works on this camera and locks its mutex even in its destructor, so the camera
    // must outlive it.
    return std::make_unique<VirtualCameraSession>(*this, events);
}

std::unique_ptr<EventWatch> VirtualCamera::WatchEvents(EventSink& events) {
    if (config_.storages.empty()) {
        return std::make_unique<NoEventWatch>();
    }
    return std::make_unique<VirtualEventWatch>(*this, events);
}

uint32_t VirtualCamera::StorageIdOf(size_t index) {
    // Index 0 gives 0x00010001 and index 1 gives 0x00020001. The low half is 1, so no storage gets
    // the id 0, which TargetStorage takes as "no choice made".
    return static_cast<uint32_t>(index + 1) << 16 | 1;
}

bool VirtualCamera::StorageIndexOf(uint32_t storageId, size_t& index) const {
    for (size_t i = 0; i < config_.storages.size(); ++i) {
        if (StorageIdOf(i) == storageId) {
            index = i;
            return true;
        }
    }
    return false;
}

uint16_t VirtualCamera::TargetStorage(uint32_t storageId, size_t& index) const {
    // Zero picks the first writable storage: with a read-only one at 0 and a writable one at 1,
    // index becomes 1. With no storages at all the id is invalid, while a list of read-only ones
    // answers that the store is read-only.
    if (storageId == 0) {
        const auto& storages = config_.storages;
        const auto writable = std::find_if(storages.begin(), storages.end(),
                                           [](const StorageConfig& s) { return !s.readOnly; });
        if (writable == storages.end()) {
            return storages.empty() ? ptp_rc::kInvalidStorageId : ptp_rc::kStoreReadOnly;
        }
        index = static_cast<size_t>(writable - storages.begin());
        return ptp_rc::kOk;
    }
    if (!StorageIndexOf(storageId, index)) {
        return ptp_rc::kInvalidStorageId;
    }
    return config_.storages[index].readOnly ? ptp_rc::kStoreReadOnly : ptp_rc::kOk;
}

// Turns a handle into storage, path and present status. A handle can outlive its file, so the disk
// is asked on each call and a missing file makes the handle invalid. The output is written on
// success alone. Callers hold mutex_.
uint16_t VirtualCamera::Resolve(uint32_t handle, Object& object) {
    Object found;
    found.handle = handle;
    if (!objects_.Find(handle, found.storageId, found.path) ||
        !StorageIndexOf(found.storageId, found.storage)) {
        return ptp_rc::kInvalidObjectHandle;
    }
    const std::optional<FileStatus> status =
        files_.Status(config_.storages[found.storage].folder, found.path);
    if (!status) {
        return ptp_rc::kInvalidObjectHandle;
    }
    found.status = *status;
    object = std::move(found);
    return ptp_rc::kOk;
}

uint32_t VirtualCamera::ParentHandle(uint32_t storageId, const std::string& path) {
    const std::string parent = ParentPath(path);
    // An object at the top level has the parent 0; for a deeper one the folder's handle is looked
    // up by its path.
    return parent.empty() ? 0 : objects_.HandleFor(storageId, parent);
}

// Expects an object that Resolve has filled. A file is opened and its thumbnail made just to learn
// the thumbnail's format and sizes, so this call costs a file read. Where there is no thumbnail,
// those fields keep their default of 0.
ObjectInfo VirtualCamera::InfoOf(const Object& object) {
    const StorageConfig& storage = config_.storages[object.storage];
    ObjectInfo info;
    info.storageId = object.storageId;
    info.objectFormat =
        object.status.folder ? ptp_format::kAssociation : FormatOfName(NameOf(object.path));
    // A read-only storage makes its objects protected whatever the file's own permission says.
    info.protectionStatus =
        storage.readOnly || !object.status.writable ? kProtectionReadOnly : kProtectionNone;
    info.objectSize = object.status.size;
    if (!object.status.folder) {
        if (const std::unique_ptr<ReadableFile> file =
                files_.OpenRead(storage.folder, object.path)) {
            if (const std::optional<Thumbnail> thumb = MakeThumbnail(info.objectFormat, *file)) {
                info.thumbFormat = thumb->format;
                info.thumbCompressedSize = static_cast<uint32_t>(thumb->bytes.size());
                info.thumbPixWidth = thumb->width;
                info.thumbPixHeight = thumb->height;
            }
        }
    }
    info.parentObject = ParentHandle(object.storageId, object.path);
    info.associationType = object.status.folder ? kAssociationFolder : 0;
    info.filename = NameOf(object.path);
    info.captureDate = DateText(object.status.modified);
    info.modificationDate = info.captureDate;
    return info;
}

// Tells whether a read begun by ReadObjectPart is still open in the storage. An empty path asks
// about the whole storage, as FormatStore does. Otherwise a file matches itself and a folder
// matches what lies below it, so a read of DCIM/a.jpg holds up the deletion of DCIM.
bool VirtualCamera::Busy(uint32_t storageId, const std::string& under) const {
    const auto [first, last] = reading_.equal_range(storageId);
    return std::any_of(first, last, [&](const auto& entry) {
        return under.empty() || IsUnder(entry.second, under);
    });
}

// The pointer leads into config_, so callers use it while they hold mutex_. Null means an unknown
// code.
PropertyDefinition* VirtualCamera::Property(uint16_t code) {
    for (PropertyDefinition& property : config_.properties) {
        if (property.code == code) {
            return &property;
        }
    }
    return nullptr;
}

void VirtualCamera::MarkMadeItself(uint32_t handle) {
    // made_ has a mutex of its own because Poll asks MadeItself without holding mutex_.
    const std::lock_guard lock(madeMutex_);
    made_.insert(handle);
}

bool VirtualCamera::MadeItself(uint32_t handle) const {
    const std::lock_guard lock(madeMutex_);
    return made_.count(handle) != 0;
}

VirtualCameraSession::VirtualCameraSession(VirtualCamera& camera, EventSink& events)
    : camera_(camera), events_(events) {}

VirtualCameraSession::~VirtualCameraSession() {
    const std::lock_guard lock(camera_.mutex_);
    // Without this the session's entry would stay in reading_ and keep the object busy for the
    // other sessions. The next step removes the partial file of an unfinished upload.
    EndReadLocked();
    AbandonLocked();
}

uint16_t VirtualCameraSession::GetDeviceInfo(DeviceInfo& info) {
    const std::lock_guard lock(camera_.mutex_);
    // OpenSession and CloseSession are answered by the server's session itself.
    info.operations = {ptp_op::kGetDeviceInfo,      ptp_op::kOpenSession,
                       ptp_op::kCloseSession,       ptp_op::kGetStorageIds,
                       ptp_op::kGetStorageInfo,     ptp_op::kGetNumObjects,
                       ptp_op::kGetObjectHandles,   ptp_op::kGetObjectInfo,
                       ptp_op::kGetObject,          ptp_op::kGetThumb,
                       ptp_op::kDeleteObject,       ptp_op::kSendObjectInfo,
                       ptp_op::kSendObject,         ptp_op::kInitiateCapture,
                       ptp_op::kFormatStore,        ptp_op::kSetObjectProtection,
                       ptp_op::kGetDevicePropDesc,  ptp_op::kGetDevicePropValue,
                       ptp_op::kSetDevicePropValue, ptp_op::kSendObjectChunk,
                       ptp_op::kGetObjectChunk};
    info.events = {ptp_event::kObjectAdded, ptp_event::kDevicePropChanged,
                   ptp_event::kCaptureComplete};
    for (const PropertyDefinition& property : camera_.config_.properties) {
        // Property codes are appended, while the other lists are replaced, so info should come in
        // fresh.
        info.properties.push_back(property.code);
    }
    info.captureFormats = {ptp_format::kBmp};
    info.imageFormats = {ptp_format::kUndefined, ptp_format::kAssociation, ptp_format::kText,
                         ptp_format::kHtml,      ptp_format::kWav,         ptp_format::kMp3,
                         ptp_format::kAvi,       ptp_format::kMpeg,        ptp_format::kQuickTime,
                         ptp_format::kExifJpeg,  ptp_format::kBmp,         ptp_format::kGif,
                         ptp_format::kPng,       ptp_format::kTiff};
    info.manufacturer = camera_.config_.manufacturer;
    info.model = camera_.config_.model;
    info.deviceVersion = camera_.config_.deviceVersion;
    info.serialNumber = camera_.config_.serialNumber;
    return ptp_rc::kOk;
}

uint16_t VirtualCameraSession::GetStorageIds(std::vector<uint32_t>& ids) {
    const std::lock_guard lock(camera_.mutex_);
    for (size_t i = 0; i < camera_.config_.storages.size(); ++i) {
        ids.push_back(VirtualCamera::StorageIdOf(i));
    }
    return ptp_rc::kOk;
}

uint16_t VirtualCameraSession::GetStorageInfo(uint32_t storageId, StorageInfo& info) {
    const std::lock_guard lock(camera_.mutex_);
    size_t index = 0;
    if (!camera_.StorageIndexOf(storageId, index)) {
        return ptp_rc::kInvalidStorageId;
    }
    const StorageConfig& storage = camera_.config_.storages[index];
    info.accessCapability = storage.readOnly ? kAccessReadOnly : kAccessReadWrite;
    // When the space cannot be read, the two size fields keep what the caller passed in. A
    // read-only storage reports no free space.
    if (const std::optional<SpaceInfo> space = camera_.files_.Space(storage.folder)) {
        info.maxCapacity = space->capacity;
        info.freeSpaceInBytes = storage.readOnly ? 0 : space->free;
    }
    // With no description configured, the last part of the folder's path is used: /srv/photos
    // gives "photos".
    info.storageDescription = storage.description.empty()
                                  ? std::filesystem::path(storage.folder).filename().string()
                                  : storage.description;
    info.volumeLabel = storage.volumeLabel;
    return ptp_rc::kOk;
}

// Appends handles in the order of ListTree. For a tree of DCIM, DCIM/a.jpg and b.bmp, kRootOnly
// gives DCIM and b.bmp, the handle of DCIM gives DCIM/a.jpg, and kAllParents gives all three. A
// format of 0 lets any format through.
uint16_t VirtualCameraSession::GetObjectHandles(uint32_t storageId, uint16_t format,
                                                uint32_t parent, std::vector<uint32_t>& handles) {
    const std::lock_guard lock(camera_.mutex_);
    size_t only = 0;
    if (storageId != kAllStorages && !camera_.StorageIndexOf(storageId, only)) {
        return ptp_rc::kInvalidStorageId;
    }
    const bool inFolder = parent != kAllParents && parent != kRootOnly;
    VirtualCamera::Object folder;
    if (inFolder && (camera_.Resolve(parent, folder) != ptp_rc::kOk || !folder.status.folder)) {
        return ptp_rc::kInvalidParentObject;
    }
    for (size_t i = 0; i < camera_.config_.storages.size(); ++i) {
        const uint32_t id = VirtualCamera::StorageIdOf(i);
        // A parent that lies in another storage than the one asked for leaves nothing to list, and
        // the answer is still kOk.
        if ((storageId != kAllStorages && i != only) || (inFolder && id != folder.storageId)) {
            continue;
        }
        for (const TreeEntry& entry : camera_.files_.ListTree(camera_.config_.storages[i].folder)) {
            const std::string above = ParentPath(entry.path);
            if ((parent == kRootOnly && !above.empty()) || (inFolder && above != folder.path)) {
                continue;
            }
            const uint16_t entryFormat =
                entry.folder ? ptp_format::kAssociation : FormatOfName(NameOf(entry.path));
            if (format != 0 && format != entryFormat) {
                continue;
            }
            handles.push_back(camera_.objects_.HandleFor(id, entry.path));
        }
    }
    return ptp_rc::kOk;
}

uint16_t VirtualCameraSession::GetObjectInfo(uint32_t handle, ObjectInfo& info) {
    const std::lock_guard lock(camera_.mutex_);
    VirtualCamera::Object object;
    const uint16_t code = camera_.Resolve(handle, object);
    if (code == ptp_rc::kOk) {
        info = camera_.InfoOf(object);
    }
    return code;
}

// The file is read (and, where the room sends as it is filled, sent) without the camera's lock:
// the open file is the call's own, and other sessions of the camera go on meanwhile.
uint16_t VirtualCameraSession::ReadObject(uint32_t handle, DataRoom& room, size_t& count) {
    std::unique_lock lock(camera_.mutex_);
    VirtualCamera::Object object;
    if (camera_.Resolve(handle, object) != ptp_rc::kOk || object.status.folder) {
        return ptp_rc::kInvalidObjectHandle;
    }
    const std::unique_ptr<ReadableFile> file =
        camera_.files_.OpenRead(camera_.config_.storages[object.storage].folder, object.path);
    // A file above 4294967295 bytes is not read whole; ReadObjectPart takes a 64-bit offset and
    // has no such limit.
    if (!file || file->Size() > 0xFFFFFFFF) {
        return ptp_rc::kGeneralError;
    }
    lock.unlock();
    return ReadInto(*file, 0, file->Size(), room, count);
}

// A part of another object than the one open lets that one go and opens this one, which stays
// open (it cannot be deleted meanwhile) until EndRead. The part is read without the camera's
// lock: the open file is the session's own, and the session runs one request at a time.
uint16_t VirtualCameraSession::ReadObjectPart(uint32_t handle, uint64_t offset, uint32_t length,
                                              DataRoom& room, size_t& count) {
    std::unique_lock lock(camera_.mutex_);
    if (!read_ || read_->handle != handle) {
        // The old read ends even when the new handle turns out to be invalid, so after such a
        // failure the session has no object open.
        EndReadLocked();
        VirtualCamera::Object object;
        if (camera_.Resolve(handle, object) != ptp_rc::kOk || object.status.folder) {
            return ptp_rc::kInvalidObjectHandle;
        }
        std::unique_ptr<ReadableFile> file =
            camera_.files_.OpenRead(camera_.config_.storages[object.storage].folder, object.path);
        if (!file) {
            return ptp_rc::kGeneralError;
        }
        read_ =
            std::make_unique<Read>(Read{object.storageId, object.path, handle, std::move(file)});
        // This entry is what Busy finds in DeleteObject, DeleteAll and FormatStore; EndReadLocked
        // takes it out again.
        camera_.reading_.emplace(object.storageId, object.path);
    }
    const uint64_t size = read_->file->Size();
    // For a size of 100, offset 90 with length 20 reads 10 bytes, offset 100 with length 0 reads
    // none, and offset 100 with a longer length is refused.
    if (offset > size || (offset == size && length != 0)) {
        return ptp_rc::kInvalidParameter;
    }
    lock.unlock();
    return ReadInto(*read_->file, offset, std::min<uint64_t>(length, size - offset), room, count);
}

void VirtualCameraSession::EndRead() {
    const std::lock_guard lock(camera_.mutex_);
    EndReadLocked();
}

// Needs mutex_ held. Two sessions may read the same object and then have equal entries, so one
// entry is erased and not all that match; otherwise the object would look free while the other
// session still reads it.
void VirtualCameraSession::EndReadLocked() {
    if (!read_) {
        return;
    }
    const auto [first, last] = camera_.reading_.equal_range(read_->storageId);
    const auto entry =
        std::find_if(first, last, [&](const auto& e) { return e.second == read_->path; });
    if (entry != last) {
        camera_.reading_.erase(entry);
    }
    read_.reset();
}

uint16_t VirtualCameraSession::GetThumb(uint32_t handle, std::vector<uint8_t>& thumb) {
    const std::lock_guard lock(camera_.mutex_);
    VirtualCamera::Object object;
    if (camera_.Resolve(handle, object) != ptp_rc::kOk || object.status.folder) {
        return ptp_rc::kInvalidObjectHandle;
    }
    const std::unique_ptr<ReadableFile> file =
        camera_.files_.OpenRead(camera_.config_.storages[object.storage].folder, object.path);
    if (!file) {
        return ptp_rc::kGeneralError;
    }
    // The format comes from the name alone, as it does for files in InfoOf, so both choose the
    // same kind of thumbnail.
    std::optional<Thumbnail> made = MakeThumbnail(FormatOfName(NameOf(object.path)), *file);
    if (!made) {
        return ptp_rc::kNoThumbnailPresent;
    }
    thumb = std::move(made->bytes);
    return ptp_rc::kOk;
}

uint16_t VirtualCameraSession::DeleteObject(uint32_t handle, uint16_t format) {
    const std::lock_guard lock(camera_.mutex_);
    if (handle == kAllObjects) {
        return DeleteAll(format);
    }
    VirtualCamera::Object object;
    const uint16_t code = camera_.Resolve(handle, object);
    if (code != ptp_rc::kOk) {
        return code;
    }
    const StorageConfig& storage = camera_.config_.storages[object.storage];
    const uint16_t objectFormat =
        object.status.folder ? ptp_format::kAssociation : FormatOfName(NameOf(object.path));
    if (format != 0 && format != objectFormat) {
        return ptp_rc::kInvalidObjectFormatCode;
    }
    if (storage.readOnly) {
        return ptp_rc::kStoreReadOnly;
    }
    if (!object.status.writable) {
        return ptp_rc::kObjectWriteProtected;
    }
    if (object.status.folder) {
        // A protected entry below the folder stops the deletion before anything is removed.
        // ListTree does not report permissions, hence the Status call for each entry.
        for (const TreeEntry& entry : camera_.files_.ListTree(storage.folder)) {
            const std::optional<FileStatus> status =
                camera_.files_.Status(storage.folder, entry.path);
            if (IsUnder(entry.path, object.path) && status && !status->writable) {
                return ptp_rc::kObjectWriteProtected;
            }
        }
    }
    // reading_ belongs to the camera, so reads of other sessions count too, and for a folder the
    // reads of anything below it.
    if (camera_.Busy(object.storageId, object.path)) {
        return ptp_rc::kDeviceBusy;
    }
    return camera_.files_.Remove(storage.folder, object.path) ? ptp_rc::kOk : ptp_rc::kGeneralError;
}

// Every file of the writable storages (of the format, when one is given); protected files and
// files being read stay, and then the answer is 0x2012 (partial deletion).
uint16_t VirtualCameraSession::DeleteAll(uint16_t format) {
    bool kept = false;
    for (size_t i = 0; i < camera_.config_.storages.size(); ++i) {
        const StorageConfig& storage = camera_.config_.storages[i];
        if (storage.readOnly) {
            continue;
        }
        const uint32_t id = VirtualCamera::StorageIdOf(i);
        for (const TreeEntry& entry : camera_.files_.ListTree(storage.folder)) {
            // Folders stay, even when they end up empty.
            if (entry.folder || (format != 0 && format != FormatOfName(NameOf(entry.path)))) {
                continue;
            }
            const std::optional<FileStatus> status =
                camera_.files_.Status(storage.folder, entry.path);
            // The order matters: Remove comes last, so a protected or busy file is not touched. A
            // file gone since the listing has no status and counts as kept.
            if (!status || !status->writable || camera_.Busy(id, entry.path) ||
                !camera_.files_.Remove(storage.folder, entry.path)) {
                kept = true;
            }
        }
    }
    return kept ? ptp_rc::kPartialDeletion : ptp_rc::kOk;
}

uint16_t VirtualCameraSession::SetObjectProtection(uint32_t handle, uint16_t status) {
    const std::lock_guard lock(camera_.mutex_);
    if (status != kProtectionNone && status != kProtectionReadOnly) {
        return ptp_rc::kInvalidParameter;
    }
    VirtualCamera::Object object;
    const uint16_t code = camera_.Resolve(handle, object);
    if (code != ptp_rc::kOk) {
        return code;
    }
    const StorageConfig& storage = camera_.config_.storages[object.storage];
    if (storage.readOnly) {
        return ptp_rc::kStoreReadOnly;
    }
    // The protection is kept as the file's write permission, so the next Resolve, from whichever
    // session, sees it.
    return camera_.files_.SetWritable(storage.folder, object.path, status == kProtectionNone)
               ? ptp_rc::kOk
               : ptp_rc::kGeneralError;
}

uint16_t VirtualCameraSession::FormatStore(uint32_t storageId, uint16_t filesystem) {
    const std::lock_guard lock(camera_.mutex_);
    size_t index = 0;
    if (!camera_.StorageIndexOf(storageId, index)) {
        return ptp_rc::kInvalidStorageId;
    }
    const StorageConfig& storage = camera_.config_.storages[index];
    if (storage.readOnly) {
        return ptp_rc::kStoreReadOnly;
    }
    // Formatting empties the folder, so the storage must be configured as scratch; being writable
    // is not enough.
    if (!storage.scratch) {
        return ptp_rc::kAccessDenied;
    }
    if (filesystem != kFilesystemUndefined && filesystem != kFilesystemHierarchical) {
        return ptp_rc::kParameterNotSupported;
    }
    if (camera_.Busy(storageId, {})) {
        return ptp_rc::kDeviceBusy;
    }
    // Formatting ignores protection: the protected files go too.
    bool ok = true;
    const std::vector<TreeEntry> entries = camera_.files_.ListTree(storage.folder);
    for (const TreeEntry& entry : entries) {
        // The call stands before "&& ok" so that it still runs for the remaining entries after one
        // has failed.
        ok = camera_.files_.SetWritable(storage.folder, entry.path, true) && ok;
    }
    for (const TreeEntry& entry : entries) {
        // Entries without a slash form the top level, and Remove takes what lies below them: for
        // DCIM and DCIM/a.jpg one call on DCIM is enough.
        if (entry.path.find('/') == std::string::npos) {
            ok = camera_.files_.Remove(storage.folder, entry.path) && ok;
        }
    }
    return ok ? ptp_rc::kOk : ptp_rc::kGeneralError;
}

// Adds CAPTnnnn.BMP to the storage (0: the first writable one); the format is 0 or BMP.
uint16_t VirtualCameraSession::InitiateCapture(uint32_t storageId, uint16_t format,
                                               uint32_t transactionId) {
    // storageMutex_ comes before mutex_, here and in SendObjectInfo; taking them the other way
    // round elsewhere could deadlock.
    const std::lock_guard hold(camera_.storageMutex_);
    const std::lock_guard lock(camera_.mutex_);
    size_t index = 0;
    const uint16_t target = camera_.TargetStorage(storageId, index);
    if (target != ptp_rc::kOk) {
        return target;
    }
    if (format != 0 && format != ptp_format::kBmp) {
        return ptp_rc::kInvalidObjectFormatCode;
    }
    const StorageConfig& storage = camera_.config_.storages[index];
    std::string name;
    std::unique_ptr<WritableFile> file;
    for (int attempt = 0; attempt < 10000 && !file; ++attempt) {
        char text[32];
        // The counter goes on from capture to capture, and the names wrap after four digits: 12
        // gives CAPT0012.BMP and 10000 gives CAPT0000.BMP. CreateNew fails for a name in use, and
        // 10000 attempts try each name once.
        std::snprintf(text, sizeof text, "CAPT%04u.BMP", ++camera_.captures_ % 10000);
        name = text;
        file = camera_.files_.CreateNew(storage.folder, name);
    }
    const std::vector<uint8_t> image = GenerateCaptureImage(camera_.captures_);
    if (!file || !file->Append(image) || !file->Finish()) {
        static_cast<void>(camera_.files_.Remove(storage.folder, name));
        return ptp_rc::kStoreFull;
    }
    const uint32_t handle = camera_.objects_.HandleFor(VirtualCamera::StorageIdOf(index), name);
    // The handle is marked while storageMutex_ is held, since the event is posted here and a later
    // Poll must not repeat it.
    camera_.MarkMadeItself(handle);
    events_.Post({ptp_event::kObjectAdded, {handle}});
    events_.Post({ptp_event::kCaptureComplete, {transactionId}});
    return ptp_rc::kOk;
}

// Checks where a new object may go and gets its handle. A folder is made at once; a file is just
// noted in upload_ and comes into being with the first WriteObject. Until then Resolve finds no
// file for the handle and calls it invalid.
uint16_t VirtualCameraSession::SendObjectInfo(uint32_t storageId, uint32_t parent,
                                              const ObjectInfo& info, ObjectPlace& place) {
    const std::lock_guard hold(camera_.storageMutex_);
    const std::lock_guard lock(camera_.mutex_);
    VirtualCamera::Object folder;
    // Parent 0 or kRootOnly means the top level. A real parent fixes the storage: a storage id of
    // 0 takes the parent's, and a different id is refused.
    if (parent != 0 && parent != kRootOnly) {
        if (camera_.Resolve(parent, folder) != ptp_rc::kOk || !folder.status.folder ||
            (storageId != 0 && storageId != folder.storageId)) {
            return ptp_rc::kInvalidParentObject;
        }
        storageId = folder.storageId;
    }
    size_t index = 0;
    const uint16_t target = camera_.TargetStorage(storageId, index);
    if (target != ptp_rc::kOk) {
        return target;
    }
    storageId = VirtualCamera::StorageIdOf(index);
    if (!IsSafeObjectName(info.filename)) {
        return ptp_rc::kInvalidParameter;
    }
    const StorageConfig& storage = camera_.config_.storages[index];
    const std::string path =
        folder.path.empty() ? info.filename : folder.path + "/" + info.filename;
    if (camera_.files_.Status(storage.folder, path)) {
        return ptp_rc::kAccessDenied;
    }
    if (info.objectFormat == ptp_format::kAssociation) {
        if (!camera_.files_.MakeFolder(storage.folder, path)) {
            return ptp_rc::kAccessDenied;
        }
    } else {
        const std::optional<SpaceInfo> space = camera_.files_.Space(storage.folder);
        // Space that cannot be read is no reason to refuse here; WriteObject checks again with the
        // bytes that arrive.
        if (space && info.objectSize > space->free) {
            return ptp_rc::kStoreFull;
        }
        // A session has one upload at a time, so an earlier unfinished one is dropped with its
        // partial file. Making a folder leaves it alone.
        AbandonLocked();
        upload_ = std::make_unique<Upload>(Upload{index, path, {}});
    }
    place.storageId = storageId;
    place.parent = folder.handle;
    place.handle = camera_.objects_.HandleFor(storageId, path);
    // The mark is set before the first byte is written, so Poll passes over the file once its size
    // holds still.
    camera_.MarkMadeItself(place.handle);
    return ptp_rc::kOk;
}

uint16_t VirtualCameraSession::WriteObject(std::span<const uint8_t> bytes) {
    const std::lock_guard lock(camera_.mutex_);
    if (!upload_) {
        return ptp_rc::kNoValidObjectInfo;
    }
    const StorageConfig& storage = camera_.config_.storages[upload_->storage];
    if (!upload_->file) {
        // As the file is created on the first call, an empty object needs one call with no bytes;
        // without it FinishObject finds no file.
        upload_->file = camera_.files_.CreateNew(storage.folder, upload_->path);
        if (!upload_->file) {
            // A file at this path, if there is one, does not belong to this upload, so the upload
            // is dropped without removing anything.
            upload_.reset();
            return ptp_rc::kAccessDenied;
        }
    }
    // The announced size may differ from what arrives, and others may fill the disk meanwhile, so
    // the space is asked for with each portion.
    const std::optional<SpaceInfo> space = camera_.files_.Space(storage.folder);
    if ((space && bytes.size() > space->free) || !upload_->file->Append(bytes)) {
        AbandonLocked();
        return ptp_rc::kStoreFull;
    }
    return ptp_rc::kOk;
}

uint16_t VirtualCameraSession::FinishObject() {
    const std::lock_guard lock(camera_.mutex_);
    if (!upload_ || !upload_->file) {
        AbandonLocked();
        return ptp_rc::kNoValidObjectInfo;
    }
    const bool finished = upload_->file->Finish();
    upload_->file.reset();
    if (!finished) {
        AbandonLocked();
        return ptp_rc::kGeneralError;
    }
    // With upload_ gone, a later AbandonLocked, as in the destructor, leaves the finished file
    // alone.
    upload_.reset();
    return ptp_rc::kOk;
}

void VirtualCameraSession::AbandonObject() {
    const std::lock_guard lock(camera_.mutex_);
    AbandonLocked();
}

// Ends an upload that has not reached its end: its partial file is removed.
void VirtualCameraSession::AbandonLocked() {
    if (upload_ && upload_->file) {
        // The file is closed before Remove, since Windows as a rule refuses to delete an open
        // file. An upload without a file yet has nothing on disk to remove.
        static_cast<void>(upload_->file->Finish());
        upload_->file.reset();
        static_cast<void>(camera_.files_.Remove(camera_.config_.storages[upload_->storage].folder,
                                                upload_->path));
    }
    upload_.reset();
}

uint16_t VirtualCameraSession::GetPropertyDesc(uint16_t code, PropertyDefinition& property) {
    const std::lock_guard lock(camera_.mutex_);
    const PropertyDefinition* found = camera_.Property(code);
    if (found == nullptr) {
        return ptp_rc::kDevicePropNotSupported;
    }
    // The caller gets a copy, which it can use after the lock is released.
    property = *found;
    return ptp_rc::kOk;
}

uint16_t VirtualCameraSession::SetPropertyValue(uint16_t code, const PropValue& value) {
    const std::lock_guard lock(camera_.mutex_);
    PropertyDefinition* property = camera_.Property(code);
    if (property == nullptr) {
        return ptp_rc::kDevicePropNotSupported;
    }
    if (!property->settable) {
        return ptp_rc::kAccessDenied;
    }
    // Setting the value that the property already has succeeds without an event.
    if (!(value == property->current)) {
        property->current = value;
        events_.Post({ptp_event::kDevicePropChanged, {property->code}});
    }
    return ptp_rc::kOk;
}

}  // namespace zv::server
