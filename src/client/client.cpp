/*
 * Sets up and tears down the client object. Initialise starts the socket library, reads the
 * settings to choose network or local mode, loads the model data library and makes the locks.
 * Terminate undoes the model data, sources, sessions and shared memory, while the control channel,
 * its lock and the socket library stay until the destructor.
 */
#include "client/ptp_client.h"

#include <memory>
#include <utility>

#include "platform/module.h"
#include "platform/owner.h"
#include "session/session_close.h"
#include "streams/result.h"
#include "transport/channel.h"

namespace zv {

CPTPClient::CPTPClient(SettingsReader readSettings)
    : readSettings_(readSettings), socketLibrary_(SystemSocketLibrary()) {}

CPTPClient::CPTPClient(SettingsReader readSettings, std::string folder,
                       const SocketLibrary& sockets)
    : readSettings_(readSettings), socketLibrary_(sockets), folderOverride_(std::move(folder)) {}

// The order matters: sessions close first, then the control channel goes while its lock is held,
// and the socket library stops last, after the channels that may use it.
CPTPClient::~CPTPClient() {
    Terminate();
    if (channelLock_ != nullptr) {
        channelLock_->Enter();
        controlChannel_.reset();
        // The lock must be left before the next line destroys it.
        channelLock_->Leave();
        channelLock_.reset();
    }
    if (socketState_ == platform::kOk) {
        socketLibrary_.Stop();
    }
}

std::string CPTPClient::Folder() const {
    if (!folderOverride_.empty()) {
        return folderOverride_;
    }
    std::string path;
    if (!platform::GetOwnModulePath(path)) {
        return std::string();
    }
    return platform::FolderOf(path);
}

void CPTPClient::StartSocketLibrary() {
    // One attempt per object: a library that failed to start, or that local mode has released, is
    // not started again by a later Initialise.
    if (socketState_ != kSocketsNeverStarted) {
        return;
    }
    uint16_t version = 0;
    socketState_ = socketLibrary_.Start(&version);
    if (socketState_ == platform::kOk) {
        if (version != kSocketVersion20 || !socketLibrary_.CanCreateTcpSocket()) {
            socketState_ = kSocketsNotInUse;
            // Start succeeded, so it needs its Stop here; the changed state keeps the destructor
            // from stopping it a second time.
            socketLibrary_.Stop();
        }
    }
}

Result CPTPClient::LoadModelData() {
    if (modelDataLibrary_ != nullptr) {
        return VX_OK;
    }
    const std::string folder = Folder();
    if (folder.empty()) {
        return VX_ERR_MODEL_DATA;
    }
    // No separator is added, so the folder has to end in one.
    const std::string path = folder + kModelDataLibraryName + platform::LibraryExtension();
    modelDataLibrary_ = platform::LoadLibraryFile(path.c_str());
    if (modelDataLibrary_ == nullptr) {
        return VX_ERR_MODEL_DATA;
    }
    modelData_.enumModelNames = reinterpret_cast<VXEnumCamModelNameEntry>(
        platform::FindLibrarySymbol(modelDataLibrary_, kVXEnumCamModelNameExport));
    modelData_.getDesc = reinterpret_cast<VXGetDevicePropDescEntry>(
        platform::FindLibrarySymbol(modelDataLibrary_, kVXGetDevicePropDescExport));
    modelData_.getValue = reinterpret_cast<VXGetDevicePropValueEntry>(
        platform::FindLibrarySymbol(modelDataLibrary_, kVXGetDevicePropValueExport));
    // All three entries or none: a library that lacks one is unloaded again.
    if (modelData_.enumModelNames == nullptr || modelData_.getDesc == nullptr ||
        modelData_.getValue == nullptr) {
        UnloadModelData();
        return VX_ERR_MODEL_DATA;
    }
    return VX_OK;
}

void CPTPClient::UnloadModelData() {
    if (modelDataLibrary_ != nullptr) {
        platform::UnloadLibrary(modelDataLibrary_);
    }
    modelDataLibrary_ = nullptr;
    // The entry pointers lead into the unloaded library, so they are cleared with it.
    modelData_ = ModelDataEntries{};
}

Result CPTPClient::Initialise() {
    StartSocketLibrary();

    const std::string folder = Folder();
    // Without a folder the settings are not read and the mode is local; LoadModelData then fails
    // on the same empty folder.
    networkMode_ = folder.empty() ? 0 : readSettings_(folder, settings_);

    if (networkMode_ != 0) {
        if (socketState_ != platform::kOk) {
            return VX_ERR_COMMUNICATION;
        }
    } else {
        // Local mode gives the library back, but only if it is running, so that Start and Stop
        // stay paired.
        if (socketState_ == platform::kOk) {
            socketLibrary_.Stop();
        }
        socketState_ = kSocketsNotInUse;
    }

    const auto loaded = LoadModelData();
    if (loaded != VX_OK) {
        return loaded;
    }

    // A lock from an earlier Initialise is kept, as the control channel may still be in use under
    // it.
    if (channelLock_ == nullptr) {
        channelLock_ = platform::NewOwned<platform::CriticalSection>();
    }
    if (!sessions_.CreateLock() || channelLock_ == nullptr) {
        return VX_ERR_NO_MEMORY;
    }
    return VX_OK;
}

// Can run twice, since the destructor calls it again: the handles it releases are set to null.
void CPTPClient::Terminate() {
    enumerationLock_.Reset();
    UnloadModelData();
    sources_.Clear();
    sessions_.CloseAll(
        [](const std::unique_ptr<SessionRecord>& record) { (void)RunCloseSteps(*record); });
    if (controlHandle_ != nullptr) {
        platform::CloseSharedMemory(controlHandle_);
        controlHandle_ = nullptr;
    }
}

}  // namespace zv
