// The client object: the one implementation of vxCPTPClient.
//
// Its methods are one line each (client/ptp_client.cpp): slots 3 to 99 hand the call to the
// operation layer (operations/operations.h), the first three to the client's enumeration and
// session open and close (client/sources_and_sessions.cpp).
//
// There is one per process, a static object of the library (module/exports.cpp). It is
// constructed when the library is loaded, initialised by every Get_vxCPTPClient, terminated by
// Free_vxCPTPClient (which may run twice) and destroyed when the library is unloaded.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "client/communication_settings.h"
#include "client/socket_library.h"
#include "client/source_list.h"
#include "operations/model_data.h"
#include "operations/operations.h"
#include "platform/dynlib.h"
#include "platform/shared_memory.h"
#include "platform/sync.h"
#include "session/session_table.h"
#include "streams/result.h"
#include "zivodizu/client.h"
#include "zivodizu/model_data.h"
#include "zivodizu/records.h"
#include "zivodizu/stream_table.h"

namespace zv {

// A forward declaration is enough for the unique_ptr below, but destroying controlChannel_ needs
// the complete type, so the constructors and the destructor have to be defined where CChannel is
// complete.
class CChannel;

// Socket library states.
inline constexpr platform::Error kSocketsNeverStarted = platform::kWsaSystemNotReady;
// Like the never-started value this is an error code other than kOk, so UsesLocalChannels treats
// both states alike.
inline constexpr platform::Error kSocketsNotInUse = platform::kWsaVersionNotSupported;

// Holds the state that enumerations, opens and operations share. Enumerations and opens take turns
// on one control channel under channelLock_, while each session has a channel of its own in its
// record. An open moves that record into sessions_, operations get at it through Context(), and a
// close takes it out again. Until channelLock_ exists, enumeration and open answer 2, so
// initialisation has to come first. Where an enumeration holds both locks, it takes
// enumerationLock_ before channelLock_.
class CPTPClient final : public vxCPTPClient {
  public:
    // The library's own client: its files lie in the folder of the library's own file, and
    // readSettings reads its settings file there.
    explicit CPTPClient(SettingsReader readSettings);
    // A client whose settings file and model-data library lie in folder (ending in a separator),
    // using the given socket library; for tests.
    CPTPClient(SettingsReader readSettings, std::string folder, const SocketLibrary& sockets);
    ~CPTPClient();
    // The client owns handles and channels, and session records keep the plain address of its
    // control channel, so two copies could not share them.
    CPTPClient(const CPTPClient&) = delete;
    CPTPClient& operator=(const CPTPClient&) = delete;

    // Get_vxCPTPClient's initialisation: 0, 2 (network mode without a usable socket library),
    // 3 (no memory for a lock) or 10 (model-data library or one of its exports missing).
    [[nodiscard]] Result Initialise();
    // Free_vxCPTPClient's termination; every step leaves its field cleared.
    void Terminate();

    // True when channels are to be the local (mailslot) kind, false for the socket kind.
    [[nodiscard]] bool UsesLocalChannels() const {
        // With networkMode_ 0 and sockets never started this is true; with networkMode_ 1 it is
        // false whatever the socket state. Enumeration and open evaluate it on each call but keep
        // an existing control channel, so a later change of either field alters the kind of new
        // session channels, not that of the control channel.
        return networkMode_ == 0 && socketState_ != platform::kOk;
    }
    [[nodiscard]] platform::Error socketState() const { return socketState_; }
    [[nodiscard]] const CommunicationSettings& settings() const { return settings_; }
    [[nodiscard]] SessionTable& sessions() { return sessions_; }

