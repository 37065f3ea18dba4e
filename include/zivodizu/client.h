// The client object: the one interface the library hands to its caller.
//
// Every operation returns a 32-bit result code (0 for success, see codes.h) and passes its
// results through out-parameters; nothing is thrown. Operations that work on a session take its
// handle first and answer VX_ERR_INVALID_ARGUMENT (96) when the handle is null or not open.
// "Value" arguments are 32-bit; a 16-bit PTP value (format code, property code, protection
// status) is taken from a 32-bit argument with its upper half cleared. Streams are the caller's
// StreamTable records (stream_table.h).
#pragma once

#include <cstdint>

#include "zivodizu/abi.h"
#include "zivodizu/records.h"

struct StreamTable;

// A session opened by OpenSession; opaque to the caller, valid until CloseSession.
using SessionHandle = void*;

// Called on the session's listener thread for every camera event; the result goes back to the
// server in the event's acknowledgement. data points at length bytes of event data.
using EventCallback = uint32_t(ZV_CDECL*)(uint32_t eventCode, const void* data, uint32_t length,
                                          uintptr_t context);

// The 100 operations, in slot order (a caller may index the table). No data, no destructor: the
// object belongs to the library and is released with Free_vxCPTPClient.
class vxCPTPClient {
  public:
    // Sources and sessions.
    virtual uint32_t EnumSources(uint32_t* sourceCount, StreamTable* stream) = 0;
    // lineTag, when not null, must hold 12 bytes.
    virtual uint32_t OpenSession(const SourceRecord* source, EventCallback callback,
                                 uintptr_t context, SessionHandle* session, char* lineTag) = 0;
    virtual uint32_t CloseSession(SessionHandle session) = 0;
    // requestSize is 38 plus the data bytes, responseSize 30 plus the data capacity.
    virtual uint32_t ExecuteOperation(SessionHandle session, const OperationRequest* request,
                                      uint32_t requestSize, OperationResponse* response,
                                      uint32_t responseSize, uint32_t* receivedLength) = 0;
    virtual uint32_t VendorOp9D01(SessionHandle session, uint32_t* value) = 0;
    virtual uint32_t VendorOp9D02(SessionHandle session, uint32_t value) = 0;

    // Standard PTP operations.
    virtual uint32_t GetDeviceInfo(SessionHandle session, StreamTable* stream) = 0;
    virtual uint32_t GetStorageIDs(SessionHandle session, StreamTable* stream) = 0;
    virtual uint32_t GetStorageInfo(SessionHandle session, uint32_t storageId,
                                    StorageInfoRecord* info) = 0;
    virtual uint32_t GetNumObjects(SessionHandle session, uint32_t storageId, uint32_t formatCode,
                                   uint32_t parentObject, uint32_t* count) = 0;
    virtual uint32_t GetObjectHandles(SessionHandle session, uint32_t storageId,
                                      uint32_t formatCode, uint32_t parentObject,
                                      StreamTable* stream) = 0;
    virtual uint32_t GetObjectInfo(SessionHandle session, uint32_t objectHandle,
                                   ObjectInfoRecord* info) = 0;
    virtual uint32_t GetObject(SessionHandle session, uint32_t objectHandle, uint32_t size,
                               StreamTable* stream, uint32_t mode) = 0;
    virtual uint32_t GetThumb(SessionHandle session, uint32_t objectHandle,
                              StreamTable* stream) = 0;
    virtual uint32_t DeleteObject(SessionHandle session, uint32_t objectHandle,
                                  uint32_t formatCode) = 0;
    virtual uint32_t SendObjectInfo(SessionHandle session, uint32_t storageId,
                                    uint32_t parentObject, const ObjectInfoRecord* info,
                                    uint32_t* storageIdOut, uint32_t* parentObjectOut,
                                    uint32_t* objectHandleOut) = 0;
    virtual uint32_t SendObject(SessionHandle session, uint32_t size, StreamTable* stream,
                                uint32_t mode) = 0;
    virtual uint32_t InitiateCapture(SessionHandle session, uint32_t storageId,
                                     uint32_t formatCode) = 0;
    virtual uint32_t FormatStore(SessionHandle session, uint32_t storageId,
                                 uint32_t fileSystemFormat) = 0;
    virtual uint32_t SetObjectProtection(SessionHandle session, uint32_t objectHandle,
                                         uint32_t protectionStatus) = 0;
    virtual uint32_t GetDevicePropDesc(SessionHandle session, uint32_t propertyCode,
                                       StreamTable* stream, uint32_t modelDataRequired) = 0;
    // size: in, the buffer's capacity in bytes; out, the value's size.
    virtual uint32_t GetDevicePropValue(SessionHandle session, uint32_t propertyCode, void* buffer,
                                        uint32_t* size, uint32_t modelDataRequired) = 0;
    // value is in the packed value encoding.
    virtual uint32_t SetDevicePropValue(SessionHandle session, uint32_t propertyCode,
                                        const void* value) = 0;
    virtual uint32_t VendorOp901BChunked(SessionHandle session, uint32_t objectHandle,
                                         uint32_t offset, uint32_t size, StreamTable* stream) = 0;

