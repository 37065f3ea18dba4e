// The operations of the client object, slots 3 to 99, as functions of the operation layer.
//
// The client object's methods (client/ptp_client.cpp) hand each call to the function of the same
// name here, with the context of the client: its session table and the model data library's entry
// points. Each function's behaviour, arguments and results are those of the interface slot it
// serves (zivodizu/client.h).
#pragma once

#include <cstdint>

#include "operations/model_data.h"
#include "session/session_table.h"
#include "streams/result.h"
#include "zivodizu/client.h"
#include "zivodizu/records.h"
#include "zivodizu/stream_table.h"

namespace zv {

// What every operation works with.
struct OperationContext {
    // Held by reference, so the table must outlive the context. A const context still lets an
    // operation change the table.
    SessionTable& sessions;
    // A copy of the three entry points, taken when the context is built. It does not follow later
    // loading or unloading of the library, so a context must be built from the current entries and
    // not kept across either.
    ModelDataEntries modelData;
};

namespace ops {

// Slots 3 to 23: the pass-through operation, the simple operations, device, storage and object
// information, object transfer and device properties.
[[nodiscard]] Result ExecuteOperation(const OperationContext& context, SessionHandle session,
                                      const OperationRequest* request, uint32_t requestSize,
                                      OperationResponse* response, uint32_t responseSize,
                                      uint32_t* receivedLength);
// Stands here because the declarations are grouped by interface slot, not by operation code. The
// other 0x9D operations are found from slot 83 on.
[[nodiscard]] Result VendorOp9D01(const OperationContext& context, SessionHandle session,
                                  uint32_t* value);
// Takes the value itself, where VendorOp9D01 takes a pointer to one.
[[nodiscard]] Result VendorOp9D02(const OperationContext& context, SessionHandle session,
                                  uint32_t value);
// The dataset reaches the stream in its wire form and is not turned into a record, so the caller
// has to parse it.
[[nodiscard]] Result GetDeviceInfo(const OperationContext& context, SessionHandle session,
                                   StreamTable* stream);
// The stream receives a PTP array of storage ids. Two storages, for example, make 12 bytes: a u32
// count of 2 and two ids of four bytes each.
[[nodiscard]] Result GetStorageIDs(const OperationContext& context, SessionHandle session,
                                   StreamTable* stream);
// Needs a non-null info that points to a whole StorageInfoRecord. Null is answered with
// VX_ERR_INVALID_ARGUMENT.
[[nodiscard]] Result GetStorageInfo(const OperationContext& context, SessionHandle session,
                                    uint32_t storageId, StorageInfoRecord* info);
// Takes the same three selectors as GetObjectHandles, in the same order. Objects can come and go
// between the two calls, so this count is no upper bound for a list fetched later.
[[nodiscard]] Result GetNumObjects(const OperationContext& context, SessionHandle session,
                                   uint32_t storageId, uint32_t formatCode, uint32_t parentObject,
                                   uint32_t* count);
// The selectors share one type, so the compiler does not notice when two of them are swapped. The
// stream receives a PTP array: a u32 count and then the handles.
[[nodiscard]] Result GetObjectHandles(const OperationContext& context, SessionHandle session,
                                      uint32_t storageId, uint32_t formatCode,
                                      uint32_t parentObject, StreamTable* stream);
// The caller owns the record, which must have room for a whole ObjectInfoRecord. Like
// GetStorageInfo, it refuses a null record.
[[nodiscard]] Result GetObjectInfo(const OperationContext& context, SessionHandle session,
                                   uint32_t objectHandle, ObjectInfoRecord* info);
// The parameters after the handle are those of SendObject, in the same order: size, stream, mode.
[[nodiscard]] Result GetObject(const OperationContext& context, SessionHandle session,
                               uint32_t objectHandle, uint32_t size, StreamTable* stream,
                               uint32_t mode);
// Unlike GetObject, it takes neither a size nor a mode.
[[nodiscard]] Result GetThumb(const OperationContext& context, SessionHandle session,
                              uint32_t objectHandle, StreamTable* stream);
// In PTP the handle 0xFFFFFFFF stands for all objects, with the format code narrowing the choice,
// so that value must not reach this call by accident, for instance as a "no object" marker.
[[nodiscard]] Result DeleteObject(const OperationContext& context, SessionHandle session,
                                  uint32_t objectHandle, uint32_t formatCode);
// The first half of a PTP upload: it announces the object whose bytes SendObject then delivers.
// The storage and parent passed in are a wish; the device names the ones it chose, with the new
// object's handle, in its response, hence the three outputs.
[[nodiscard]] Result SendObjectInfo(const OperationContext& context, SessionHandle session,
                                    uint32_t storageId, uint32_t parentObject,
                                    const ObjectInfoRecord* info, uint32_t* storageIdOut,
                                    uint32_t* parentObjectOut, uint32_t* objectHandleOut);
// Has no handle parameter, because PTP ties the data to the SendObjectInfo that came before it in
// the same session. Keep the two calls together and in that order.
[[nodiscard]] Result SendObject(const OperationContext& context, SessionHandle session,
                                uint32_t size, StreamTable* stream, uint32_t mode);
// In PTP this operation only starts the capture. Success does not mean that the picture exists
// yet; the device announces new objects by events.
[[nodiscard]] Result InitiateCapture(const OperationContext& context, SessionHandle session,
                                     uint32_t storageId, uint32_t formatCode);
// Formatting removes the objects of the store, so handles fetched from it earlier must not be used
// afterwards.
[[nodiscard]] Result FormatStore(const OperationContext& context, SessionHandle session,
                                 uint32_t storageId, uint32_t fileSystemFormat);
// In PTP a protection status of 0 means no protection and 1 means read-only.
[[nodiscard]] Result SetObjectProtection(const OperationContext& context, SessionHandle session,
                                         uint32_t objectHandle, uint32_t protectionStatus);
// The description goes to a stream, since its length varies with the property's type and the
// number of its enumerated values.
[[nodiscard]] Result GetDevicePropDesc(const OperationContext& context, SessionHandle session,
                                       uint32_t propertyCode, StreamTable* stream,
                                       uint32_t modelDataRequired);
// The value goes into the caller's memory, with the size passed by pointer. As in
// GetDevicePropDesc, modelDataRequired comes last.
[[nodiscard]] Result GetDevicePropValue(const OperationContext& context, SessionHandle session,
                                        uint32_t propertyCode, void* buffer, uint32_t* size,
                                        uint32_t modelDataRequired);
// The value comes without a length, so its extent has to follow from the property's data type and,
// for arrays and strings, from the value's own prefix. The caller must pass a complete value.
[[nodiscard]] Result SetDevicePropValue(const OperationContext& context, SessionHandle session,
                                        uint32_t propertyCode, const void* value);
// Shares its operation code with VendorOp901B further down, but delivers to a stream where that
// one fills a buffer.
[[nodiscard]] Result VendorOp901BChunked(const OperationContext& context, SessionHandle session,
                                         uint32_t objectHandle, uint32_t offset, uint32_t size,
                                         StreamTable* stream);

// Slots 24 to 57: vendor operations 0x9001 to 0x9027.
[[nodiscard]] Result VendorOp9001(const OperationContext& context, SessionHandle session,
                                  uint32_t a, uint32_t b, uint32_t* out1, uint32_t* out2);
// Both numbers are passed by value and there is no output, so the Result is all the caller gets
// back. The same holds for the operations that take only a session.
[[nodiscard]] Result VendorOp9002(const OperationContext& context, SessionHandle session,
                                  uint32_t a, uint32_t b);
[[nodiscard]] Result VendorOp9003(const OperationContext& context, SessionHandle session);
// The text has no length parameter, so it must end with a NUL. There are no functions for 0x9004,
// 0x9005 and 0x9007, so a slot number cannot be worked out from an operation code by adding a
// constant.
[[nodiscard]] Result VendorOp9006(const OperationContext& context, SessionHandle session,
                                  const char* text, uint32_t* out);
[[nodiscard]] Result VendorOp9008(const OperationContext& context, SessionHandle session);
[[nodiscard]] Result VendorOp9009(const OperationContext& context, SessionHandle session);
[[nodiscard]] Result VendorOp900A(const OperationContext& context, SessionHandle session);
[[nodiscard]] Result VendorOp900B(const OperationContext& context, SessionHandle session);
[[nodiscard]] Result VendorOp900C(const OperationContext& context, SessionHandle session);
[[nodiscard]] Result VendorOp900D(const OperationContext& context, SessionHandle session,
                                  uint32_t a);
// An untyped record without a size: neither the compiler nor the callee can tell whether the
// memory is large enough, so that is up to the caller.
[[nodiscard]] Result VendorOp900E(const OperationContext& context, SessionHandle session,
                                  void* record);
[[nodiscard]] Result VendorOp900F(const OperationContext& context, SessionHandle session,
                                  StreamTable* stream);
[[nodiscard]] Result VendorOp9010(const OperationContext& context, SessionHandle session,
                                  uint32_t a, StreamTable* stream);
[[nodiscard]] Result VendorOp9011(const OperationContext& context, SessionHandle session,
                                  uint32_t a, StreamTable* stream);
[[nodiscard]] Result VendorOp9012(const OperationContext& context, SessionHandle session,
                                  uint32_t* out);
[[nodiscard]] Result VendorOp9013(const OperationContext& context, SessionHandle session,
                                  StreamTable* stream);
[[nodiscard]] Result VendorOp9014(const OperationContext& context, SessionHandle session);
[[nodiscard]] Result VendorOp9015(const OperationContext& context, SessionHandle session);
[[nodiscard]] Result VendorOp9018(const OperationContext& context, SessionHandle session);
// The data length stands between two other numbers, away from the data pointer. All three are
// uint32_t, so a wrong order compiles.
[[nodiscard]] Result VendorOp9019(const OperationContext& context, SessionHandle session,
                                  uint32_t a, uint32_t dataLength, uint32_t c, const void* data);
[[nodiscard]] Result VendorOp901A(const OperationContext& context, SessionHandle session);
// The buffer's size is the third number and the buffer itself comes last, with out between the two
// groups. Check the order at each call, since the four numbers are interchangeable to the
// compiler.
[[nodiscard]] Result VendorOp901B(const OperationContext& context, SessionHandle session,
                                  uint32_t a, uint32_t b, uint32_t bufferSize, uint32_t d,
                                  uint32_t* out, void* buffer);
[[nodiscard]] Result VendorOp901C(const OperationContext& context, SessionHandle session,
                                  uint32_t a, uint32_t b, uint32_t c);
[[nodiscard]] Result VendorOp901D(const OperationContext& context, SessionHandle session,
                                  StreamTable* stream);
[[nodiscard]] Result VendorOp901E(const OperationContext& context, SessionHandle session,
                                  uint32_t a, uint32_t* out);
[[nodiscard]] Result VendorOp901F(const OperationContext& context, SessionHandle session,
                                  uint32_t a);
[[nodiscard]] Result VendorOp9020(const OperationContext& context, SessionHandle session,
                                  StreamTable* stream);
[[nodiscard]] Result VendorOp9021(const OperationContext& context, SessionHandle session,
                                  uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                                  StreamTable* stream);
[[nodiscard]] Result VendorOp9022(const OperationContext& context, SessionHandle session);
[[nodiscard]] Result VendorOp9023(const OperationContext& context, SessionHandle session);
// Has the shape of SendObjectInfo: two numbers, an ObjectInfoRecord that is only read, and three
// outputs.
[[nodiscard]] Result VendorOp9024(const OperationContext& context, SessionHandle session,
                                  uint32_t a, uint32_t b, const ObjectInfoRecord* info,
                                  uint32_t* out1, uint32_t* out2, uint32_t* out3);
// Has the shape of SendObject: size, stream, mode, and no object handle.
[[nodiscard]] Result VendorOp9025(const OperationContext& context, SessionHandle session,
                                  uint32_t size, StreamTable* stream, uint32_t mode);
[[nodiscard]] Result VendorOp9026(const OperationContext& context, SessionHandle session);
[[nodiscard]] Result VendorOp9027(const OperationContext& context, SessionHandle session,
                                  uint32_t a, uint32_t b, uint32_t c, StreamTable* stream);

// Slots 58 to 82: vendor operations 0x9A01 to 0x9A19.
[[nodiscard]] Result VendorOp9A01(const OperationContext& context, SessionHandle session);
[[nodiscard]] Result VendorOp9A02(const OperationContext& context, SessionHandle session);
[[nodiscard]] Result VendorOp9A03(const OperationContext& context, SessionHandle session,
                                  uint32_t a, uint32_t* out);
[[nodiscard]] Result VendorOp9A04(const OperationContext& context, SessionHandle session,
                                  uint32_t a, uint32_t bufferSize, void* buffer);
[[nodiscard]] Result VendorOp9A05(const OperationContext& context, SessionHandle session,
                                  uint32_t a, uint32_t b, uint32_t c);
[[nodiscard]] Result VendorOp9A06(const OperationContext& context, SessionHandle session,
                                  uint32_t a);
// Here the record is only read, while VendorOp9A08 takes a writable one. Both are untyped and come
// without a size, so the caller must know the record's length.
[[nodiscard]] Result VendorOp9A07(const OperationContext& context, SessionHandle session,
                                  const void* record);
[[nodiscard]] Result VendorOp9A08(const OperationContext& context, SessionHandle session,
                                  uint32_t a, void* record);
// In the 0x9A operations, dataLength with a const pointer describes bytes that are read from the
// caller, and bufferSize with a writable pointer describes memory to be filled. The length comes
// before the pointer in both cases.
[[nodiscard]] Result VendorOp9A09(const OperationContext& context, SessionHandle session,
                                  uint32_t dataLength, const void* data);
// No received length is handed back. The caller learns the outcome from the Result and the
// contents of the buffer alone, so a buffer cleared beforehand is easier to interpret.
[[nodiscard]] Result VendorOp9A0A(const OperationContext& context, SessionHandle session,
                                  uint32_t bufferSize, void* buffer);
[[nodiscard]] Result VendorOp9A0B(const OperationContext& context, SessionHandle session,
                                  uint32_t dataLength, const void* data);
[[nodiscard]] Result VendorOp9A0C(const OperationContext& context, SessionHandle session,
                                  uint32_t bufferSize, void* buffer);
[[nodiscard]] Result VendorOp9A0D(const OperationContext& context, SessionHandle session,
                                  uint32_t a);
[[nodiscard]] Result VendorOp9A0E(const OperationContext& context, SessionHandle session,
                                  uint32_t* out);
[[nodiscard]] Result VendorOp9A0F(const OperationContext& context, SessionHandle session,
                                  uint32_t dataLength, const void* data);
[[nodiscard]] Result VendorOp9A10(const OperationContext& context, SessionHandle session,
                                  uint32_t bufferSize, void* buffer);
[[nodiscard]] Result VendorOp9A11(const OperationContext& context, SessionHandle session,
                                  uint32_t dataLength, const void* data);
[[nodiscard]] Result VendorOp9A12(const OperationContext& context, SessionHandle session,
                                  uint32_t bufferSize, void* buffer);
[[nodiscard]] Result VendorOp9A13(const OperationContext& context, SessionHandle session,
                                  uint32_t dataLength, const void* data);
[[nodiscard]] Result VendorOp9A14(const OperationContext& context, SessionHandle session,
                                  uint32_t bufferSize, void* buffer);
[[nodiscard]] Result VendorOp9A15(const OperationContext& context, SessionHandle session,
                                  uint32_t* out);
[[nodiscard]] Result VendorOp9A16(const OperationContext& context, SessionHandle session,
                                  uint32_t bufferSize, void* buffer);
[[nodiscard]] Result VendorOp9A17(const OperationContext& context, SessionHandle session,
                                  uint32_t dataLength, const void* data);
// Three plain numbers come before the data length, so a call has four uint32_t arguments in a row
// whose order the compiler cannot check.
[[nodiscard]] Result VendorOp9A18(const OperationContext& context, SessionHandle session,
                                  uint32_t a, uint32_t b, uint32_t c, uint32_t dataLength,
                                  const void* data);
[[nodiscard]] Result VendorOp9A19(const OperationContext& context, SessionHandle session,
                                  uint32_t bufferSize, void* buffer);

// Slots 83 to 92: vendor operations 0x9D03 to 0x9D0C.
[[nodiscard]] Result VendorOp9D03(const OperationContext& context, SessionHandle session,
                                  uint32_t a, void* buffer, uint32_t bufferSize, uint32_t unused);
// The pointer comes before its length here, the reverse of the 0x9A operations. VendorOp9D03 does
// the same with its buffer.
[[nodiscard]] Result VendorOp9D04(const OperationContext& context, SessionHandle session,
                                  uint32_t a, const void* data, uint32_t dataLength);
// Takes two blocks, each with its own length in front: a const one that is read and a writable one
// that is filled. The lengths are independent of each other.
[[nodiscard]] Result VendorOp9D05(const OperationContext& context, SessionHandle session,
                                  uint32_t a, uint32_t requestLength, const void* requestData,
                                  uint32_t bufferSize, void* buffer);
[[nodiscard]] Result VendorOp9D06(const OperationContext& context, SessionHandle session,
                                  uint32_t a, uint32_t b, StreamTable* stream);
[[nodiscard]] Result VendorOp9D07(const OperationContext& context, SessionHandle session,
                                  StreamTable* stream);
// The output pointer comes first and the number passed in comes second.
[[nodiscard]] Result VendorOp9D08(const OperationContext& context, SessionHandle session,
                                  uint32_t* out, uint32_t lock);
[[nodiscard]] Result VendorOp9D09(const OperationContext& context, SessionHandle session,
                                  const char* text, StreamTable* stream);
[[nodiscard]] Result VendorOp9D0A(const OperationContext& context, SessionHandle session,
                                  const char* text, uint32_t a, uint32_t b, StreamTable* stream);
// Declared ahead of VendorOp9D0B, so this group is not strictly in the order of the operation
// codes.
[[nodiscard]] Result VendorOp9D0C(const OperationContext& context, SessionHandle session,
                                  const char* text, StreamTable* stream);
// The only one of the operations from 0x9D09 to 0x9D0C without a stream: the Result is its whole
// answer.
[[nodiscard]] Result VendorOp9D0B(const OperationContext& context, SessionHandle session,
                                  const char* text);

// Slots 93 to 97: model data, data types and tagged-record blocks, which take no session.
[[nodiscard]] Result EnumModelNames(const OperationContext& context, uintptr_t a, uintptr_t b);
// Works from a model name instead of a session, so no camera has to be connected. The stream
// receives the description.
[[nodiscard]] Result GetModelPropDescs(const OperationContext& context, const char* modelName,
                                       uint32_t propertyCode, StreamTable* stream,
                                       const uint32_t* dependentValues);
// The size is optional and is written even when the call fails. It comes last, after
// dependentValues, and not next to the buffer it belongs to.
[[nodiscard]] Result GetModelPropValue(const OperationContext& context, const char* modelName,
                                       uint32_t propertyCode, void* buffer,
                                       const uint32_t* dependentValues, uint32_t* size);
// Either output may be null when the caller needs only the other one. An unknown type code leaves
// both untouched.
[[nodiscard]] Result GetDataTypeLayout(const OperationContext& context, uint32_t typeCode,
                                       uint32_t* countPrefixSize, uint32_t* elementSize);
// Here n counts from 0 and only among the records that carry the key. On success *record points
// into the block, so the caller must not free it and must keep the block alive while using it.
[[nodiscard]] Result FindBlockRecord(const OperationContext& context, uint32_t key,
                                     const void* block, uint32_t blockLength, uint32_t n,
                                     const void** record);

// Slots 98 and 99: the session's descriptor block.
[[nodiscard]] Result ReadDescriptorBlock(const OperationContext& context, SessionHandle session,
                                         void* buffer, uint32_t* length);
// The two outputs differ in width: present is 16 bits and value is 32.
[[nodiscard]] Result GetDescriptorEntry(const OperationContext& context, SessionHandle session,
                                        uint32_t index, uint16_t* present, uint32_t* value);

}  // namespace ops
}  // namespace zv