    // The interface's operations, in slot order.
    uint32_t EnumSources(uint32_t* sourceCount, StreamTable* stream) override;
    uint32_t OpenSession(const SourceRecord* source, EventCallback callback, uintptr_t context,
                         SessionHandle* session, char* lineTag) override;
    // The handle is the record's address and is dead once the record is removed, even when the
    // result reports a failure. A null handle, or one that is not in the table, gives
    // VX_ERR_INVALID_ARGUMENT; without a table lock a nonnull handle gives 0 and nothing is done.
    uint32_t CloseSession(SessionHandle session) override;
    uint32_t ExecuteOperation(SessionHandle session, const OperationRequest* request,
                              uint32_t requestSize, OperationResponse* response,
                              uint32_t responseSize, uint32_t* receivedLength) override;
    uint32_t VendorOp9D01(SessionHandle session, uint32_t* value) override;
    uint32_t VendorOp9D02(SessionHandle session, uint32_t value) override;
    uint32_t GetDeviceInfo(SessionHandle session, StreamTable* stream) override;
    uint32_t GetStorageIDs(SessionHandle session, StreamTable* stream) override;
    uint32_t GetStorageInfo(SessionHandle session, uint32_t storageId,
                            StorageInfoRecord* info) override;
    uint32_t GetNumObjects(SessionHandle session, uint32_t storageId, uint32_t formatCode,
                           uint32_t parentObject, uint32_t* count) override;
    uint32_t GetObjectHandles(SessionHandle session, uint32_t storageId, uint32_t formatCode,
                              uint32_t parentObject, StreamTable* stream) override;
    uint32_t GetObjectInfo(SessionHandle session, uint32_t objectHandle,
                           ObjectInfoRecord* info) override;
    uint32_t GetObject(SessionHandle session, uint32_t objectHandle, uint32_t size,
                       StreamTable* stream, uint32_t mode) override;
    uint32_t GetThumb(SessionHandle session, uint32_t objectHandle, StreamTable* stream) override;
    uint32_t DeleteObject(SessionHandle session, uint32_t objectHandle,
                          uint32_t formatCode) override;
    uint32_t SendObjectInfo(SessionHandle session, uint32_t storageId, uint32_t parentObject,
                            const ObjectInfoRecord* info, uint32_t* storageIdOut,
                            uint32_t* parentObjectOut, uint32_t* objectHandleOut) override;
    uint32_t SendObject(SessionHandle session, uint32_t size, StreamTable* stream,
                        uint32_t mode) override;
    uint32_t InitiateCapture(SessionHandle session, uint32_t storageId,
                             uint32_t formatCode) override;
    uint32_t FormatStore(SessionHandle session, uint32_t storageId,
                         uint32_t fileSystemFormat) override;
    uint32_t SetObjectProtection(SessionHandle session, uint32_t objectHandle,
                                 uint32_t protectionStatus) override;
    uint32_t GetDevicePropDesc(SessionHandle session, uint32_t propertyCode, StreamTable* stream,
                               uint32_t modelDataRequired) override;
    uint32_t GetDevicePropValue(SessionHandle session, uint32_t propertyCode, void* buffer,
                                uint32_t* size, uint32_t modelDataRequired) override;
    uint32_t SetDevicePropValue(SessionHandle session, uint32_t propertyCode,
                                const void* value) override;
    uint32_t VendorOp901BChunked(SessionHandle session, uint32_t objectHandle, uint32_t offset,
                                 uint32_t size, StreamTable* stream) override;
    uint32_t VendorOp9001(SessionHandle session, uint32_t a, uint32_t b, uint32_t* out1,
                          uint32_t* out2) override;
    uint32_t VendorOp9002(SessionHandle session, uint32_t a, uint32_t b) override;
    uint32_t VendorOp9003(SessionHandle session) override;
    uint32_t VendorOp9006(SessionHandle session, const char* text, uint32_t* out) override;
    uint32_t VendorOp9008(SessionHandle session) override;
    uint32_t VendorOp9009(SessionHandle session) override;
    uint32_t VendorOp900A(SessionHandle session) override;
    uint32_t VendorOp900B(SessionHandle session) override;
    uint32_t VendorOp900C(SessionHandle session) override;
    uint32_t VendorOp900D(SessionHandle session, uint32_t a) override;
    uint32_t VendorOp900E(SessionHandle session, void* record) override;
    uint32_t VendorOp900F(SessionHandle session, StreamTable* stream) override;
    uint32_t VendorOp9010(SessionHandle session, uint32_t a, StreamTable* stream) override;
    uint32_t VendorOp9011(SessionHandle session, uint32_t a, StreamTable* stream) override;
    uint32_t VendorOp9012(SessionHandle session, uint32_t* out) override;
    uint32_t VendorOp9013(SessionHandle session, StreamTable* stream) override;
    uint32_t VendorOp9014(SessionHandle session) override;
    uint32_t VendorOp9015(SessionHandle session) override;
    uint32_t VendorOp9018(SessionHandle session) override;
    uint32_t VendorOp9019(SessionHandle session, uint32_t a, uint32_t dataLength, uint32_t c,
                          const void* data) override;
    uint32_t VendorOp901A(SessionHandle session) override;
    uint32_t VendorOp901B(SessionHandle session, uint32_t a, uint32_t b, uint32_t bufferSize,
                          uint32_t d, uint32_t* out, void* buffer) override;
    uint32_t VendorOp901C(SessionHandle session, uint32_t a, uint32_t b, uint32_t c) override;
    uint32_t VendorOp901D(SessionHandle session, StreamTable* stream) override;
    uint32_t VendorOp901E(SessionHandle session, uint32_t a, uint32_t* out) override;
    uint32_t VendorOp901F(SessionHandle session, uint32_t a) override;
    uint32_t VendorOp9020(SessionHandle session, StreamTable* stream) override;
    uint32_t VendorOp9021(SessionHandle session, uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                          StreamTable* stream) override;
    uint32_t VendorOp9022(SessionHandle session) override;
    uint32_t VendorOp9023(SessionHandle session) override;
    uint32_t VendorOp9024(SessionHandle session, uint32_t a, uint32_t b,
                          const ObjectInfoRecord* info, uint32_t* out1, uint32_t* out2,
                          uint32_t* out3) override;
    uint32_t VendorOp9025(SessionHandle session, uint32_t size, StreamTable* stream,
                          uint32_t mode) override;
    uint32_t VendorOp9026(SessionHandle session) override;
    uint32_t VendorOp9027(SessionHandle session, uint32_t a, uint32_t b, uint32_t c,
                          StreamTable* stream) override;
    uint32_t VendorOp9A01(SessionHandle session) override;
    uint32_t VendorOp9A02(SessionHandle session) override;
    uint32_t VendorOp9A03(SessionHandle session, uint32_t a, uint32_t* out) override;
    uint32_t VendorOp9A04(SessionHandle session, uint32_t a, uint32_t bufferSize,
                          void* buffer) override;
    uint32_t VendorOp9A05(SessionHandle session, uint32_t a, uint32_t b, uint32_t c) override;
    uint32_t VendorOp9A06(SessionHandle session, uint32_t a) override;
    uint32_t VendorOp9A07(SessionHandle session, const void* record) override;
    uint32_t VendorOp9A08(SessionHandle session, uint32_t a, void* record) override;
    uint32_t VendorOp9A09(SessionHandle session, uint32_t dataLength, const void* data) override;
    uint32_t VendorOp9A0A(SessionHandle session, uint32_t bufferSize, void* buffer) override;
    uint32_t VendorOp9A0B(SessionHandle session, uint32_t dataLength, const void* data) override;
    uint32_t VendorOp9A0C(SessionHandle session, uint32_t bufferSize, void* buffer) override;
    uint32_t VendorOp9A0D(SessionHandle session, uint32_t a) override;
    uint32_t VendorOp9A0E(SessionHandle session, uint32_t* out) override;
    uint32_t VendorOp9A0F(SessionHandle session, uint32_t dataLength, const void* data) override;
    uint32_t VendorOp9A10(SessionHandle session, uint32_t bufferSize, void* buffer) override;
    uint32_t VendorOp9A11(SessionHandle session, uint32_t dataLength, const void* data) override;
    uint32_t VendorOp9A12(SessionHandle session, uint32_t bufferSize, void* buffer) override;
    uint32_t VendorOp9A13(SessionHandle session, uint32_t dataLength, const void* data) override;
    uint32_t VendorOp9A14(SessionHandle session, uint32_t bufferSize, void* buffer) override;
    uint32_t VendorOp9A15(SessionHandle session, uint32_t* out) override;
    uint32_t VendorOp9A16(SessionHandle session, uint32_t bufferSize, void* buffer) override;
    uint32_t VendorOp9A17(SessionHandle session, uint32_t dataLength, const void* data) override;
    uint32_t VendorOp9A18(SessionHandle session, uint32_t a, uint32_t b, uint32_t c,
                          uint32_t dataLength, const void* data) override;
    uint32_t VendorOp9A19(SessionHandle session, uint32_t bufferSize, void* buffer) override;
    uint32_t VendorOp9D03(SessionHandle session, uint32_t a, void* buffer, uint32_t bufferSize,
                          uint32_t unused) override;
    uint32_t VendorOp9D04(SessionHandle session, uint32_t a, const void* data,
                          uint32_t dataLength) override;
    uint32_t VendorOp9D05(SessionHandle session, uint32_t a, uint32_t requestLength,
                          const void* requestData, uint32_t bufferSize, void* buffer) override;
    uint32_t VendorOp9D06(SessionHandle session, uint32_t a, uint32_t b,
                          StreamTable* stream) override;
    uint32_t VendorOp9D07(SessionHandle session, StreamTable* stream) override;
    uint32_t VendorOp9D08(SessionHandle session, uint32_t* out, uint32_t lock) override;
    uint32_t VendorOp9D09(SessionHandle session, const char* text, StreamTable* stream) override;
    uint32_t VendorOp9D0A(SessionHandle session, const char* text, uint32_t a, uint32_t b,
                          StreamTable* stream) override;
    uint32_t VendorOp9D0C(SessionHandle session, const char* text, StreamTable* stream) override;
    uint32_t VendorOp9D0B(SessionHandle session, const char* text) override;
    uint32_t EnumModelNames(uintptr_t a, uintptr_t b) override;
    uint32_t GetModelPropDescs(const char* modelName, uint32_t propertyCode, StreamTable* stream,
                               const uint32_t* dependentValues) override;
    uint32_t GetModelPropValue(const char* modelName, uint32_t propertyCode, void* buffer,
                               const uint32_t* dependentValues, uint32_t* size) override;
    uint32_t GetDataTypeLayout(uint32_t typeCode, uint32_t* countPrefixSize,
                               uint32_t* elementSize) override;
    uint32_t FindBlockRecord(uint32_t key, const void* block, uint32_t blockLength, uint32_t n,
                             const void** record) override;
    // The open calls this twice: with a null buffer to learn the block's length, then with a
    // buffer that holds at least that many bytes.
    uint32_t ReadDescriptorBlock(SessionHandle session, void* buffer, uint32_t* length) override;
    // After reading the block, the open asks for entry 0 and lets transfers be aborted when the
    // call succeeds, *present is 1 and bit 0x40000000 of *value is set. A failure of this call
    // leaves the flag at 0 and does not fail the open.
    uint32_t GetDescriptorEntry(SessionHandle session, uint32_t index, uint16_t* present,
                                uint32_t* value) override;

