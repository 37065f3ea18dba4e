/*
 * Answers a session's requests for a real camera through libgphoto2. A request turns its object
 * handle into a camera path, then hands a job to DeviceCamera::Run, which has the camera's worker
 * open the device, refresh the storages after a new opening and run the job; results come back
 * through shared pointers, because the caller may stop waiting first. The sessions, the event
 * watches and the event poll share one DeviceState: its mutex guards the storages, the folder
 * marks, the reads in progress and the watchers, and it is let go before a camera call. Uploads
 * gather in memory and reach the camera in FinishObject.
 */
#include "device/gphoto/device_camera.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "backend/property_records.h"
#include "camera/virtual_camera.h"
#include "device/device_backend.h"
#include "device/gphoto/library_leaks.h"
#include "device/gphoto/widget_properties.h"
#include "platform/time.h"

namespace zv::server {

namespace gphoto {

namespace {

constexpr uint16_t kAssociationFolder = 0x0001;
// Doubles as the highest status that SetObjectProtection accepts: 0 leaves an object deletable, 1
// protects it, 2 and above are refused.
constexpr uint16_t kProtectionReadOnly = 0x0001;
constexpr uint16_t kEventObjectInfoChanged = 0x4007;
// How long a capture complete that the camera reports after the server's own capture is taken as
// that capture's (which the capturing session has been told of already).
constexpr uint32_t kOwnCaptureMs = 2000;
// The most events taken from the camera in one poll.
constexpr int kEventsPerPoll = 16;
// How long one poll lets the camera take to tell of an event.
constexpr int kEventWaitMs = 10;
// The largest upload a session gathers: the camera's library takes a file in one piece.
constexpr uint64_t kUploadMost = uint64_t{1} << 32;

// The root needs its own case: "/" and "a.jpg" give "/a.jpg", where the general rule would give
// "//a.jpg", a different string and so a different path to the handle index. "/a" and "b.jpg" give
// "/a/b.jpg". Split takes the result apart again.
std::string Join(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// A camera path's folder and name ("/a/b.jpg": "/a" and "b.jpg").
void Split(const std::string& path, std::string& folder, std::string& name) {
    // The last slash divides the path, so the path must hold one. For "/b.jpg" it stands at 0 and
    // the folder is set to "/", since the text before it would be empty and name no folder.
    const size_t slash = path.rfind('/');
    folder = slash == 0 ? "/" : path.substr(0, slash);
    name = path.substr(slash + 1);
}

// Whether path is base or lies below it. The character after the base must be a slash:
// "/store_1/a.jpg" is under "/store_1", while "/store_10/a.jpg", which begins with the same text,
// is not.
bool IsUnder(const std::string& path, const std::string& base) {
    return base == "/" || path == base ||
           (path.size() > base.size() && path.compare(0, base.size(), base) == 0 &&
            path[base.size()] == '/');
}

// The storage id that a PTP driver's folder name carries ("/store_00010001"), else 0.
uint32_t StorageIdOfFolder(const std::string& base) {
    constexpr const char* kPrefix = "/store_";
    const size_t prefix = std::strlen(kPrefix);
    // Exactly eight characters must follow the prefix, so "/store_1" and a folder inside a store
    // both give 0, which tells StoragesOf to make up an id.
    if (base.size() != prefix + 8 || base.compare(0, prefix, kPrefix) != 0) {
        return 0;
    }
    char* end = nullptr;
    const unsigned long id = std::strtoul(base.c_str() + prefix, &end, 16);
    // The parse has to reach the end of the name. "/store_00010001" gives 0x00010001; in
    // "/store_0001000g" it stops at the g and the result is 0.
    return end == base.c_str() + base.size() ? static_cast<uint32_t>(id) : 0;
}

// The camera's storages, as its driver reports them; one for the whole tree when it reports none.
std::vector<DeviceState::Storage> StoragesOf(Device& device) {
    std::vector<DeviceState::Storage> storages;
    CameraStorageInformation* infos = nullptr;
    int count = 0;
    if (device.Check(gp_camera_get_storageinfo(device.Handle(), &infos, &count,
                                               device.ContextOf())) >= GP_OK) {
        for (int i = 0; i < count; ++i) {
            const CameraStorageInformation& info = infos[i];
            DeviceState::Storage storage;
            // A base is taken when the driver marks it as given and it is absolute. Otherwise the
            // storage stands for the whole tree, so that IsUnder still matches its objects.
            storage.base = (info.fields & GP_STORAGEINFO_BASE) != 0 && info.basedir[0] == '/'
                               ? std::string(info.basedir)
                               : "/";
            storage.id = StorageIdOfFolder(storage.base);
            // Without an id in the folder name the storage gets one by its position: the list's
            // size before the push is this storage's index, 0 for the first. The ids therefore
            // follow the driver's order.
            if (storage.id == 0) {
                storage.id = VirtualCamera::StorageIdOf(storages.size());
            }
            StorageInfo& out = storage.info;
            // A member of the driver's record counts when its bit in fields is set. What the
            // driver does not mark keeps StorageInfo's default instead of taking a value that was
            // never filled in.
            if ((info.fields & GP_STORAGEINFO_STORAGETYPE) != 0) {
                out.storageType = static_cast<uint16_t>(info.type);
            }
            if ((info.fields & GP_STORAGEINFO_FILESYSTEMTYPE) != 0) {
                out.filesystemType = static_cast<uint16_t>(info.fstype);
            }
            if ((info.fields & GP_STORAGEINFO_ACCESS) != 0) {
                out.accessCapability = static_cast<uint16_t>(info.access);
            }
            if ((info.fields & GP_STORAGEINFO_MAXCAPACITY) != 0) {
                // The driver counts in units of 1024 bytes: 2048 becomes 2097152 bytes. The free
                // space below is converted the same way.
                out.maxCapacity = info.capacitykbytes * 1024;
            }
            if ((info.fields & GP_STORAGEINFO_FREESPACEKBYTES) != 0) {
                out.freeSpaceInBytes = info.freekbytes * 1024;
            }
            if ((info.fields & GP_STORAGEINFO_FREESPACEIMAGES) != 0) {
                // Held at the largest 32-bit number: 5000000000 images are told as 4294967295,
                // where a plain cast would wrap to 705032704.
                out.freeSpaceInImages =
                    static_cast<uint32_t>(std::min<uint64_t>(info.freeimages, 0xFFFFFFFF));
            }
            if ((info.fields & GP_STORAGEINFO_DESCRIPTION) != 0) {
                out.storageDescription = info.description;
            }
            if ((info.fields & GP_STORAGEINFO_LABEL) != 0) {
                out.volumeLabel = info.label;
            }
            storages.push_back(std::move(storage));
        }
        // The library allocates the array and leaves it to the caller. Its texts have been copied
        // into strings by now, so nothing in storages points into it.
        std::free(infos);
    }
    // Reached after a failed call and also after one that succeeded with no storages. The list is
    // thus never empty, and objects have a storage to belong to on drivers that know nothing of
    // storages.
    if (storages.empty()) {
        DeviceState::Storage whole;
        whole.id = VirtualCamera::StorageIdOf(0);
        whole.base = "/";
        storages.push_back(std::move(whole));
    }
    return storages;
}

// The camera's configuration tree; empty when it has none.
Widget ConfigurationOf(Device& device) {
    // A driver that does not claim configuration is not asked for it. Callers test the returned
    // Widget, which is empty here and after a failed call, and then take the camera to have no
    // properties.
    if ((device.Abilities().operations & GP_OPERATION_CONFIG) == 0) {
        return Widget();
    }
    CameraWidget* root = nullptr;
    if (device.Check(gp_camera_get_config(device.Handle(), &root, device.ContextOf())) < GP_OK) {
        return Widget();
    }
    return Widget(root);
}

// One object that Walk found. A path does not show whether it names a folder, so the mark travels
// with it to HandleOf and FormatOf.
struct Entry {
    std::string path;
    bool folder = false;
};

// The folders and files below folder (all levels when deep), each folder before what it holds.
int Walk(Device& device, const std::string& folder, bool deep, std::vector<Entry>& entries) {
    const List folders = NewList();
    const List files = NewList();
    if (!folders || !files) {
        return GP_ERROR_NO_MEMORY;
    }
    int result = device.Check(gp_camera_folder_list_folders(device.Handle(), folder.c_str(),
                                                            folders.get(), device.ContextOf()));
    if (result < GP_OK) {
        return result;
    }
    // Subfolders come before the folder's own files, and a deep walk finishes one subfolder before
    // the next. With "/x.jpg" and "/d/y.jpg" the entries are "/d", "/d/y.jpg", "/x.jpg".
    for (const std::string& name : NamesOf(folders.get())) {
        entries.push_back({Join(folder, name), true});
        // An error at any depth ends the whole walk. The entries gathered until then stay in the
        // list, so a caller must look at the result before using them, as GetObjectHandles does.
        if (deep && (result = Walk(device, Join(folder, name), true, entries)) < GP_OK) {
            return result;
        }
    }
    result = device.Check(gp_camera_folder_list_files(device.Handle(), folder.c_str(), files.get(),
                                                      device.ContextOf()));
    if (result < GP_OK) {
        return result;
    }
    for (const std::string& name : NamesOf(files.get())) {
        entries.push_back({Join(folder, name), false});
    }
    return GP_OK;
}

// Judged from the name's text, without asking the camera, so that a listing can be filtered by
// format with no camera call for each file.
uint16_t FormatOf(const std::string& path, bool folder) {
    std::string parent;
    std::string name;
    Split(path, parent, name);
    return folder ? ptp_format::kAssociation : FormatOfName(name);
}

// The manufacturer, model, version and serial number that a driver's summary names ("Model:
// ..." lines), where it has them.
void ReadSummary(const std::string& summary, DeviceInfo& info) {
    const struct {
        const char* key;
        std::string* field;
    } kKeys[] = {{"Manufacturer:", &info.manufacturer},
                 {"Model:", &info.model},
                 {"Version:", &info.deviceVersion},
                 {"Serial Number:", &info.serialNumber}};
    // Goes through the text line by line; the last line may lack its newline and then ends with
    // the text. A line of nothing but blanks is erased whole, because the search gives npos and
    // erase takes that as everything.
    size_t start = 0;
    while (start < summary.size()) {
        size_t end = summary.find('\n', start);
        end = end == std::string::npos ? summary.size() : end;
        std::string line = summary.substr(start, end - start);
        line.erase(0, line.find_first_not_of(" \t"));
        for (const auto& key : kKeys) {
            // The first line with a value wins, since a field that is already filled is passed
            // over. The key must begin the line once its indent is gone: "  Model: X1" gives "X1",
            // while "Camera Model: X1" gives nothing.
            if (key.field->empty() && line.compare(0, std::strlen(key.key), key.key) == 0) {
                std::string value = line.substr(std::strlen(key.key));
                value.erase(0, value.find_first_not_of(" \t"));
                // Also right for an empty value: find_last_not_of gives npos, adding 1 wraps to 0,
                // and the erase from 0 leaves it empty. The value is then cut to 254 characters,
                // because a PTP string counts its characters in one byte, the closing NUL
                // included.
                value.erase(value.find_last_not_of(" \t\r") + 1);
                *key.field = value.substr(0, 254);
            }
        }
        start = end + 1;
    }
}

// The property code that a driver's text event names ("PTP Property 5007 changed"), or 0.
uint16_t PropertyOfText(const char* text) {
    constexpr const char* kPrefix = "PTP Property ";
    if (text == nullptr || std::strncmp(text, kPrefix, std::strlen(kPrefix)) != 0) {
        return 0;
    }
    char* end = nullptr;
    // The digits are hexadecimal, as PTP codes are written: "5007" gives 0x5007. The text after
    // them must go on with " changed" and the code must fit 16 bits; anything else gives 0, which
    // PollEvents reads as no property.
    const unsigned long code = std::strtoul(text + std::strlen(kPrefix), &end, 16);
    return end != nullptr && std::strncmp(end, " changed", 8) == 0 && code <= 0xFFFF
               ? static_cast<uint16_t>(code)
               : 0;
}

// Takes what the camera has told since the last poll and tells the watchers.
void PollEvents(const std::shared_ptr<DeviceState>& state, Device& device) {
    {
        // Without a session the poll returns before Open, so that it does not reopen the camera
        // that the last session's end closed. The lock ends with this block: the camera calls
        // below take time, and the sessions need the state meanwhile.
        const std::lock_guard lock(state->mutex);
        if (state->sessions == 0 || state->eventsUnsupported) {
            return;
        }
    }
    if (device.Open() < GP_OK) {
        return;
    }
    // The bound keeps a camera that always has something to tell from holding its thread in the
    // poll, away from the sessions' jobs. What is left over waits for the next poll.
    for (int i = 0; i < kEventsPerPoll; ++i) {
        CameraEventType type = GP_EVENT_TIMEOUT;
        void* data = nullptr;
        const int result = device.Check(gp_camera_wait_for_event(device.Handle(), kEventWaitMs,
                                                                 &type, &data, device.ContextOf()));
        if (result < GP_OK) {
            // Remembered for good: later polls return at the top, and UpdatePolling switches
            // polling off when the watchers next change. Other errors end just this poll, and the
            // next one tries again.
            if (result == GP_ERROR_NOT_SUPPORTED) {
                const std::lock_guard lock(state->mutex);
                state->eventsUnsupported = true;
            }
            return;
        }
        std::optional<PtpEvent> event;
        if ((type == GP_EVENT_FILE_ADDED || type == GP_EVENT_FOLDER_ADDED ||
             type == GP_EVENT_FILE_CHANGED) &&
            data != nullptr) {
            const auto* path = static_cast<const CameraFilePath*>(data);
            // HandleOf takes the state's mutex itself, so it has to come before the lock below. It
            // also files a new object in the index, so that a client can use the handle as soon as
            // it hears of it.
            const uint32_t handle =
                state->HandleOf(Join(path->folder, path->name), type == GP_EVENT_FOLDER_ADDED);
            const std::lock_guard lock(state->mutex);
            if (type == GP_EVENT_FILE_CHANGED) {
                event = PtpEvent{kEventObjectInfoChanged, {handle}};
            } else if (state->made.count(handle) == 0) {
                // Objects in made are left out: InitiateCapture posts the event for its own
                // capture, and an uploading session learned the handle from SendObjectInfo. A
                // change of such an object is still told, by the branch above.
                event = PtpEvent{ptp_event::kObjectAdded, {handle}};
            }
        } else if (type == GP_EVENT_CAPTURE_COMPLETE) {
            const std::lock_guard lock(state->mutex);
            const uint32_t now = platform::TickCount();
            // The unsigned difference stays right when the tick count wraps: a capture at
            // 0xFFFFFF00 and a report at 0x00000100 are 512 ms apart, within the 2000, so the
            // report is dropped. A capture that no request started carries transaction 0.
            if (!state->ownCaptureAt || now - *state->ownCaptureAt >= kOwnCaptureMs) {
                event = PtpEvent{ptp_event::kCaptureComplete, {0}};
            }
        } else if (type == GP_EVENT_UNKNOWN) {
            if (const uint16_t code = PropertyOfText(static_cast<const char*>(data))) {
                event = PtpEvent{ptp_event::kDevicePropChanged, {code}};
            }
        }
        // The library allocates the event's data and the caller frees it. The path or text has
        // been read by now, and freeing null is harmless for events without data.
        std::free(data);
        if (event) {
            // Tell runs under the lock, and a watch takes its sink out under the same lock, so a
            // sink is not called once its watch is gone. In turn, a sink's Post must not call
            // anything that takes this mutex.
            const std::lock_guard lock(state->mutex);
            state->Tell(*event);
        }
        // A timeout means that nothing more is waiting, so an idle camera costs the poll a single
        // wait instead of sixteen.
        if (type == GP_EVENT_TIMEOUT) {
            return;
        }
    }
}

}  // namespace

// The longest matching base wins. With the bases "/" and "/store_00010001", the path
// "/store_00010001/a.jpg" matches both, and 15 characters beat 1. The caller holds the mutex; id
// is left as it was when no base matches.
bool DeviceState::StorageOf(const std::string& path, uint32_t& id) const {
    size_t best = 0;
    bool found = false;
    for (const Storage& storage : storages) {
        if (IsUnder(path, storage.base) && (!found || storage.base.size() > best)) {
            best = storage.base.size();
            id = storage.id;
            found = true;
        }
    }
    return found;
}

// The handle for a path, with its folder mark brought up to date. It locks the mutex itself, so
// callers must not hold it. A path outside every storage is counted to the first one rather than
// refused.
uint32_t DeviceState::HandleOf(const std::string& path, bool folder) {
    const std::lock_guard lock(mutex);
    uint32_t storage = 0;
    if (!StorageOf(path, storage)) {
        storage = VirtualCamera::StorageIdOf(0);
    }
    const uint32_t handle = index.HandleFor(storage, path);
    // Set or cleared on each call, so that a path which was a folder and is now a file does not
    // keep the old mark. Resolve reads the mark to tell the two apart.
    if (folder) {
        folders.insert(handle);
    } else {
        folders.erase(handle);
    }
    return handle;
}

// The caller holds the mutex, which keeps the watcher list still during the loop.
void DeviceState::Tell(const PtpEvent& event) const {
    for (EventSink* watcher : watchers) {
        watcher->Post(event);
    }
}

// One session on a device camera: its read in progress (the whole file when the camera cannot read
// parts) and the upload it gathers.
class DeviceSession final : public BackendSession {
  public:
    DeviceSession(DeviceCamera& camera, EventSink& events) : camera_(camera), events_(events) {}
    ~DeviceSession() override {
        // The read is ended first, while the session still counts: it takes the handle out of the
        // camera's reading set, without which DeleteObject would go on answering busy. OpenSession
        // raised the count that SessionEnded lowers.
        EndRead();
        camera_.SessionEnded();
    }
    DeviceSession(const DeviceSession&) = delete;
    DeviceSession& operator=(const DeviceSession&) = delete;