    // Vendor operations 0x9001 to 0x9027.
    virtual uint32_t VendorOp9001(SessionHandle session, uint32_t a, uint32_t b, uint32_t* out1,
                                  uint32_t* out2) = 0;
    virtual uint32_t VendorOp9002(SessionHandle session, uint32_t a, uint32_t b) = 0;
    virtual uint32_t VendorOp9003(SessionHandle session) = 0;
    virtual uint32_t VendorOp9006(SessionHandle session, const char* text, uint32_t* out) = 0;
    virtual uint32_t VendorOp9008(SessionHandle session) = 0;
    virtual uint32_t VendorOp9009(SessionHandle session) = 0;
    virtual uint32_t VendorOp900A(SessionHandle session) = 0;
    virtual uint32_t VendorOp900B(SessionHandle session) = 0;
    virtual uint32_t VendorOp900C(SessionHandle session) = 0;
    virtual uint32_t VendorOp900D(SessionHandle session, uint32_t a) = 0;
    // record: 20 bytes.
    virtual uint32_t VendorOp900E(SessionHandle session, void* record) = 0;
    virtual uint32_t VendorOp900F(SessionHandle session, StreamTable* stream) = 0;
    virtual uint32_t VendorOp9010(SessionHandle session, uint32_t a, StreamTable* stream) = 0;
    virtual uint32_t VendorOp9011(SessionHandle session, uint32_t a, StreamTable* stream) = 0;
    virtual uint32_t VendorOp9012(SessionHandle session, uint32_t* out) = 0;
    virtual uint32_t VendorOp9013(SessionHandle session, StreamTable* stream) = 0;
    virtual uint32_t VendorOp9014(SessionHandle session) = 0;
    virtual uint32_t VendorOp9015(SessionHandle session) = 0;
    virtual uint32_t VendorOp9018(SessionHandle session) = 0;
    virtual uint32_t VendorOp9019(SessionHandle session, uint32_t a, uint32_t dataLength,
                                  uint32_t c, const void* data) = 0;
    virtual uint32_t VendorOp901A(SessionHandle session) = 0;
    virtual uint32_t VendorOp901B(SessionHandle session, uint32_t a, uint32_t b,
                                  uint32_t bufferSize, uint32_t d, uint32_t* out, void* buffer) = 0;
    virtual uint32_t VendorOp901C(SessionHandle session, uint32_t a, uint32_t b, uint32_t c) = 0;
    virtual uint32_t VendorOp901D(SessionHandle session, StreamTable* stream) = 0;
    virtual uint32_t VendorOp901E(SessionHandle session, uint32_t a, uint32_t* out) = 0;
    virtual uint32_t VendorOp901F(SessionHandle session, uint32_t a) = 0;
    virtual uint32_t VendorOp9020(SessionHandle session, StreamTable* stream) = 0;
    virtual uint32_t VendorOp9021(SessionHandle session, uint32_t a, uint32_t b, uint32_t c,
                                  uint32_t d, StreamTable* stream) = 0;
    virtual uint32_t VendorOp9022(SessionHandle session) = 0;
    virtual uint32_t VendorOp9023(SessionHandle session) = 0;
    virtual uint32_t VendorOp9024(SessionHandle session, uint32_t a, uint32_t b,
                                  const ObjectInfoRecord* info, uint32_t* out1, uint32_t* out2,
                                  uint32_t* out3) = 0;
    virtual uint32_t VendorOp9025(SessionHandle session, uint32_t size, StreamTable* stream,
                                  uint32_t mode) = 0;
    virtual uint32_t VendorOp9026(SessionHandle session) = 0;
    virtual uint32_t VendorOp9027(SessionHandle session, uint32_t a, uint32_t b, uint32_t c,
                                  StreamTable* stream) = 0;

