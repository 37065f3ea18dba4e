#include "camera/virtual_camera.h"

#include <algorithm>
#include <cstdio>

#include "camera/device_properties.h"
#include "camera/images.h"
#include "wire/byte_writer.h"
#include "zivodizu/codes.h"

namespace zv::server {

namespace {

constexpr uint32_t kAllStorages = 0xFFFFFFFF;
constexpr uint32_t kRootOnly = 0xFFFFFFFF;    // GetObjectHandles: objects in a storage's root
constexpr uint32_t kAllObjects = 0xFFFFFFFF;  // DeleteObject: every object
constexpr uint16_t kAssociationFolder = 0x0001;
constexpr uint16_t kProtectionNone = 0x0000;
constexpr uint16_t kProtectionReadOnly = 0x0001;
constexpr uint16_t kFilesystemUndefined = 0x0000;
constexpr uint16_t kFilesystemHierarchical = 0x0002;
constexpr uint16_t kAccessReadWrite = 0x0000;
constexpr uint16_t kAccessReadOnly = 0x0001;
// A chunk upload's closing step: CHUNK_LAST, no data, and a length of 1.
constexpr uint32_t kClosingStepLength = 1;

PtpResponse Fail(uint16_t code) {
    PtpResponse response;
    response.result = code;
    response.responseCode = code;
    return response;
}

PtpResponse Ok(std::vector<uint8_t> data = {}) {
    PtpResponse response;
    response.data = std::move(data);
    return response;
}

// The answer whose data is count bytes of file from offset, put in room when
// there is one; nothing when they cannot be read.
std::optional<PtpResponse> ObjectData(ReadableFile& file, uint64_t offset, uint32_t count,
                                      DataRoom* room) {
    PtpResponse response = Ok();
    if (room == nullptr) {
        if (!file.ReadAt(offset, count, response.data)) {
            return std::nullopt;
        }
        return response;
    }
    const std::span<uint8_t> area = room->Reserve(count);
    if (area.size() != count || !file.ReadInto(offset, area)) {
        return std::nullopt;
    }
    response.inRoom = area.size();
    return response;
}

std::vector<uint8_t> U32Array(const std::vector<uint32_t>& values) {
    ByteWriter out(4 + 4 * values.size());
    out.U32(static_cast<uint32_t>(values.size()));
    for (const uint32_t value : values) {
        out.U32(value);
    }
    return out.Take();
}

std::vector<uint8_t> U32Data(uint32_t value) {
    ByteWriter out(4);
    out.U32(value);
    return out.Take();
}

std::string ParentPath(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

bool IsUnder(const std::string& path, const std::string& folder) {
    return path == folder ||
           (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
            path[folder.size()] == '/');
}

}  // namespace

bool IsSafeObjectName(const std::string& name) {
    if (name.empty() || name.size() > 255 || name == "." || name == ".." || name.back() == '.' ||
        name.back() == ' ') {
        return false;
    }
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 0x20 ||
            std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) {
            return false;
        }
    }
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
    return !(stem.size() == 4 &&
             (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) && stem[3] >= '1' &&
             stem[3] <= '9');
}

uint32_t ObjectIndex::HandleFor(uint32_t storageId, const std::string& path) {
    const std::lock_guard lock(mutex_);
    const auto [entry, added] =
        handles_.try_emplace({storageId, path}, static_cast<uint32_t>(paths_.size() + 1));
    if (added) {
        paths_.emplace_back(storageId, path);
    }
    return entry->second;
}

bool ObjectIndex::Find(uint32_t handle, uint32_t& storageId, std::string& path) const {
    const std::lock_guard lock(mutex_);
    if (handle == 0 || handle > paths_.size()) {
        return false;
    }
    storageId = paths_[handle - 1].first;
    path = paths_[handle - 1].second;
    return true;
}

VirtualCamera::VirtualCamera(VirtualCameraConfig config, FileSystem& files)
    : config_(std::move(config)), files_(files) {}

uint32_t VirtualCamera::StorageIdOf(size_t index) {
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
    return parent.empty() ? 0 : objects_.HandleFor(storageId, parent);
}