    uint16_t GetDeviceInfo(DeviceInfo& info) override;
    uint16_t GetStorageIds(std::vector<uint32_t>& ids) override;
    uint16_t GetStorageInfo(uint32_t storageId, StorageInfo& info) override;
    uint16_t GetObjectHandles(uint32_t storageId, uint16_t format, uint32_t parent,
                              std::vector<uint32_t>& handles) override;
    uint16_t GetObjectInfo(uint32_t handle, ObjectInfo& info) override;
    uint16_t ReadObject(uint32_t handle, DataRoom& room, size_t& count) override;
    uint16_t ReadObjectPart(uint32_t handle, uint64_t offset, uint32_t length, DataRoom& room,
                            size_t& count) override;
    void EndRead() override;
    uint16_t GetThumb(uint32_t handle, std::vector<uint8_t>& thumb) override;
    uint16_t DeleteObject(uint32_t handle, uint16_t format) override;
    uint16_t SetObjectProtection(uint32_t handle, uint16_t status) override;
    uint16_t FormatStore(uint32_t storageId, uint16_t filesystem) override;
    uint16_t InitiateCapture(uint32_t storageId, uint16_t format, uint32_t transactionId) override;
    uint16_t SendObjectInfo(uint32_t storageId, uint32_t parent, const ObjectInfo& info,
                            ObjectPlace& place) override;
    uint16_t WriteObject(std::span<const uint8_t> bytes) override;
    uint16_t FinishObject() override;
    void AbandonObject() override;
    uint16_t GetPropertyDesc(uint16_t code, PropertyDefinition& property) override;
    uint16_t SetPropertyValue(uint16_t code, const PropValue& value) override;