  private:
    // What the operations work with.
    [[nodiscard]] OperationContext Context() { return {sessions_, modelData_}; }

    // The first three slots.
    [[nodiscard]] Result RunEnumSources(uint32_t* sourceCount, StreamTable* stream);
    // Runs under channelLock_ up to the control channel's Close. The server's answer on the
    // control channel names a pair of lines, the session channel attaches to them, and the rest of
    // the open runs there. If that attach fails, the control channel is closed and the request
    // made once more. If a step after the attach fails, the record is taken back from its local
    // owner or from sessions_, and the close steps run on it before it is freed.
    [[nodiscard]] Result RunOpenSession(const SourceRecord* source, EventCallback callback,
                                        uintptr_t context, SessionHandle* session, char* lineTag);
    // Does not take channelLock_ itself, so a close need not wait for another thread's open to
    // finish. The record leaves sessions_ first and is freed on return, after the close steps.
    [[nodiscard]] Result RunCloseSession(SessionHandle session);

    void StartSocketLibrary();
    [[nodiscard]] Result LoadModelData();
    void UnloadModelData();
    [[nodiscard]] std::string Folder() const;

    SettingsReader readSettings_;
    // Not owned: a SocketLibrary given to the test constructor has to outlive the client.
    const SocketLibrary& socketLibrary_;
    std::string folderOverride_;