ObjectInfo VirtualCamera::InfoOf(const Object& object) {
    const StorageConfig& storage = config_.storages[object.storage];
    ObjectInfo info;
    info.storageId = object.storageId;
    info.objectFormat =
        object.status.folder ? ptp_format::kAssociation : FormatOfName(NameOf(object.path));
    info.protectionStatus =
        storage.readOnly || !object.status.writable ? kProtectionReadOnly : kProtectionNone;
    info.objectCompressedSize =
        static_cast<uint32_t>(std::min<uint64_t>(object.status.size, 0xFFFFFFFF));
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

uint16_t VirtualCamera::Collect(uint32_t storageId, uint32_t format, uint32_t parent,
                                std::vector<uint32_t>& handles) {
    size_t only = 0;
    if (storageId != kAllStorages && !StorageIndexOf(storageId, only)) {
        return ptp_rc::kInvalidStorageId;
    }
    Object folder;
    if (parent != 0 && parent != kRootOnly) {
        if (Resolve(parent, folder) != ptp_rc::kOk || !folder.status.folder) {
            return ptp_rc::kInvalidParentObject;
        }
    }
    for (size_t i = 0; i < config_.storages.size(); ++i) {
        const uint32_t id = StorageIdOf(i);
        if ((storageId != kAllStorages && i != only) ||
            (parent != 0 && parent != kRootOnly && id != folder.storageId)) {
            continue;
        }
        for (const TreeEntry& entry : files_.ListTree(config_.storages[i].folder)) {
            const std::string above = ParentPath(entry.path);
            if ((parent == kRootOnly && !above.empty()) ||
                (parent != 0 && parent != kRootOnly && above != folder.path)) {
                continue;
            }
            const uint16_t entryFormat =
                entry.folder ? ptp_format::kAssociation : FormatOfName(NameOf(entry.path));
            if (format != 0 && format != entryFormat) {
                continue;
            }
            handles.push_back(objects_.HandleFor(id, entry.path));
        }
    }
    return ptp_rc::kOk;
}

bool VirtualCamera::Busy(uint32_t storageId, const std::string& under) const {
    const auto [first, last] = reading_.equal_range(storageId);
    return std::any_of(first, last, [&](const auto& entry) {
        return under.empty() || IsUnder(entry.second, under);
    });
}

PropertyDefinition* VirtualCamera::Property(uint32_t code) {
    // Property codes are 16 bits: a wider parameter names no property.
    for (PropertyDefinition& property : config_.properties) {
        if (property.code == code) {
            return &property;
        }
    }
    return nullptr;
}

std::vector<uint8_t> VirtualCamera::DeviceInfoDataset() const {
    DeviceInfo info;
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
    for (const PropertyDefinition& property : config_.properties) {
        info.properties.push_back(property.code);
    }
    info.captureFormats = {ptp_format::kBmp};
    info.imageFormats = {ptp_format::kUndefined, ptp_format::kAssociation, ptp_format::kText,
                         ptp_format::kHtml,      ptp_format::kWav,         ptp_format::kMp3,
                         ptp_format::kAvi,       ptp_format::kMpeg,        ptp_format::kQuickTime,
                         ptp_format::kExifJpeg,  ptp_format::kBmp,         ptp_format::kGif,
                         ptp_format::kPng,       ptp_format::kTiff};
    info.manufacturer = config_.manufacturer;
    info.model = config_.model;
    info.deviceVersion = config_.deviceVersion;
    info.serialNumber = config_.serialNumber;
    return BuildDeviceInfo(info);
}

VirtualCameraSession::VirtualCameraSession(VirtualCamera& camera, EventSink& events)
    : camera_(camera), events_(events) {}

VirtualCameraSession::~VirtualCameraSession() {
    const std::lock_guard lock(camera_.mutex_);
    EndRead();
    AbandonUpload();
}

PtpResponse VirtualCameraSession::Execute(const PtpRequest& request) {
    const std::lock_guard lock(camera_.mutex_);
    return Dispatch(request);
}

PtpResponse VirtualCameraSession::Dispatch(const PtpRequest& request) {
    const auto& p = request.parameters;
    switch (request.code) {
        case ptp_op::kGetDeviceInfo:
            return Ok(camera_.DeviceInfoDataset());
        case ptp_op::kGetStorageIds: {
            std::vector<uint32_t> ids;
            for (size_t i = 0; i < camera_.config_.storages.size(); ++i) {
                ids.push_back(VirtualCamera::StorageIdOf(i));
            }
            return Ok(U32Array(ids));
        }
        case ptp_op::kGetStorageInfo:
            return StorageInfoOf(p[0]);
        case ptp_op::kGetNumObjects:
            return Handles(request, true);
        case ptp_op::kGetObjectHandles:
            return Handles(request, false);
        case ptp_op::kGetObjectInfo:
            return ObjectInfoOf(p[0]);
        case ptp_op::kGetObject:
            return WholeObject(request);
        case ptp_op::kGetThumb:
            return Thumb(p[0]);
        case ptp_op::kGetObjectChunk:
            return PartialObject(request);
        case ptp_op::kDeleteObject:
            return p[0] == kAllObjects ? DeleteAll(p[1] & 0xFFFF) : Delete(p[0], p[1] & 0xFFFF);
        case ptp_op::kSetObjectProtection:
            return Protect(p[0], p[1]);
        case ptp_op::kFormatStore:
            return Format(p[0], p[1]);
        case ptp_op::kInitiateCapture:
            return Capture(request);
        case ptp_op::kSendObjectInfo:
            return AnnounceObject(request);
        case ptp_op::kSendObject:
            return WholeUpload(request);
        case ptp_op::kSendObjectChunk:
            return ChunkUpload(request);
        case ptp_op::kGetDevicePropDesc:
            return PropertyDesc(p[0]);
        case ptp_op::kGetDevicePropValue:
            return ValueOf(p[0]);
        case ptp_op::kSetDevicePropValue:
            return SetProperty(request);
        default:
            return Fail(ptp_rc::kOperationNotSupported);
    }
}

PtpResponse VirtualCameraSession::StorageInfoOf(uint32_t storageId) {
    size_t index = 0;
    if (!camera_.StorageIndexOf(storageId, index)) {
        return Fail(ptp_rc::kInvalidStorageId);
    }
    const StorageConfig& storage = camera_.config_.storages[index];
    StorageInfo info;
    info.accessCapability = storage.readOnly ? kAccessReadOnly : kAccessReadWrite;
    if (const std::optional<SpaceInfo> space = camera_.files_.Space(storage.folder)) {
        info.maxCapacity = space->capacity;
        info.freeSpaceInBytes = storage.readOnly ? 0 : space->free;
    }
    info.storageDescription = storage.description.empty()
                                  ? std::filesystem::path(storage.folder).filename().string()
                                  : storage.description;
    info.volumeLabel = storage.volumeLabel;
    return Ok(BuildStorageInfo(info));
}

PtpResponse VirtualCameraSession::Handles(const PtpRequest& request, bool countOnly) {
    std::vector<uint32_t> handles;
    const uint16_t code = camera_.Collect(request.parameters[0], request.parameters[1] & 0xFFFF,
                                          request.parameters[2], handles);
    if (code != ptp_rc::kOk) {
        return Fail(code);
    }
    if (countOnly) {
        PtpResponse response = Ok();
        response.parameters[0] = static_cast<uint32_t>(handles.size());
        return response;
    }
    return Ok(U32Array(handles));
}

PtpResponse VirtualCameraSession::ObjectInfoOf(uint32_t handle) {
    VirtualCamera::Object object;
    const uint16_t code = camera_.Resolve(handle, object);
    return code == ptp_rc::kOk ? Ok(BuildObjectInfo(camera_.InfoOf(object))) : Fail(code);
}

PtpResponse VirtualCameraSession::WholeObject(const PtpRequest& request) {
    const uint32_t handle = request.parameters[0];
    VirtualCamera::Object object;
    const uint16_t code = camera_.Resolve(handle, object);
    if (code != ptp_rc::kOk || object.status.folder) {
        return Fail(ptp_rc::kInvalidObjectHandle);
    }
    const std::unique_ptr<ReadableFile> file =
        camera_.files_.OpenRead(camera_.config_.storages[object.storage].folder, object.path);
    std::optional<PtpResponse> answer;
    if (file && file->Size() <= 0xFFFFFFFF) {
        answer = ObjectData(*file, 0, static_cast<uint32_t>(file->Size()), request.room);
    }
    return answer ? std::move(*answer) : Fail(ptp_rc::kGeneralError);
}

PtpResponse VirtualCameraSession::Thumb(uint32_t handle) {
    VirtualCamera::Object object;
    if (camera_.Resolve(handle, object) != ptp_rc::kOk || object.status.folder) {
        return Fail(ptp_rc::kInvalidObjectHandle);
    }
    const std::unique_ptr<ReadableFile> file =
        camera_.files_.OpenRead(camera_.config_.storages[object.storage].folder, object.path);
    if (!file) {
        return Fail(ptp_rc::kGeneralError);
    }
    std::optional<Thumbnail> thumb = MakeThumbnail(FormatOfName(NameOf(object.path)), *file);
    return thumb ? Ok(std::move(thumb->bytes)) : Fail(ptp_rc::kNoThumbnailPresent);
}

// Parameters: handle, offset, length, chunk kind. A first chunk opens the
// object and keeps it open (it cannot be deleted meanwhile) until the last
// chunk, or the closing step that ends a transfer early, which is a CHUNK_LAST
// request too.
PtpResponse VirtualCameraSession::PartialObject(const PtpRequest& request) {
    const uint32_t handle = request.parameters[0];
    const uint32_t offset = request.parameters[1];
    const uint32_t length = std::min(request.parameters[2], camera_.config_.maxPartialRead);
    const uint32_t kind = request.parameters[3];
    if (kind > CHUNK_LAST) {
        return Fail(ptp_rc::kInvalidParameter);
    }
    if (kind == CHUNK_FIRST || kind == CHUNK_ONLY || !read_ || read_->handle != handle) {
        EndRead();
        VirtualCamera::Object object;
        if (camera_.Resolve(handle, object) != ptp_rc::kOk || object.status.folder) {
            return Fail(ptp_rc::kInvalidObjectHandle);
        }
        std::unique_ptr<ReadableFile> file =
            camera_.files_.OpenRead(camera_.config_.storages[object.storage].folder, object.path);
        if (!file) {
            return Fail(ptp_rc::kGeneralError);
        }
        read_ =
            std::make_unique<Read>(Read{object.storageId, object.path, handle, std::move(file)});
        camera_.reading_.emplace(object.storageId, object.path);
    }
    const uint64_t size = read_->file->Size();
    std::optional<PtpResponse> answer;
    uint16_t code = ptp_rc::kOk;
    if (offset > size || (offset == size && length != 0)) {
        code = ptp_rc::kInvalidParameter;
    } else {
        const auto count = static_cast<uint32_t>(std::min<uint64_t>(length, size - offset));
        answer = ObjectData(*read_->file, offset, count, request.room);
        code = answer ? ptp_rc::kOk : ptp_rc::kGeneralError;
    }
    if (kind == CHUNK_LAST || kind == CHUNK_ONLY) {
        EndRead();
    }
    return code == ptp_rc::kOk ? std::move(*answer) : Fail(code);
}

void VirtualCameraSession::EndRead() {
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

PtpResponse VirtualCameraSession::Delete(uint32_t handle, uint32_t format) {
    VirtualCamera::Object object;
    const uint16_t code = camera_.Resolve(handle, object);
    if (code != ptp_rc::kOk) {
        return Fail(code);
    }
    const StorageConfig& storage = camera_.config_.storages[object.storage];
    const uint16_t objectFormat =
        object.status.folder ? ptp_format::kAssociation : FormatOfName(NameOf(object.path));
    if (format != 0 && format != objectFormat) {
        return Fail(ptp_rc::kInvalidObjectFormatCode);
    }
    if (storage.readOnly) {
        return Fail(ptp_rc::kStoreReadOnly);
    }
    if (!object.status.writable) {
        return Fail(ptp_rc::kObjectWriteProtected);
    }
    if (object.status.folder) {
        for (const TreeEntry& entry : camera_.files_.ListTree(storage.folder)) {
            const std::optional<FileStatus> status =
                camera_.files_.Status(storage.folder, entry.path);
            if (IsUnder(entry.path, object.path) && status && !status->writable) {
                return Fail(ptp_rc::kObjectWriteProtected);
            }
        }
    }
    if (camera_.Busy(object.storageId, object.path)) {
        return Fail(ptp_rc::kDeviceBusy);
    }
    return camera_.files_.Remove(storage.folder, object.path) ? Ok() : Fail(ptp_rc::kGeneralError);
}

// Every file of the writable storages (of the format, when one is given);
// protected files and files being read stay, and then the answer is 0x2012
// (partial deletion).
PtpResponse VirtualCameraSession::DeleteAll(uint32_t format) {
    bool kept = false;
    for (size_t i = 0; i < camera_.config_.storages.size(); ++i) {
        const StorageConfig& storage = camera_.config_.storages[i];
        if (storage.readOnly) {
            continue;
        }
        const uint32_t id = VirtualCamera::StorageIdOf(i);
        for (const TreeEntry& entry : camera_.files_.ListTree(storage.folder)) {
            if (entry.folder || (format != 0 && format != FormatOfName(NameOf(entry.path)))) {
                continue;
            }
            const std::optional<FileStatus> status =
                camera_.files_.Status(storage.folder, entry.path);
            if (!status || !status->writable || camera_.Busy(id, entry.path) ||
                !camera_.files_.Remove(storage.folder, entry.path)) {
                kept = true;
            }
        }
    }
    return kept ? Fail(ptp_rc::kPartialDeletion) : Ok();
}

PtpResponse VirtualCameraSession::Protect(uint32_t handle, uint32_t status) {
    if (status != kProtectionNone && status != kProtectionReadOnly) {
        return Fail(ptp_rc::kInvalidParameter);
    }
    VirtualCamera::Object object;
    const uint16_t code = camera_.Resolve(handle, object);
    if (code != ptp_rc::kOk) {
        return Fail(code);
    }
    const StorageConfig& storage = camera_.config_.storages[object.storage];
    if (storage.readOnly) {
        return Fail(ptp_rc::kStoreReadOnly);
    }
    return camera_.files_.SetWritable(storage.folder, object.path, status == kProtectionNone)
               ? Ok()
               : Fail(ptp_rc::kGeneralError);
}

PtpResponse VirtualCameraSession::Format(uint32_t storageId, uint32_t filesystem) {
    size_t index = 0;
    if (!camera_.StorageIndexOf(storageId, index)) {
        return Fail(ptp_rc::kInvalidStorageId);
    }
    const StorageConfig& storage = camera_.config_.storages[index];
    if (storage.readOnly) {
        return Fail(ptp_rc::kStoreReadOnly);
    }
    if (!storage.scratch) {
        return Fail(ptp_rc::kAccessDenied);
    }
    if ((filesystem & 0xFFFF) != kFilesystemUndefined &&
        (filesystem & 0xFFFF) != kFilesystemHierarchical) {
        return Fail(ptp_rc::kParameterNotSupported);
    }
    if (camera_.Busy(storageId, {})) {
        return Fail(ptp_rc::kDeviceBusy);
    }
    // Formatting ignores protection: the protected files go too.
    bool ok = true;
    const std::vector<TreeEntry> entries = camera_.files_.ListTree(storage.folder);
    for (const TreeEntry& entry : entries) {
        ok = camera_.files_.SetWritable(storage.folder, entry.path, true) && ok;
    }
    for (const TreeEntry& entry : entries) {
        if (entry.path.find('/') == std::string::npos) {
            ok = camera_.files_.Remove(storage.folder, entry.path) && ok;
        }
    }
    return ok ? Ok() : Fail(ptp_rc::kGeneralError);
}

// Parameters: storage ID (0: the first writable storage), object format (0 or
// BMP).
PtpResponse VirtualCameraSession::Capture(const PtpRequest& request) {
    const uint32_t storageId = request.parameters[0];
    const uint32_t format = request.parameters[1] & 0xFFFF;
    size_t index = 0;
    if (storageId == 0) {
        const auto& storages = camera_.config_.storages;
        const auto writable = std::find_if(storages.begin(), storages.end(),
                                           [](const StorageConfig& s) { return !s.readOnly; });
        if (writable == storages.end()) {
            return Fail(storages.empty() ? ptp_rc::kInvalidStorageId : ptp_rc::kStoreReadOnly);
        }
        index = static_cast<size_t>(writable - storages.begin());
    } else if (!camera_.StorageIndexOf(storageId, index)) {
        return Fail(ptp_rc::kInvalidStorageId);
    }
    const StorageConfig& storage = camera_.config_.storages[index];
    if (storage.readOnly) {
        return Fail(ptp_rc::kStoreReadOnly);
    }
    if (format != 0 && format != ptp_format::kBmp) {
        return Fail(ptp_rc::kInvalidObjectFormatCode);
    }
    std::string name;
    std::unique_ptr<WritableFile> file;
    for (int attempt = 0; attempt < 10000 && !file; ++attempt) {
        char text[32];
        std::snprintf(text, sizeof text, "CAPT%04u.BMP", ++camera_.captures_ % 10000);
        name = text;
        file = camera_.files_.CreateNew(storage.folder, name);
    }
    const std::vector<uint8_t> image = GenerateCaptureImage(camera_.captures_);
    if (!file || !file->Append(image) || !file->Finish()) {
        static_cast<void>(camera_.files_.Remove(storage.folder, name));
        return Fail(ptp_rc::kStoreFull);
    }
    const uint32_t handle = camera_.objects_.HandleFor(VirtualCamera::StorageIdOf(index), name);
    events_.Post(ptp_event::kObjectAdded, U32Data(handle));
    events_.Post(ptp_event::kCaptureComplete, U32Data(request.transactionId));
    return Ok();
}

// Parameters: storage ID (0: the first writable storage), parent (0 or
// 0xFFFFFFFF: the root); data: the 582-byte ObjectInfoRecord. A folder is made
// at once; a file is made by the data that SendObject or the 0x9019 chunks
// bring next.
PtpResponse VirtualCameraSession::AnnounceObject(const PtpRequest& request) {
    uint32_t storageId = request.parameters[0];
    const uint32_t parent = request.parameters[1];
    size_t index = 0;
    VirtualCamera::Object folder;
    if (parent != 0 && parent != kRootOnly) {
        if (camera_.Resolve(parent, folder) != ptp_rc::kOk || !folder.status.folder ||
            (storageId != 0 && storageId != folder.storageId)) {
            return Fail(ptp_rc::kInvalidParentObject);
        }
        storageId = folder.storageId;
    }
    if (storageId == 0) {
        const auto& storages = camera_.config_.storages;
        const auto writable = std::find_if(storages.begin(), storages.end(),
                                           [](const StorageConfig& s) { return !s.readOnly; });
        if (writable == storages.end()) {
            return Fail(storages.empty() ? ptp_rc::kInvalidStorageId : ptp_rc::kStoreReadOnly);
        }
        index = static_cast<size_t>(writable - storages.begin());
        storageId = VirtualCamera::StorageIdOf(index);
    } else if (!camera_.StorageIndexOf(storageId, index)) {
        return Fail(ptp_rc::kInvalidStorageId);
    }
    const StorageConfig& storage = camera_.config_.storages[index];
    if (storage.readOnly) {
        return Fail(ptp_rc::kStoreReadOnly);
    }
    ObjectInfo info;
    if (!ParseObjectInfo(request.data, info) || !IsSafeObjectName(info.filename)) {
        return Fail(ptp_rc::kInvalidParameter);
    }
    const std::string path =
        folder.path.empty() ? info.filename : folder.path + "/" + info.filename;
    if (camera_.files_.Status(storage.folder, path)) {
        return Fail(ptp_rc::kAccessDenied);
    }
    const bool isFolder = info.objectFormat == ptp_format::kAssociation;
    if (isFolder) {
        if (!camera_.files_.MakeFolder(storage.folder, path)) {
            return Fail(ptp_rc::kAccessDenied);
        }
    } else {
        const std::optional<SpaceInfo> space = camera_.files_.Space(storage.folder);
        if (space && info.objectCompressedSize > space->free) {
            return Fail(ptp_rc::kStoreFull);
        }
        AbandonUpload();
        upload_ = std::make_unique<Upload>(Upload{index, path, info.objectCompressedSize, {}, 0});
    }
    PtpResponse response = Ok();
    response.parameters = {storageId, folder.handle, camera_.objects_.HandleFor(storageId, path), 0,
                           0};
    return response;
}

uint16_t VirtualCameraSession::Write(std::span<const uint8_t> bytes) {
    const StorageConfig& storage = camera_.config_.storages[upload_->storage];
    if (!upload_->file) {
        upload_->file = camera_.files_.CreateNew(storage.folder, upload_->path);
        if (!upload_->file) {
            upload_.reset();
            return ptp_rc::kAccessDenied;
        }
    }
    const std::optional<SpaceInfo> space = camera_.files_.Space(storage.folder);
    if ((space && bytes.size() > space->free) || !upload_->file->Append(bytes)) {
        AbandonUpload();
        return ptp_rc::kStoreFull;
    }
    upload_->written += bytes.size();
    return ptp_rc::kOk;
}

// Ends an upload that has not reached its end: its partial file is removed.
void VirtualCameraSession::AbandonUpload() {
    if (upload_ && upload_->file) {
        static_cast<void>(upload_->file->Finish());
        upload_->file.reset();
        static_cast<void>(camera_.files_.Remove(camera_.config_.storages[upload_->storage].folder,
                                                upload_->path));
    }
    upload_.reset();
}

// Parameters: the length of this piece, 1. The pieces are appended until the
// size that SendObjectInfo announced is reached.
PtpResponse VirtualCameraSession::WholeUpload(const PtpRequest& request) {
    if (!upload_) {
        return Fail(ptp_rc::kNoValidObjectInfo);
    }
    if (request.parameters[0] != request.data.size() ||
        upload_->written + request.data.size() > upload_->declaredSize) {
        AbandonUpload();
        return Fail(ptp_rc::kInvalidParameter);
    }
    const uint16_t code = Write(request.data);
    if (code != ptp_rc::kOk) {
        return Fail(code);
    }
    if (upload_->written == upload_->declaredSize) {
        const bool finished = upload_->file->Finish();
        upload_->file.reset();
        if (!finished) {
            AbandonUpload();
            return Fail(ptp_rc::kGeneralError);
        }
        upload_.reset();
    }
    return Ok();
}

// Parameters: offset, length, chunk kind; data: the chunk. Two requests carry
// no data: the empty object (CHUNK_ONLY, length 0) and the closing step that
// ends an upload early (CHUNK_LAST, length 1), after which the partial file is
// removed.
PtpResponse VirtualCameraSession::ChunkUpload(const PtpRequest& request) {
    const uint32_t offset = request.parameters[0];
    const uint32_t length = request.parameters[1];
    const uint32_t kind = request.parameters[2];
    if (kind > CHUNK_LAST) {
        return Fail(ptp_rc::kInvalidParameter);
    }
    if (kind == CHUNK_LAST && request.data.empty() && length == kClosingStepLength) {
        AbandonUpload();
        return Ok();
    }
    if (!upload_) {
        return Fail(ptp_rc::kNoValidObjectInfo);
    }
    const bool starts = kind == CHUNK_FIRST || kind == CHUNK_ONLY;
    const bool empty = kind == CHUNK_ONLY && length == 0;
    if (length != request.data.size() || (starts && upload_->file) ||
        (!starts && (!upload_->file || offset != upload_->written)) ||
        (starts && !empty && offset != 0) || (!empty && length == 0)) {
        AbandonUpload();
        return Fail(ptp_rc::kInvalidParameter);
    }
    const uint16_t code = Write(request.data);
    if (code != ptp_rc::kOk) {
        return Fail(code);
    }
    if (kind == CHUNK_LAST || kind == CHUNK_ONLY) {
        const bool finished = upload_->file->Finish();
        upload_->file.reset();
        if (!finished) {
            AbandonUpload();
            return Fail(ptp_rc::kGeneralError);
        }
        upload_.reset();
    }
    return Ok();
}

PtpResponse VirtualCameraSession::PropertyDesc(uint32_t code) {
    const PropertyDefinition* property = camera_.Property(code);
    return property ? Ok(TaggedDescription(*property)) : Fail(ptp_rc::kDevicePropNotSupported);
}

PtpResponse VirtualCameraSession::ValueOf(uint32_t code) {
    const PropertyDefinition* property = camera_.Property(code);
    return property ? Ok(PackedValue(property->dataType, property->current))
                    : Fail(ptp_rc::kDevicePropNotSupported);
}

// Parameter: the property code; data: the value in the packed encoding.
PtpResponse VirtualCameraSession::SetProperty(const PtpRequest& request) {
    PropertyDefinition* property = camera_.Property(request.parameters[0]);
    if (!property) {
        return Fail(ptp_rc::kDevicePropNotSupported);
    }
    if (!property->settable) {
        return Fail(ptp_rc::kAccessDenied);
    }
    PropValue value;
    if (!ParsePackedValue(property->dataType, request.data, value)) {
        return Fail(ptp_rc::kInvalidDevicePropFormat);
    }
    if (!InForm(*property, value)) {
        return Fail(ptp_rc::kInvalidDevicePropValue);
    }
    if (!(value == property->current)) {
        property->current = value;
        events_.Post(ptp_event::kDevicePropChanged, U32Data(property->code));
    }
    return Ok();
}

}  // namespace zv::server