  private:
    // An object of the camera as a handle names it.
    struct Object {
        uint32_t storageId = 0;
        std::string path;
        bool folder = false;
    };
    // The part reads of one object: its size, and its whole data when the camera reads no parts.
    struct Read {
        // Lives from the first part of an object until EndRead or a part of another object. Size
        // is what GetObjectInfo told; once whole is set, its length is used instead.
        uint32_t handle = 0;
        uint64_t size = 0;
        std::shared_ptr<std::vector<uint8_t>> whole;
    };
    // What SendObjectInfo announced and the data gathered for it.
    struct Upload {
        // Folder and name are kept apart because the library takes them apart. A session has one
        // upload at a time, and a new SendObjectInfo drops the one before it.
        std::string folder;
        std::string name;
        std::vector<uint8_t> data;
    };

    [[nodiscard]] uint16_t Resolve(uint32_t handle, Object& object) const;
    [[nodiscard]] bool Busy(uint32_t handle) const;
    // The whole file, read on the camera's thread.
    [[nodiscard]] uint16_t Fetch(const std::string& path, CameraFileType type,
                                 std::shared_ptr<std::vector<uint8_t>>& bytes);
    [[nodiscard]] uint16_t DeleteOne(const Object& object);
    [[nodiscard]] uint16_t Abilities(CameraAbilities& abilities);

    DeviceCamera& camera_;
    EventSink& events_;
    std::unique_ptr<Read> read_;
    std::unique_ptr<Upload> upload_;
};

// Tells the event line of the camera's events while it lives.
class DeviceEventWatch final : public EventWatch {
  public:
    DeviceEventWatch(DeviceCamera& camera, EventSink& events) : camera_(camera), events_(events) {
        {
            // The lock has its own block because UpdatePolling takes the same mutex. The sink is
            // listed first, so that UpdatePolling already counts it.
            const std::lock_guard lock(camera_.state_->mutex);
            camera_.state_->watchers.push_back(&events_);
        }
        camera_.UpdatePolling();
    }
    ~DeviceEventWatch() override {
        {
            const std::lock_guard lock(camera_.state_->mutex);
            // Once this is done under the lock, the camera's thread can no longer reach the sink,
            // so the sink may be destroyed after the watch. The last watch to go also stops the
            // polling.
            std::erase(camera_.state_->watchers, &events_);
        }
        camera_.UpdatePolling();
    }
    DeviceEventWatch(const DeviceEventWatch&) = delete;
    DeviceEventWatch& operator=(const DeviceEventWatch&) = delete;

    // The camera's thread polls; its events reach the sink from there.
    void Poll() override {}