    platform::Error socketState_ = kSocketsNeverStarted;
    // The machine-wide semaphore, obtained under channelLock_ by the first enumeration that gets
    // that far. It is held from before the attach until the items are written and counted. Waiting
    // for it while holding channelLock_ could deadlock, because its holder needs channelLock_ to
    // use the control channel.
    platform::Semaphore enumerationLock_;
    platform::LibraryHandle modelDataLibrary_ = nullptr;
    ModelDataEntries modelData_;
    SessionTable sessions_;  // with the session table lock
    // Made by the first enumeration or open and then reused: Close detaches it, but the object
    // stays. Session records store its plain address, so replacing the object while sessions exist
    // would leave them with a dangling pointer.
    std::unique_ptr<CChannel> controlChannel_;
    // An enumeration replaces it with both enumerationLock_ and channelLock_ held, so either one
    // is enough for reading: the item writer relies on the first, an open on the second. The old
    // list is cleared only after the server's answer has parsed, so a failed exchange leaves it as
    // it was.
    SourceList sources_;
    // The control block from the latest attach that handed one back. The previous handle is closed
    // at that moment; an attach that hands back null leaves this one in place.
    platform::SharedMemoryHandle controlHandle_ = nullptr;
    // These reach the channels only when networkMode_ is nonzero; otherwise the control channel
    // opens with an empty server name and port 0.
    CommunicationSettings settings_;  // server address and port
    uint32_t networkMode_ = 0;
    // While this is null, enumeration and open answer 2. An open holds it through up to two
    // OpenSession requests that may each wait 420000 ms, so another thread can be held up for 14
    // minutes or more.
    std::unique_ptr<platform::CriticalSection> channelLock_;
};

}  // namespace zv