    // Vendor operations 0x9A01 to 0x9A19.
    virtual uint32_t VendorOp9A01(SessionHandle session) = 0;
    virtual uint32_t VendorOp9A02(SessionHandle session) = 0;
    virtual uint32_t VendorOp9A03(SessionHandle session, uint32_t a, uint32_t* out) = 0;
    virtual uint32_t VendorOp9A04(SessionHandle session, uint32_t a, uint32_t bufferSize,
                                  void* buffer) = 0;
    virtual uint32_t VendorOp9A05(SessionHandle session, uint32_t a, uint32_t b, uint32_t c) = 0;
    virtual uint32_t VendorOp9A06(SessionHandle session, uint32_t a) = 0;
    // record: 40 bytes.
    virtual uint32_t VendorOp9A07(SessionHandle session, const void* record) = 0;
    virtual uint32_t VendorOp9A08(SessionHandle session, uint32_t a, void* record) = 0;
    virtual uint32_t VendorOp9A09(SessionHandle session, uint32_t dataLength, const void* data) = 0;
    virtual uint32_t VendorOp9A0A(SessionHandle session, uint32_t bufferSize, void* buffer) = 0;
    virtual uint32_t VendorOp9A0B(SessionHandle session, uint32_t dataLength, const void* data) = 0;
    virtual uint32_t VendorOp9A0C(SessionHandle session, uint32_t bufferSize, void* buffer) = 0;
    virtual uint32_t VendorOp9A0D(SessionHandle session, uint32_t a) = 0;
    virtual uint32_t VendorOp9A0E(SessionHandle session, uint32_t* out) = 0;
    virtual uint32_t VendorOp9A0F(SessionHandle session, uint32_t dataLength, const void* data) = 0;
    virtual uint32_t VendorOp9A10(SessionHandle session, uint32_t bufferSize, void* buffer) = 0;
    virtual uint32_t VendorOp9A11(SessionHandle session, uint32_t dataLength, const void* data) = 0;
    virtual uint32_t VendorOp9A12(SessionHandle session, uint32_t bufferSize, void* buffer) = 0;
    virtual uint32_t VendorOp9A13(SessionHandle session, uint32_t dataLength, const void* data) = 0;
    virtual uint32_t VendorOp9A14(SessionHandle session, uint32_t bufferSize, void* buffer) = 0;
    virtual uint32_t VendorOp9A15(SessionHandle session, uint32_t* out) = 0;
    virtual uint32_t VendorOp9A16(SessionHandle session, uint32_t bufferSize, void* buffer) = 0;
    virtual uint32_t VendorOp9A17(SessionHandle session, uint32_t dataLength, const void* data) = 0;
    virtual uint32_t VendorOp9A18(SessionHandle session, uint32_t a, uint32_t b, uint32_t c,
                                  uint32_t dataLength, const void* data) = 0;
    virtual uint32_t VendorOp9A19(SessionHandle session, uint32_t bufferSize, void* buffer) = 0;

    // Vendor operations 0x9D03 to 0x9D0C.
    virtual uint32_t VendorOp9D03(SessionHandle session, uint32_t a, void* buffer,
                                  uint32_t bufferSize, uint32_t unused) = 0;
    virtual uint32_t VendorOp9D04(SessionHandle session, uint32_t a, const void* data,
                                  uint32_t dataLength) = 0;
    virtual uint32_t VendorOp9D05(SessionHandle session, uint32_t a, uint32_t requestLength,
                                  const void* requestData, uint32_t bufferSize, void* buffer) = 0;
    virtual uint32_t VendorOp9D06(SessionHandle session, uint32_t a, uint32_t b,
                                  StreamTable* stream) = 0;
    virtual uint32_t VendorOp9D07(SessionHandle session, StreamTable* stream) = 0;
    // lock: 1 takes the session's operation lock around the exchange, 0 when the caller holds it.
    virtual uint32_t VendorOp9D08(SessionHandle session, uint32_t* out, uint32_t lock) = 0;
    virtual uint32_t VendorOp9D09(SessionHandle session, const char* text, StreamTable* stream) = 0;
    virtual uint32_t VendorOp9D0A(SessionHandle session, const char* text, uint32_t a, uint32_t b,
                                  StreamTable* stream) = 0;
    virtual uint32_t VendorOp9D0C(SessionHandle session, const char* text, StreamTable* stream) = 0;
    virtual uint32_t VendorOp9D0B(SessionHandle session, const char* text) = 0;

    // Model data, data types and tagged-record blocks; no session.
    // a and b are passed unchanged to the model-data library (a must not be null).
    virtual uint32_t EnumModelNames(uintptr_t a, uintptr_t b) = 0;
    virtual uint32_t GetModelPropDescs(const char* modelName, uint32_t propertyCode,
                                       StreamTable* stream, const uint32_t* dependentValues) = 0;
    virtual uint32_t GetModelPropValue(const char* modelName, uint32_t propertyCode, void* buffer,
                                       const uint32_t* dependentValues, uint32_t* size) = 0;
    virtual uint32_t GetDataTypeLayout(uint32_t typeCode, uint32_t* countPrefixSize,
                                       uint32_t* elementSize) = 0;
    // Finds the (n+1)-th record whose key matches and hands out its address.
    virtual uint32_t FindBlockRecord(uint32_t key, const void* block, uint32_t blockLength,
                                     uint32_t n, const void** record) = 0;

    // The session's descriptor block.
    // length: in, the buffer's size; out, the bytes delivered, or the block's size when buffer
    // is null.
    virtual uint32_t ReadDescriptorBlock(SessionHandle session, void* buffer, uint32_t* length) = 0;
    virtual uint32_t GetDescriptorEntry(SessionHandle session, uint32_t index, uint16_t* present,
                                        uint32_t* value) = 0;

  protected:
    vxCPTPClient() = default;
    vxCPTPClient(const vxCPTPClient&) = delete;
    vxCPTPClient& operator=(const vxCPTPClient&) = delete;
    ~vxCPTPClient() = default;
};