  private:
    DeviceCamera& camera_;
    EventSink& events_;
};

DeviceCamera::DeviceCamera(const CameraConfig& config)
    : state_(std::make_shared<DeviceState>()),
      timeoutMs_(config.deviceTimeoutMs),
      model_(config.model),
      ownProperties_(config.properties) {
    // The poll function holds its own share of the state, not the DeviceCamera, so the state stays
    // valid for as long as the worker keeps that function.
    const std::shared_ptr<DeviceState> state = state_;
    worker_ = std::make_unique<DeviceWorker>(
        std::make_unique<Device>(config.devicePort, config.deviceDriver),
        [state](Device& device) { PollEvents(state, device); }, config.pollMs);
}

DeviceCamera::~DeviceCamera() = default;

// Counts the session before it exists, so that polls are let through from here on. The camera is
// not opened here: the session's first job does that in Run, and a camera that is absent shows up
// there as an error.
std::unique_ptr<BackendSession> DeviceCamera::OpenSession(EventSink& events) {
    {
        const std::lock_guard lock(state_->mutex);
        ++state_->sessions;
    }
    return std::make_unique<DeviceSession>(*this, events);
}

std::unique_ptr<EventWatch> DeviceCamera::WatchEvents(EventSink& events) {
    return std::make_unique<DeviceEventWatch>(*this, events);
}

void DeviceCamera::SessionEnded() {
    // The last session's end closes the camera: the next one sees its files afresh, and another
    // program may use it meanwhile.
    const std::lock_guard lock(state_->mutex);
    // Count and close happen under one lock, and OpenSession counts under it too. A new session
    // thus comes wholly before, and keeps the camera open, or wholly after, when the close is
    // already posted. The close is a job because the device belongs to the camera's thread.
    if (--state_->sessions == 0) {
        worker_->Post([](Device& device) { device.Close(); });
    }
}

// Works the setting out from the state instead of switching it, so that a call too many does no
// harm. It must be called without the mutex held.
void DeviceCamera::UpdatePolling() {
    const std::lock_guard lock(state_->mutex);
    worker_->SetPolling(!state_->watchers.empty() && !state_->eventsUnsupported);
}

// The pointer leads into ownProperties_, so the caller holds ownMutex_ for as long as it uses it.
// Null means that the property, if there is one, is the camera's.
PropertyDefinition* DeviceCamera::OwnProperty(uint16_t code) {
    for (PropertyDefinition& property : ownProperties_) {
        if (property.code == code) {
            return &property;
        }
    }
    return nullptr;
}

// Runs job on the camera's thread and waits up to the configured time. A caller that gives up
// leaves the job running, so a job must hold what it uses by value or by shared pointer, never by
// reference to the caller's locals. The state's mutex must not be held here, since the job takes
// it.
uint16_t DeviceCamera::Run(std::function<uint16_t(Device&)> job) {
    // Starts as an error, so that a camera which cannot be opened gives a general error without
    // the job having run.
    auto result = std::make_shared<uint16_t>(ptp_rc::kGeneralError);
    const std::shared_ptr<DeviceState> state = state_;
    const bool finished = worker_->Run(
        [result, state, job = std::move(job)](Device& device) {
            if (device.Open() < GP_OK) {
                return;
            }
            bool known = false;
            {
                const std::lock_guard lock(state->mutex);
                // The storages are read once for each opening: the opening's number is kept beside
                // them, and a reopened camera has another number. Jobs can therefore count on
                // storages being filled, and a job that does nothing serves to fill them.
                known = state->storagesOpening == device.Openings();
            }
            if (!known) {
                std::vector<DeviceState::Storage> storages = StoragesOf(device);
                const std::lock_guard lock(state->mutex);
                state->storages = std::move(storages);
                state->storagesOpening = device.Openings();
            }
            *result = job(device);
        },
        timeoutMs_);
    // After a timeout the result is not looked at, because the job may still be writing it.
    return finished ? *result : ptp_rc::kGeneralError;
}

// Turns a handle into storage, path and folder mark from what the server remembers, without asking
// the camera. It takes the mutex for the mark, so callers must not hold it.
uint16_t DeviceSession::Resolve(uint32_t handle, Object& object) const {
    if (!camera_.state_->index.Find(handle, object.storageId, object.path)) {
        return ptp_rc::kInvalidObjectHandle;
    }
    const std::lock_guard lock(camera_.state_->mutex);
    object.folder = camera_.state_->folders.count(handle) != 0;
    return ptp_rc::kOk;
}

// True while any session of this camera reads the object in parts, the asking one included, since
// the sessions share the set.
bool DeviceSession::Busy(uint32_t handle) const {
    const std::lock_guard lock(camera_.state_->mutex);
    return camera_.state_->reading.count(handle) != 0;
}

uint16_t DeviceSession::Abilities(CameraAbilities& abilities) {
    auto out = std::make_shared<CameraAbilities>();
    const uint16_t code = camera_.Run([out](Device& device) {
        *out = device.Abilities();
        return ptp_rc::kOk;
    });
    abilities = *out;
    return code;
}

uint16_t DeviceSession::GetDeviceInfo(DeviceInfo& info) {
    struct Found {
        CameraAbilities abilities{};
        DeviceInfo info;
    };
    // Shared with the job for the case that the wait ends first. The info is moved out of it after
    // the job has succeeded, when nobody else uses it.
    auto found = std::make_shared<Found>();
    const std::shared_ptr<DeviceState> state = camera_.state_;
    const uint16_t code = camera_.Run([found, state](Device& device) {
        found->abilities = device.Abilities();
        auto summary = std::make_unique<CameraText>();
        // A driver without a summary is no failure: the fields stay empty, and the model is later
        // filled from the driver's abilities.
        if (gp_camera_get_summary(device.Handle(), summary.get(), device.ContextOf()) >= GP_OK) {
            summary->text[sizeof summary->text - 1] = '\0';
            ReadSummary(summary->text, found->info);
        }
        // Built from the camera's tree before the lock is taken, then swapped in whole. The map
        // also gives the codes in ascending order and once each; where two widgets share a code,
        // the later one is kept.
        std::map<uint16_t, std::string> widgets;
        if (const Widget root = ConfigurationOf(device)) {
            for (const WidgetProperty& property : FindProperties(root.get())) {
                widgets[property.code] = property.widget;
            }
        }
        const std::lock_guard lock(state->mutex);
        state->propertyWidgets = std::move(widgets);
        // Marks the map as learned in this opening, which lets GetPropertyDesc look a code up
        // without reading the whole tree again.
        state->propertiesOpening = device.Openings();
        for (const auto& [property, widget] : state->propertyWidgets) {
            found->info.properties.push_back(property);
        }
        return ptp_rc::kOk;
    });
    if (code != ptp_rc::kOk) {
        return code;
    }
    info = std::move(found->info);
    const CameraAbilities& abilities = found->abilities;
    if (info.model.empty()) {
        info.model = abilities.model;
    }
    // These are offered for every driver; the ones below depend on what the driver's abilities
    // claim. They are appended out of order, hence the sort at the end.
    info.operations = {
        ptp_op::kGetDeviceInfo,     ptp_op::kOpenSession,       ptp_op::kCloseSession,
        ptp_op::kGetStorageIds,     ptp_op::kGetStorageInfo,    ptp_op::kGetNumObjects,
        ptp_op::kGetObjectHandles,  ptp_op::kGetObjectInfo,     ptp_op::kGetObject,
        ptp_op::kGetObjectChunk,    ptp_op::kGetDevicePropDesc, ptp_op::kGetDevicePropValue,
        ptp_op::kSetDevicePropValue};
    if ((abilities.file_operations & GP_FILE_OPERATION_PREVIEW) != 0) {
        info.operations.push_back(ptp_op::kGetThumb);
    }
    if ((abilities.file_operations & GP_FILE_OPERATION_DELETE) != 0) {
        info.operations.push_back(ptp_op::kDeleteObject);
    }
    if ((abilities.folder_operations & GP_FOLDER_OPERATION_PUT_FILE) != 0) {
        info.operations.insert(info.operations.end(), {ptp_op::kSendObjectInfo, ptp_op::kSendObject,
                                                       ptp_op::kSendObjectChunk});
    }
    if ((abilities.operations & GP_OPERATION_CAPTURE_IMAGE) != 0) {
        info.operations.push_back(ptp_op::kInitiateCapture);
    }
    std::sort(info.operations.begin(), info.operations.end());
    info.events = {ptp_event::kObjectAdded, ptp_event::kDevicePropChanged,
                   ptp_event::kCaptureComplete, kEventObjectInfoChanged};
    // The server's own codes come first and a camera code equal to one of them is left out,
    // matching GetPropertyDesc, which looks at its own first. Own 0xD02E and camera codes 0x5007
    // and 0xD02E give 0xD02E, 0x5007.
    std::vector<uint16_t> properties;
    {
        const std::lock_guard lock(camera_.ownMutex_);
        for (const PropertyDefinition& own : camera_.ownProperties_) {
            properties.push_back(own.code);
        }
    }
    for (const uint16_t property : info.properties) {
        if (std::find(properties.begin(), properties.end(), property) == properties.end()) {
            properties.push_back(property);
        }
    }
    info.properties = std::move(properties);
    info.imageFormats = {ptp_format::kUndefined, ptp_format::kAssociation, ptp_format::kExifJpeg,
                         ptp_format::kTiff};
    return ptp_rc::kOk;
}

uint16_t DeviceSession::GetStorageIds(std::vector<uint32_t>& ids) {
    // The job is empty on purpose: Run opens the camera and fills the storages before it, and the
    // list below is read from there.
    const uint16_t code = camera_.Run([](Device&) { return ptp_rc::kOk; });
    if (code != ptp_rc::kOk) {
        return code;
    }
    const std::lock_guard lock(camera_.state_->mutex);
    for (const DeviceState::Storage& storage : camera_.state_->storages) {
        ids.push_back(storage.id);
    }
    return ptp_rc::kOk;
}

uint16_t DeviceSession::GetStorageInfo(uint32_t storageId, StorageInfo& info) {
    // Asked afresh: the free space changes.
    const std::shared_ptr<DeviceState> state = camera_.state_;
    const uint16_t code = camera_.Run([state](Device& device) {
        std::vector<DeviceState::Storage> storages = StoragesOf(device);
        const std::lock_guard lock(state->mutex);
        // The whole list is replaced, not just the storage asked for. The id is looked up
        // afterwards, so one that the camera does not have costs a query before it is refused.
        state->storages = std::move(storages);
        return ptp_rc::kOk;
    });
    if (code != ptp_rc::kOk) {
        return code;
    }
    const std::lock_guard lock(camera_.state_->mutex);
    for (const DeviceState::Storage& storage : camera_.state_->storages) {
        if (storage.id == storageId) {
            info = storage.info;
            return ptp_rc::kOk;
        }
    }
    return ptp_rc::kInvalidStorageId;
}

uint16_t DeviceSession::GetObjectHandles(uint32_t storageId, uint16_t format, uint32_t parent,
                                         std::vector<uint32_t>& handles) {
    // An empty job, so that the storages are known before the starting folders are chosen from
    // them.
    const uint16_t opened = camera_.Run([](Device&) { return ptp_rc::kOk; });
    if (opened != ptp_rc::kOk) {
        return opened;
    }
    // Where to list from, and how deep.
    std::vector<std::string> starts;
    {
        const std::lock_guard lock(camera_.state_->mutex);
        const auto& storages = camera_.state_->storages;
        if (storageId != kAllStorages &&
            std::none_of(storages.begin(), storages.end(),
                         [&](const DeviceState::Storage& s) { return s.id == storageId; })) {
            return ptp_rc::kInvalidStorageId;
        }
        // Both values start at the bases of the wanted storages; they differ in depth. All parents
        // walks the full tree, root only lists the first level.
        if (parent == kAllParents || parent == kRootOnly) {
            for (const DeviceState::Storage& storage : storages) {
                if (storageId == kAllStorages || storage.id == storageId) {
                    starts.push_back(storage.base);
                }
            }
        }
    }
    // Any other parent must be a known folder within the storage asked for. This stands outside
    // the block above because Resolve takes the mutex that the block holds.
    if (parent != kAllParents && parent != kRootOnly) {
        Object folder;
        if (Resolve(parent, folder) != ptp_rc::kOk || !folder.folder ||
            (storageId != kAllStorages && storageId != folder.storageId)) {
            return ptp_rc::kInvalidParentObject;
        }
        starts.push_back(folder.path);
    }
    auto entries = std::make_shared<std::vector<Entry>>();
    const bool deep = parent == kAllParents;
    // All the walks are one job, so one timeout covers the entire listing, and no other session's
    // job comes in between.
    const uint16_t code = camera_.Run([entries, starts, deep](Device& device) {
        for (const std::string& start : starts) {
            const int result = Walk(device, start, deep, *entries);
            if (result < GP_OK) {
                return PtpCodeOf(result);
            }
        }
        return ptp_rc::kOk;
    });
    if (code != ptp_rc::kOk) {
        return code;
    }
    for (const Entry& entry : *entries) {
        // Also done for entries that the format then filters out, so that their folder marks are
        // right as well. A format of 0 lets everything through.
        const uint32_t handle = camera_.state_->HandleOf(entry.path, entry.folder);
        if (format == 0 || format == FormatOf(entry.path, entry.folder)) {
            handles.push_back(handle);
        }
    }
    return ptp_rc::kOk;
}

uint16_t DeviceSession::GetObjectInfo(uint32_t handle, ObjectInfo& info) {
    Object object;
    const uint16_t known = Resolve(handle, object);
    if (known != ptp_rc::kOk) {
        return known;
    }
    std::string folder;
    std::string name;
    Split(object.path, folder, name);
    info = ObjectInfo();
    info.storageId = object.storageId;
    info.filename = name.substr(0, 254);
    info.objectFormat = FormatOf(object.path, object.folder);
    // An object directly in a storage's base has no parent object and gets 0. With the base
    // "/store_00010001", the folder "/store_00010001/D" gets 0, and "/store_00010001/D/a.jpg" gets
    // the handle of D.
    bool inRoot = true;
    {
        const std::lock_guard lock(camera_.state_->mutex);
        uint32_t storage = 0;
        inRoot = !camera_.state_->StorageOf(folder, storage) ||
                 std::any_of(camera_.state_->storages.begin(), camera_.state_->storages.end(),
                             [&](const DeviceState::Storage& s) { return s.base == folder; });
    }
    // Needs the mutex itself, hence after the block. The parent is marked as a folder here even if
    // it has not been listed yet, so the handle can be used as a parent at once.
    info.parentObject = inRoot ? 0 : camera_.state_->HandleOf(folder, true);
    // A folder is answered from its path alone; the library's file query below is for files.
    if (object.folder) {
        info.associationType = kAssociationFolder;
        return ptp_rc::kOk;
    }
    auto file = std::make_shared<CameraFileInfo>();
    const uint16_t code = camera_.Run([file, folder, name](Device& device) {
        return PtpCodeOf(device.Check(gp_camera_file_get_info(
            device.Handle(), folder.c_str(), name.c_str(), file.get(), device.ContextOf())));
    });
    if (code != ptp_rc::kOk) {
        return code;
    }
    // As with the storages, a value counts when its bit is set; the rest keeps ObjectInfo's
    // defaults. A driver that tells no permissions therefore leaves the file unprotected in the
    // answer.
    const CameraFileInfoFile& about = file->file;
    if ((about.fields & GP_FILE_INFO_SIZE) != 0) {
        info.objectSize = about.size;
    }
    if ((about.fields & GP_FILE_INFO_PERMISSIONS) != 0 &&
        (about.permissions & GP_FILE_PERM_DELETE) == 0) {
        info.protectionStatus = kProtectionReadOnly;
    }
    if ((about.fields & GP_FILE_INFO_WIDTH) != 0 && (about.fields & GP_FILE_INFO_HEIGHT) != 0) {
        info.imagePixWidth = about.width;
        info.imagePixHeight = about.height;
    }
    if ((about.fields & GP_FILE_INFO_MTIME) != 0) {
        info.captureDate = DateText(about.mtime);
        info.modificationDate = info.captureDate;
    }
    const CameraFileInfoPreview& preview = file->preview;
    // A thumbnail is told of when the driver gives it a size other than 0. Its pixel sizes are
    // optional, each for itself.
    if ((preview.fields & GP_FILE_INFO_SIZE) != 0 && preview.size != 0) {
        info.thumbFormat = std::strcmp(preview.type, GP_MIME_JPEG) == 0 ? ptp_format::kJfif
                                                                        : ptp_format::kUndefined;
        info.thumbCompressedSize =
            static_cast<uint32_t>(std::min<uint64_t>(preview.size, 0xFFFFFFFF));
        if ((preview.fields & GP_FILE_INFO_WIDTH) != 0) {
            info.thumbPixWidth = preview.width;
        }
        if ((preview.fields & GP_FILE_INFO_HEIGHT) != 0) {
            info.thumbPixHeight = preview.height;
        }
    }
    return ptp_rc::kOk;
}

uint16_t DeviceSession::Fetch(const std::string& path, CameraFileType type,
                              std::shared_ptr<std::vector<uint8_t>>& bytes) {
    std::string folder;
    std::string name;
    Split(path, folder, name);
    auto fetched = std::make_shared<std::vector<uint8_t>>();
    const uint16_t code = camera_.Run([fetched, folder, name, type](Device& device) {
        const File file = NewFile();
        if (!file) {
            return ptp_rc::kGeneralError;
        }
        const int result = device.Check(gp_camera_file_get(
            device.Handle(), folder.c_str(), name.c_str(), type, file.get(), device.ContextOf()));
        if (result < GP_OK) {
            return PtpCodeOf(result);
        }
        const char* data = nullptr;
        unsigned long size = 0;
        // The data belongs to the file object, which goes at the end of the job, so it is copied
        // out before that.
        if (gp_file_get_data_and_size(file.get(), &data, &size) < GP_OK) {
            return ptp_rc::kGeneralError;
        }
        // A file that does not fit in memory becomes an error code here, so that the exception
        // does not leave the job on the camera's thread.
        try {
            fetched->assign(data, data + size);
        } catch (const std::bad_alloc&) {
            return ptp_rc::kGeneralError;
        }
        return ptp_rc::kOk;
    });
    // The caller's pointer is touched on success alone. ReadObjectPart relies on this: after a
    // failure its whole stays null, and it does not take an empty buffer for the file.
    if (code == ptp_rc::kOk) {
        bytes = std::move(fetched);
    }
    return code;
}

uint16_t DeviceSession::ReadObject(uint32_t handle, DataRoom& room, size_t& count) {
    Object object;
    if (Resolve(handle, object) != ptp_rc::kOk || object.folder) {
        return ptp_rc::kInvalidObjectHandle;
    }
    std::shared_ptr<std::vector<uint8_t>> bytes;
    const uint16_t code = Fetch(object.path, GP_FILE_TYPE_NORMAL, bytes);
    if (code != ptp_rc::kOk) {
        return code;
    }
    // The room may give out less than was asked, and then nothing is copied. Count is set last, so
    // it always describes bytes that are in place.
    const std::span<uint8_t> area = room.Reserve(bytes->size());
    if (area.size() != bytes->size()) {
        return ptp_rc::kGeneralError;
    }
    std::copy(bytes->begin(), bytes->end(), area.begin());
    count = area.size();
    return ptp_rc::kOk;
}

uint16_t DeviceSession::ReadObjectPart(uint32_t handle, uint64_t offset, uint32_t length,
                                       DataRoom& room, size_t& count) {
    // The first part of an object begins a read, and a part of another object ends the one before.
    // Later parts skip this block, so that the camera is asked for the size once per read.
    if (!read_ || read_->handle != handle) {
        EndRead();
        Object object;
        if (Resolve(handle, object) != ptp_rc::kOk || object.folder) {
            return ptp_rc::kInvalidObjectHandle;
        }
        ObjectInfo info;
        const uint16_t code = GetObjectInfo(handle, info);
        if (code != ptp_rc::kOk) {
            return code;
        }
        // Set up after the size is known, so a failure above leaves no read behind. From here the
        // handle is in the reading set and DeleteObject refuses it until EndRead.
        read_ = std::make_unique<Read>(Read{handle, info.objectSize, {}});
        const std::lock_guard lock(camera_.state_->mutex);
        camera_.state_->reading.insert(handle);
    }
    const uint64_t size = read_->whole ? read_->whole->size() : read_->size;
    // For a size of 1000, offset 1000 with length 0 is an empty part, offset 1000 with length 1 is
    // refused, and so is offset 1001 with any length. It also keeps the subtraction below from
    // going under zero.
    if (offset > size || (offset == size && length != 0)) {
        return ptp_rc::kInvalidParameter;
    }
    // The last part is cut to what is left: with size 1000, offset 900 and length 256 it is 100
    // bytes.
    const auto wanted = static_cast<size_t>(std::min<uint64_t>(length, size - offset));
    if (!read_->whole) {
        // The part from the camera, where its driver reads parts.
        Object object;
        static_cast<void>(Resolve(handle, object));
        std::string folder;
        std::string name;
        Split(object.path, folder, name);
        auto part = std::make_shared<std::vector<uint8_t>>();
        const uint16_t code = camera_.Run([part, folder, name, offset, wanted](Device& device) {
            try {
                part->resize(wanted);
            } catch (const std::bad_alloc&) {
                return ptp_rc::kGeneralError;
            }
            // Goes in as the room in the buffer and comes back as the bytes read. A short read
            // shrinks the part, and the answer's count with it.
            uint64_t got = wanted;
            const int result = device.Check(gp_camera_file_read(
                device.Handle(), folder.c_str(), name.c_str(), GP_FILE_TYPE_NORMAL, offset,
                reinterpret_cast<char*>(part->data()), &got, device.ContextOf()));
            if (result < GP_OK) {
                return PtpCodeOf(result);
            }
            part->resize(std::min<uint64_t>(got, wanted));
            return ptp_rc::kOk;
        });
        if (code == ptp_rc::kOk) {
            const std::span<uint8_t> area = room.Reserve(part->size());
            if (area.size() != part->size()) {
                return ptp_rc::kGeneralError;
            }
            std::copy(part->begin(), part->end(), area.begin());
            count = area.size();
            return ptp_rc::kOk;
        }
        // Only a driver that cannot read parts leads to the whole file; another error is the
        // answer, since fetching everything would not be what was asked.
        if (code != ptp_rc::kOperationNotSupported) {
            return code;
        }
        // No parts: the whole file once, for the session's next parts too.
        const uint16_t fetched = Fetch(object.path, GP_FILE_TYPE_NORMAL, read_->whole);
        if (fetched != ptp_rc::kOk) {
            return fetched;
        }
        // Goes one level deep, because whole is set now and the branch above is passed by. The
        // offset is checked again, this time against the file's true length.
        return ReadObjectPart(handle, offset, length, room, count);
    }
    const std::span<uint8_t> area = room.Reserve(wanted);
    if (area.size() != wanted) {
        return ptp_rc::kGeneralError;
    }
    const auto from = read_->whole->begin() + static_cast<std::ptrdiff_t>(offset);
    std::copy(from, from + static_cast<std::ptrdiff_t>(wanted), area.begin());
    count = wanted;
    return ptp_rc::kOk;
}

// Does nothing without a read, so the destructor and a change of object can both call it freely.
// The handle is taken from read_ before that is let go, and one entry of the set is erased.
void DeviceSession::EndRead() {
    if (!read_) {
        return;
    }
    {
        const std::lock_guard lock(camera_.state_->mutex);
        const auto entry = camera_.state_->reading.find(read_->handle);
        if (entry != camera_.state_->reading.end()) {
            camera_.state_->reading.erase(entry);
        }
    }
    read_.reset();
}

uint16_t DeviceSession::GetThumb(uint32_t handle, std::vector<uint8_t>& thumb) {
    Object object;
    if (Resolve(handle, object) != ptp_rc::kOk || object.folder) {
        return ptp_rc::kInvalidObjectHandle;
    }
    CameraAbilities abilities{};
    const uint16_t known = Abilities(abilities);
    if (known != ptp_rc::kOk) {
        return known;
    }
    // Asked first, so that a driver without previews is answered in PTP's own terms and not with
    // the failure of a fetch.
    if ((abilities.file_operations & GP_FILE_OPERATION_PREVIEW) == 0) {
        return ptp_rc::kNoThumbnailPresent;
    }
    std::shared_ptr<std::vector<uint8_t>> bytes;
    const uint16_t code = Fetch(object.path, GP_FILE_TYPE_PREVIEW, bytes);
    if (code != ptp_rc::kOk) {
        // To the client a failed or unsupported preview fetch means that the object has no
        // thumbnail. Other codes, such as one for a missing file, pass through.
        return code == ptp_rc::kGeneralError || code == ptp_rc::kOperationNotSupported
                   ? ptp_rc::kNoThumbnailPresent
                   : code;
    }
    thumb = std::move(*bytes);
    return ptp_rc::kOk;
}

uint16_t DeviceSession::DeleteOne(const Object& object) {
    std::string folder;
    std::string name;
    Split(object.path, folder, name);
    const bool isFolder = object.folder;
    return camera_.Run([folder, name, isFolder](Device& device) {
        // Removing a folder and deleting a file are separate abilities, kept in separate fields,
        // so both the bit and the field depend on the object. A folder's contents are not removed
        // here first.
        const uint32_t needed = isFolder ? uint32_t{GP_FOLDER_OPERATION_REMOVE_DIR}
                                         : uint32_t{GP_FILE_OPERATION_DELETE};
        const uint32_t has = isFolder ? uint32_t{device.Abilities().folder_operations}
                                      : uint32_t{device.Abilities().file_operations};
        if ((has & needed) == 0) {
            return ptp_rc::kOperationNotSupported;
        }
        const int result = isFolder ? gp_camera_folder_remove_dir(device.Handle(), folder.c_str(),
                                                                  name.c_str(), device.ContextOf())
                                    : gp_camera_file_delete(device.Handle(), folder.c_str(),
                                                            name.c_str(), device.ContextOf());
        return PtpCodeOf(device.Check(result));
    });
}

uint16_t DeviceSession::DeleteObject(uint32_t handle, uint16_t format) {
    if (handle != kAllObjects) {
        Object object;
        const uint16_t known = Resolve(handle, object);
        if (known != ptp_rc::kOk) {
            return known;
        }
        // A format given along with a single handle must match the object, or nothing is deleted;
        // 0 means that no format was given.
        if (format != 0 && format != FormatOf(object.path, object.folder)) {
            return ptp_rc::kInvalidObjectFormatCode;
        }
        if (Busy(handle)) {
            return ptp_rc::kDeviceBusy;
        }
        return DeleteOne(object);
    }
    // Every file of the camera (of the format); what cannot go stays, and then 0x2012.
    std::vector<uint32_t> handles;
    const uint16_t listed = GetObjectHandles(kAllStorages, format, kAllParents, handles);
    if (listed != ptp_rc::kOk) {
        return listed;
    }
    bool kept = false;
    for (const uint32_t each : handles) {
        Object object;
        // Folders are passed over and do not count as kept, so a run that deletes every file
        // answers ok with the folders still there.
        if (Resolve(each, object) != ptp_rc::kOk || object.folder) {
            continue;
        }
        // Busy is asked first, so that an object being read is not touched. A failure does not end
        // the loop: the remaining files are still tried.
        if (Busy(each) || DeleteOne(object) != ptp_rc::kOk) {
            kept = true;
        }
    }
    return kept ? ptp_rc::kPartialDeletion : ptp_rc::kOk;
}

uint16_t DeviceSession::SetObjectProtection(uint32_t handle, uint16_t status) {
    if (status > kProtectionReadOnly) {
        return ptp_rc::kInvalidParameter;
    }
    Object object;
    const uint16_t known = Resolve(handle, object);
    if (known != ptp_rc::kOk) {
        return known;
    }
    if (object.folder) {
        return ptp_rc::kOperationNotSupported;
    }
    std::string folder;
    std::string name;
    Split(object.path, folder, name);
    return camera_.Run([folder, name, status](Device& device) {
        CameraFileInfo info{};
        // Names the permissions as the one thing to change, so that the zeros in the rest of the
        // record are not taken as new values.
        info.file.fields = GP_FILE_INFO_PERMISSIONS;
        // Protection is the lack of the delete permission, the same rule that GetObjectInfo reads
        // it back by: status 1 sends read alone, status 0 sends read and delete.
        info.file.permissions = static_cast<CameraFilePermissions>(
            GP_FILE_PERM_READ | (status == kProtectionReadOnly ? 0 : GP_FILE_PERM_DELETE));
        return PtpCodeOf(device.Check(gp_camera_file_set_info(
            device.Handle(), folder.c_str(), name.c_str(), info, device.ContextOf())));
    });
}

// libgphoto2 has no call that formats a storage.
uint16_t DeviceSession::FormatStore(uint32_t, uint16_t) {
    return ptp_rc::kOperationNotSupported;
}

uint16_t DeviceSession::InitiateCapture(uint32_t storageId, uint16_t format,
                                        uint32_t transactionId) {
    if (format != 0) {
        return ptp_rc::kInvalidObjectFormatCode;  // the camera captures in its own format
    }
    // Storage 0 leaves the choice to the camera. Any other must be one of its storages, which is
    // found out before the shutter is released.
    if (storageId != 0) {
        std::vector<uint32_t> ids;
        const uint16_t listed = GetStorageIds(ids);
        if (listed != ptp_rc::kOk) {
            return listed;
        }
        if (std::find(ids.begin(), ids.end(), storageId) == ids.end()) {
            return ptp_rc::kInvalidStorageId;
        }
    }
    auto captured = std::make_shared<std::string>();
    const std::shared_ptr<DeviceState> state = camera_.state_;
    const uint16_t code = camera_.Run([captured, state](Device& device) {
        if ((device.Abilities().operations & GP_OPERATION_CAPTURE_IMAGE) == 0) {
            return ptp_rc::kOperationNotSupported;
        }
        CameraFilePath path{};
        const int result = device.Check(
            gp_camera_capture(device.Handle(), GP_CAPTURE_IMAGE, &path, device.ContextOf()));
        if (result < GP_OK) {
            return PtpCodeOf(result);
        }
        // The arrays have a fixed length, so each is closed with a NUL before it is read as a
        // string.
        path.folder[sizeof path.folder - 1] = '\0';
        path.name[sizeof path.name - 1] = '\0';
        *captured = Join(path.folder, path.name);
        const std::lock_guard lock(state->mutex);
        // Noted within the job, before the camera's thread can go on to a poll, so that PollEvents
        // knows the camera's own report of this capture and does not tell it a second time.
        state->ownCaptureAt = platform::TickCount();
        return ptp_rc::kOk;
    });
    if (code != ptp_rc::kOk) {
        return code;
    }
    // The path is read after Run has reported success, when the job has finished with it. HandleOf
    // comes before the lock below because it takes the same mutex.
    const uint32_t handle = camera_.state_->HandleOf(*captured, false);
    {
        const std::lock_guard lock(camera_.state_->mutex);
        camera_.state_->made.insert(handle);
    }
    // The new object is told before the completion, so that a client waiting for the completion
    // already has the handle. The completion carries the request's transaction, which ties it to
    // this capture.
    events_.Post({ptp_event::kObjectAdded, {handle}});
    events_.Post({ptp_event::kCaptureComplete, {transactionId}});
    return ptp_rc::kOk;
}

uint16_t DeviceSession::SendObjectInfo(uint32_t storageId, uint32_t parent, const ObjectInfo& info,
                                       ObjectPlace& place) {
    const uint16_t opened = camera_.Run([](Device&) { return ptp_rc::kOk; });
    if (opened != ptp_rc::kOk) {
        return opened;
    }
    std::string folder;
    if (parent != 0 && parent != kRootOnly) {
        Object above;
        // A given parent decides the storage. A request may name the storage as well, but it must
        // be the parent's; 0 leaves it open.
        if (Resolve(parent, above) != ptp_rc::kOk || !above.folder ||
            (storageId != 0 && storageId != above.storageId)) {
            return ptp_rc::kInvalidParentObject;
        }
        storageId = above.storageId;
        folder = above.path;
    } else {
        const std::lock_guard lock(camera_.state_->mutex);
        const auto& storages = camera_.state_->storages;
        const auto target =
            std::find_if(storages.begin(), storages.end(), [&](const DeviceState::Storage& s) {
                // Without a storage the first one that can be written to is taken: PTP's access
                // capability 0 is read and write. A named storage is taken as it is, and the
                // camera refuses the write if it must.
                return storageId == 0 ? s.info.accessCapability == 0 : s.id == storageId;
            });
        if (target == storages.end()) {
            return storageId == 0 ? ptp_rc::kStoreReadOnly : ptp_rc::kInvalidStorageId;
        }
        storageId = target->id;
        folder = target->base;
    }
    // The client's name becomes part of a path on the camera, so it is checked before it is joined
    // to the folder.
    if (!IsSafeObjectName(info.filename)) {
        return ptp_rc::kInvalidParameter;
    }
    // 4294967295 bytes pass and 4294967296 are refused, before any data is sent. A folder has no
    // data, so its size is not looked at.
    if (info.objectFormat != ptp_format::kAssociation && info.objectSize >= kUploadMost) {
        return ptp_rc::kStoreFull;
    }
    const std::string name = info.filename;
    const bool isFolder = info.objectFormat == ptp_format::kAssociation;
    const uint16_t code = camera_.Run([folder, name, isFolder](Device& device) {
        const uint32_t needed =
            isFolder ? GP_FOLDER_OPERATION_MAKE_DIR : GP_FOLDER_OPERATION_PUT_FILE;
        if ((device.Abilities().folder_operations & needed) == 0) {
            return ptp_rc::kOperationNotSupported;
        }
        // A folder is made at once, since no data follows it. For a file this job just checks that
        // the name is free; the file itself appears on the camera in FinishObject.
        if (isFolder) {
            return PtpCodeOf(device.Check(gp_camera_folder_make_dir(
                device.Handle(), folder.c_str(), name.c_str(), device.ContextOf())));
        }
        // An existing name is refused, never overwritten.
        CameraFileInfo existing{};
        const int result = device.Check(gp_camera_file_get_info(
            device.Handle(), folder.c_str(), name.c_str(), &existing, device.ContextOf()));
        return result >= GP_OK ? ptp_rc::kAccessDenied : ptp_rc::kOk;
    });
    if (code != ptp_rc::kOk) {
        return code;
    }
    place.storageId = storageId;
    place.parent = parent == kRootOnly ? 0 : parent;
    // The handle is given out before a file exists on the camera. Putting it in made keeps
    // PollEvents from announcing the object when the camera later reports it.
    place.handle = camera_.state_->HandleOf(Join(folder, name), isFolder);
    {
        const std::lock_guard lock(camera_.state_->mutex);
        camera_.state_->made.insert(place.handle);
    }
    // An upload left unfinished is dropped here. After a folder there is no upload, so WriteObject
    // and FinishObject answer that there is no object info.
    upload_.reset();
    if (!isFolder) {
        upload_ = std::make_unique<Upload>(Upload{folder, name, {}});
    }
    return ptp_rc::kOk;
}

uint16_t DeviceSession::WriteObject(std::span<const uint8_t> bytes) {
    if (!upload_) {
        return ptp_rc::kNoValidObjectInfo;
    }
    // Counts what really arrives, whatever size was announced. Dropping the upload gives its
    // memory back at once and makes the following chunks and FinishObject fail, so that a cut file
    // does not reach the camera.
    if (upload_->data.size() + bytes.size() >= kUploadMost) {
        upload_.reset();
        return ptp_rc::kStoreFull;
    }
    try {
        upload_->data.insert(upload_->data.end(), bytes.begin(), bytes.end());
    } catch (const std::bad_alloc&) {
        upload_.reset();
        return ptp_rc::kStoreFull;
    }
    return ptp_rc::kOk;
}

uint16_t DeviceSession::FinishObject() {
    if (!upload_) {
        return ptp_rc::kNoValidObjectInfo;
    }
    // Moved out first, so that the session has no upload afterwards whether or not the camera
    // takes the file; a new try begins with SendObjectInfo. It is shared because the job may
    // outlast the wait, and because std::function needs captures that can be copied.
    auto upload = std::shared_ptr<Upload>(std::move(upload_));
    return camera_.Run([upload](Device& device) {
        const File file = NewFile();
        if (!file || gp_file_append(file.get(), reinterpret_cast<const char*>(upload->data.data()),
                                    upload->data.size()) < GP_OK) {
            return ptp_rc::kGeneralError;
        }
        return PtpCodeOf(device.Check(
            gp_camera_folder_put_file(device.Handle(), upload->folder.c_str(), upload->name.c_str(),
                                      GP_FILE_TYPE_NORMAL, file.get(), device.ContextOf())));
    });
}

void DeviceSession::AbandonObject() {
    upload_.reset();  // nothing of it has reached the camera
}

uint16_t DeviceSession::GetPropertyDesc(uint16_t code, PropertyDefinition& property) {
    {
        // The server's own properties are answered without the camera, so they work even when it
        // cannot be opened. The definition is copied while the lock is held.
        const std::lock_guard lock(camera_.ownMutex_);
        if (const PropertyDefinition* own = camera_.OwnProperty(code)) {
            property = *own;
            return ptp_rc::kOk;
        }
    }
    auto found = std::make_shared<std::optional<PropertyDefinition>>();
    const std::shared_ptr<DeviceState> state = camera_.state_;
    const uint16_t result = camera_.Run([found, state, code](Device& device) {
        std::optional<std::string> widgetName;
        {
            const std::lock_guard lock(state->mutex);
            // The map is from this opening, so a code that is missing from it is refused without
            // asking the camera. After a reopening the numbers differ and the tree is read anew
            // below.
            if (state->propertiesOpening == device.Openings()) {
                const auto known = state->propertyWidgets.find(code);
                if (known == state->propertyWidgets.end()) {
                    return ptp_rc::kDevicePropNotSupported;
                }
                widgetName = known->second;
            }
        }
        if (!widgetName) {
            // First learn which properties this opening of the camera has.
            const Widget root = ConfigurationOf(device);
            std::map<uint16_t, std::string> widgets;
            if (root) {
                for (const WidgetProperty& each : FindProperties(root.get())) {
                    widgets[each.code] = each.widget;
                }
            }
            const auto known = widgets.find(code);
            if (known != widgets.end()) {
                widgetName = known->second;
            }
            const std::lock_guard lock(state->mutex);
            state->propertyWidgets = std::move(widgets);
            // Recorded even when the map is empty or lacks the code, so that the next question
            // about an unknown code is answered from the map.
            state->propertiesOpening = device.Openings();
        }
        CameraWidget* widget = nullptr;
        // The map holds widget names, not values. The widget itself is fetched for each request,
        // so the description shows the current value.
        if (!widgetName ||
            device.Check(gp_camera_get_single_config(device.Handle(), widgetName->c_str(), &widget,
                                                     device.ContextOf())) < GP_OK) {
            return ptp_rc::kDevicePropNotSupported;
        }
        // Frees the widget on every way out; DescribeProperty has to be done with it before then.
        const Widget owned(widget);
        *found = DescribeProperty(code, widget);
        return found->has_value() ? ptp_rc::kOk : ptp_rc::kDevicePropNotSupported;
    });
    if (result == ptp_rc::kOk) {
        // Both steps of the dereference hold, because the job answers ok just when it has found a
        // description.
        property = std::move(**found);
    }
    return result;
}

uint16_t DeviceSession::SetPropertyValue(uint16_t code, const PropValue& value) {
    {
        const std::lock_guard lock(camera_.ownMutex_);
        if (PropertyDefinition* own = camera_.OwnProperty(code)) {
            if (!own->settable) {
                return ptp_rc::kAccessDenied;
            }
            // Setting the value that is already there succeeds silently; an event goes out for a
            // real change alone.
            if (!(own->current == value)) {
                own->current = value;
                events_.Post({ptp_event::kDevicePropChanged, {code}});
            }
            return ptp_rc::kOk;
        }
    }
    auto changed = std::make_shared<bool>(false);
    const std::shared_ptr<DeviceState> state = camera_.state_;
    const uint16_t result = camera_.Run([changed, state, code, value](Device& device) {
        std::string widgetName;
        {
            const std::lock_guard lock(state->mutex);
            // The widget's name comes from the map that GetDeviceInfo or GetPropertyDesc filled. A
            // code that is not in it is answered as not supported, without a camera call.
            const auto known = state->propertyWidgets.find(code);
            if (known == state->propertyWidgets.end()) {
                return ptp_rc::kDevicePropNotSupported;
            }
            widgetName = known->second;
        }
        CameraWidget* widget = nullptr;
        if (device.Check(gp_camera_get_single_config(device.Handle(), widgetName.c_str(), &widget,
                                                     device.ContextOf())) < GP_OK) {
            return ptp_rc::kDevicePropNotSupported;
        }
        const Widget owned(widget);
        // Taken before SetWidgetValue alters the widget. Described afterwards, the current value
        // would be the new one, and no change would ever be seen.
        const std::optional<PropertyDefinition> before = DescribeProperty(code, widget);
        if (!before || !before->settable) {
            return ptp_rc::kAccessDenied;
        }
        // Changes the widget in memory; the call after it sends it to the camera. A value that the
        // widget does not take is thus refused before the camera hears of it.
        if (!SetWidgetValue(code, widget, value)) {
            return ptp_rc::kInvalidDevicePropValue;
        }
        const int set = device.Check(gp_camera_set_single_config(
            device.Handle(), widgetName.c_str(), widget, device.ContextOf()));
        if (set < GP_OK) {
            return set == GP_ERROR_BAD_PARAMETERS ? ptp_rc::kInvalidDevicePropValue
                                                  : PtpCodeOf(set);
        }
        *changed = !(before->current == value);
        return ptp_rc::kOk;
    });
    // Posted after the camera has accepted the value, and to this session's sink.
    if (result == ptp_rc::kOk && *changed) {
        events_.Post({ptp_event::kDevicePropChanged, {code}});
    }
    return result;
}

}  // namespace gphoto

bool DeviceBackendBuilt() {
    return true;
}

std::vector<DetectedCamera> DetectCameras() {
    std::vector<DetectedCamera> cameras;
    const std::lock_guard lock(gphoto::LibraryMutex());
    // Declared before the context and the list, so that it is destroyed after them and covers
    // their release too.
    const gphoto::IgnoredLeaks detecting;
    const gphoto::Context context(gp_context_new());
    const gphoto::List detected = gphoto::NewList();
    // A failed detection looks the same to the caller as no camera attached: an empty list.
    if (!context || !detected || gp_camera_autodetect(detected.get(), context.get()) < GP_OK) {
        return cameras;
    }
    const int count = gp_list_count(detected.get());
    for (int i = 0; i < count; ++i) {
        const char* model = nullptr;
        const char* port = nullptr;
        // An entry that lacks its model or its port is passed over. The two texts belong to the
        // list and are copied into the result's strings before the list goes.
        if (gp_list_get_name(detected.get(), i, &model) == GP_OK &&
            gp_list_get_value(detected.get(), i, &port) == GP_OK && model != nullptr &&
            port != nullptr) {
            cameras.push_back({model, port});
        }
    }
    return cameras;
}

std::unique_ptr<CameraBackend> MakeDeviceBackend(const CameraConfig& config) {
    return std::make_unique<gphoto::DeviceCamera>(config);
}

}  // namespace zv::server
