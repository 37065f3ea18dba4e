// The client object's 100 methods, in slot order: each hands its call on.
#include "client/ptp_client.h"

namespace zv {

// EnumSources, OpenSession and CloseSession go to the class's own Run methods instead of ops, so
// they pass no Context(). As in the rest of these methods, value() turns the typed Result into the
// plain number the caller gets.
uint32_t CPTPClient::EnumSources(uint32_t* sourceCount, StreamTable* stream) {
    return RunEnumSources(sourceCount, stream).value();
}

// The callback and its context are handed on together; neither is called or looked at here. The
// source is const, while session and lineTag are pointers through which the call can give
// something back.
uint32_t CPTPClient::OpenSession(const SourceRecord* source, EventCallback callback,
                                 uintptr_t context, SessionHandle* session, char* lineTag) {
    return RunOpenSession(source, callback, context, session, lineTag).value();
}

// The handle comes by value, so the caller's own copy keeps its old value after the close.
uint32_t CPTPClient::CloseSession(SessionHandle session) {
    return RunCloseSession(session).value();
}

// The pattern of the ops calls: Context() is called anew for each operation, the arguments follow
// in the caller's order, and the Result is unwrapped. Each size here belongs to the pointer before
// it; receivedLength is a pointer, so it is separate from the capacity in responseSize.
uint32_t CPTPClient::ExecuteOperation(SessionHandle session, const OperationRequest* request,
                                      uint32_t requestSize, OperationResponse* response,
                                      uint32_t responseSize, uint32_t* receivedLength) {
    return ops::ExecuteOperation(Context(), session, request, requestSize, response, responseSize,
                                 receivedLength)
        .value();
}

// Takes a pointer for its value, where VendorOp9D02 takes the value itself.
uint32_t CPTPClient::VendorOp9D01(SessionHandle session, uint32_t* value) {
    return ops::VendorOp9D01(Context(), session, value).value();
}

uint32_t CPTPClient::VendorOp9D02(SessionHandle session, uint32_t value) {
    return ops::VendorOp9D02(Context(), session, value).value();
}

// Takes a stream instead of a buffer with a size; the return value is the result code, not a byte
// count.
uint32_t CPTPClient::GetDeviceInfo(SessionHandle session, StreamTable* stream) {
    return ops::GetDeviceInfo(Context(), session, stream).value();
}

uint32_t CPTPClient::GetStorageIDs(SessionHandle session, StreamTable* stream) {
    return ops::GetStorageIDs(Context(), session, stream).value();
}

uint32_t CPTPClient::GetStorageInfo(SessionHandle session, uint32_t storageId,
                                    StorageInfoRecord* info) {
    return ops::GetStorageInfo(Context(), session, storageId, info).value();
}

// Three arguments of one type stand side by side: storage, format, parent. The compiler accepts
// them in any order, so a mix-up shows only in the answer.
uint32_t CPTPClient::GetNumObjects(SessionHandle session, uint32_t storageId, uint32_t formatCode,
                                   uint32_t parentObject, uint32_t* count) {
    return ops::GetNumObjects(Context(), session, storageId, formatCode, parentObject, count)
        .value();
}

// The same three selectors in the same order as GetNumObjects, with a stream in place of the
// count.
uint32_t CPTPClient::GetObjectHandles(SessionHandle session, uint32_t storageId,
                                      uint32_t formatCode, uint32_t parentObject,
                                      StreamTable* stream) {
    return ops::GetObjectHandles(Context(), session, storageId, formatCode, parentObject, stream)
        .value();
}

uint32_t CPTPClient::GetObjectInfo(SessionHandle session, uint32_t objectHandle,
                                   ObjectInfoRecord* info) {
    return ops::GetObjectInfo(Context(), session, objectHandle, info).value();
}

// The size comes before the stream and the mode after it; SendObject keeps the same order.
uint32_t CPTPClient::GetObject(SessionHandle session, uint32_t objectHandle, uint32_t size,
                               StreamTable* stream, uint32_t mode) {
    return ops::GetObject(Context(), session, objectHandle, size, stream, mode).value();
}

uint32_t CPTPClient::GetThumb(SessionHandle session, uint32_t objectHandle, StreamTable* stream) {
    return ops::GetThumb(Context(), session, objectHandle, stream).value();
}

// The object handle comes before the format code, both of the same type.
uint32_t CPTPClient::DeleteObject(SessionHandle session, uint32_t objectHandle,
                                  uint32_t formatCode) {
    return ops::DeleteObject(Context(), session, objectHandle, formatCode).value();
}

// Storage and parent appear twice: by value for the request, and as pointers for what comes back.
// The three output pointers share a type and must stay in the order storage, parent, object
// handle.
uint32_t CPTPClient::SendObjectInfo(SessionHandle session, uint32_t storageId,
                                    uint32_t parentObject, const ObjectInfoRecord* info,
                                    uint32_t* storageIdOut, uint32_t* parentObjectOut,
                                    uint32_t* objectHandleOut) {
    return ops::SendObjectInfo(Context(), session, storageId, parentObject, info, storageIdOut,
                               parentObjectOut, objectHandleOut)
        .value();
}

// Takes no object handle: in PTP the object sent is the one that the preceding SendObjectInfo of
// the same session announced, so the two calls belong together in that order.
uint32_t CPTPClient::SendObject(SessionHandle session, uint32_t size, StreamTable* stream,
                                uint32_t mode) {
    return ops::SendObject(Context(), session, size, stream, mode).value();
}

// In PTP the reply to this operation says that the capture has started; the objects it makes are
// announced later by events.
uint32_t CPTPClient::InitiateCapture(SessionHandle session, uint32_t storageId,
                                     uint32_t formatCode) {
    return ops::InitiateCapture(Context(), session, storageId, formatCode).value();
}

uint32_t CPTPClient::FormatStore(SessionHandle session, uint32_t storageId,
                                 uint32_t fileSystemFormat) {
    return ops::FormatStore(Context(), session, storageId, fileSystemFormat).value();
}

uint32_t CPTPClient::SetObjectProtection(SessionHandle session, uint32_t objectHandle,
                                         uint32_t protectionStatus) {
    return ops::SetObjectProtection(Context(), session, objectHandle, protectionStatus).value();
}

// modelDataRequired comes last, here after the stream and in GetDevicePropValue after the size.
uint32_t CPTPClient::GetDevicePropDesc(SessionHandle session, uint32_t propertyCode,
                                       StreamTable* stream, uint32_t modelDataRequired) {
    return ops::GetDevicePropDesc(Context(), session, propertyCode, stream, modelDataRequired)
        .value();
}

// size is a pointer, unlike the bufferSize of the vendor calls, so the operation can write to the
// caller's variable.
uint32_t CPTPClient::GetDevicePropValue(SessionHandle session, uint32_t propertyCode, void* buffer,
                                        uint32_t* size, uint32_t modelDataRequired) {
    return ops::GetDevicePropValue(Context(), session, propertyCode, buffer, size,
                                   modelDataRequired)
        .value();
}

// No length comes with value, so the caller must supply as many bytes as the property's data type
// takes.
uint32_t CPTPClient::SetDevicePropValue(SessionHandle session, uint32_t propertyCode,
                                        const void* value) {
    return ops::SetDevicePropValue(Context(), session, propertyCode, value).value();
}

// A separate path from VendorOp901B, with its own function in ops: this one fills a stream and
// takes an offset and a size, the other takes a plain buffer. A change to one does not reach the
// other.
uint32_t CPTPClient::VendorOp901BChunked(SessionHandle session, uint32_t objectHandle,
                                         uint32_t offset, uint32_t size, StreamTable* stream) {
    return ops::VendorOp901BChunked(Context(), session, objectHandle, offset, size, stream).value();
}

// Two values go in and two pointers of the same type follow; out1 and out2 must keep their order.
uint32_t CPTPClient::VendorOp9001(SessionHandle session, uint32_t a, uint32_t b, uint32_t* out1,
                                  uint32_t* out2) {
    return ops::VendorOp9001(Context(), session, a, b, out1, out2).value();
}

uint32_t CPTPClient::VendorOp9002(SessionHandle session, uint32_t a, uint32_t b) {
    return ops::VendorOp9002(Context(), session, a, b).value();
}

uint32_t CPTPClient::VendorOp9003(SessionHandle session) {
    return ops::VendorOp9003(Context(), session).value();
}

// The text comes without a length, so it has to end in a NUL.
uint32_t CPTPClient::VendorOp9006(SessionHandle session, const char* text, uint32_t* out) {
    return ops::VendorOp9006(Context(), session, text, out).value();
}

uint32_t CPTPClient::VendorOp9008(SessionHandle session) {
    return ops::VendorOp9008(Context(), session).value();
}

uint32_t CPTPClient::VendorOp9009(SessionHandle session) {
    return ops::VendorOp9009(Context(), session).value();
}

uint32_t CPTPClient::VendorOp900A(SessionHandle session) {
    return ops::VendorOp900A(Context(), session).value();
}

uint32_t CPTPClient::VendorOp900B(SessionHandle session) {
    return ops::VendorOp900B(Context(), session).value();
}

uint32_t CPTPClient::VendorOp900C(SessionHandle session) {
    return ops::VendorOp900C(Context(), session).value();
}

uint32_t CPTPClient::VendorOp900D(SessionHandle session, uint32_t a) {
    return ops::VendorOp900D(Context(), session, a).value();
}

// The record is untyped and has no size argument, so the caller must provide storage of the size
// this operation uses.
uint32_t CPTPClient::VendorOp900E(SessionHandle session, void* record) {
    return ops::VendorOp900E(Context(), session, record).value();
}

uint32_t CPTPClient::VendorOp900F(SessionHandle session, StreamTable* stream) {
    return ops::VendorOp900F(Context(), session, stream).value();
}

// Has the same signature as VendorOp9011, so calling the wrong one of the two compiles; the name
// in ops must match the name here.
uint32_t CPTPClient::VendorOp9010(SessionHandle session, uint32_t a, StreamTable* stream) {
    return ops::VendorOp9010(Context(), session, a, stream).value();
}

uint32_t CPTPClient::VendorOp9011(SessionHandle session, uint32_t a, StreamTable* stream) {
    return ops::VendorOp9011(Context(), session, a, stream).value();
}

uint32_t CPTPClient::VendorOp9012(SessionHandle session, uint32_t* out) {
    return ops::VendorOp9012(Context(), session, out).value();
}

uint32_t CPTPClient::VendorOp9013(SessionHandle session, StreamTable* stream) {
    return ops::VendorOp9013(Context(), session, stream).value();
}

uint32_t CPTPClient::VendorOp9014(SessionHandle session) {
    return ops::VendorOp9014(Context(), session).value();
}

uint32_t CPTPClient::VendorOp9015(SessionHandle session) {
    return ops::VendorOp9015(Context(), session).value();
}

uint32_t CPTPClient::VendorOp9018(SessionHandle session) {
    return ops::VendorOp9018(Context(), session).value();
}

// dataLength stands between a and c, not beside the data it measures; all three are uint32_t, so a
// swap compiles.
uint32_t CPTPClient::VendorOp9019(SessionHandle session, uint32_t a, uint32_t dataLength,
                                  uint32_t c, const void* data) {
    return ops::VendorOp9019(Context(), session, a, dataLength, c, data).value();
}

uint32_t CPTPClient::VendorOp901A(SessionHandle session) {
    return ops::VendorOp901A(Context(), session).value();
}

// bufferSize is the third value and its buffer the last argument, with d and out between them.
uint32_t CPTPClient::VendorOp901B(SessionHandle session, uint32_t a, uint32_t b,
                                  uint32_t bufferSize, uint32_t d, uint32_t* out, void* buffer) {
    return ops::VendorOp901B(Context(), session, a, b, bufferSize, d, out, buffer).value();
}

// Three plain values in and no output pointer, so the result code is the whole answer;
// VendorOp9A05 has the same shape.
uint32_t CPTPClient::VendorOp901C(SessionHandle session, uint32_t a, uint32_t b, uint32_t c) {
    return ops::VendorOp901C(Context(), session, a, b, c).value();
}

uint32_t CPTPClient::VendorOp901D(SessionHandle session, StreamTable* stream) {
    return ops::VendorOp901D(Context(), session, stream).value();
}

// Differs from VendorOp901F by its output pointer.
uint32_t CPTPClient::VendorOp901E(SessionHandle session, uint32_t a, uint32_t* out) {
    return ops::VendorOp901E(Context(), session, a, out).value();
}

uint32_t CPTPClient::VendorOp901F(SessionHandle session, uint32_t a) {
    return ops::VendorOp901F(Context(), session, a).value();
}

uint32_t CPTPClient::VendorOp9020(SessionHandle session, StreamTable* stream) {
    return ops::VendorOp9020(Context(), session, stream).value();
}

// Four values of one type come before the stream; they are passed in the order a, b, c, d.
uint32_t CPTPClient::VendorOp9021(SessionHandle session, uint32_t a, uint32_t b, uint32_t c,
                                  uint32_t d, StreamTable* stream) {
    return ops::VendorOp9021(Context(), session, a, b, c, d, stream).value();
}

uint32_t CPTPClient::VendorOp9022(SessionHandle session) {
    return ops::VendorOp9022(Context(), session).value();
}

uint32_t CPTPClient::VendorOp9023(SessionHandle session) {
    return ops::VendorOp9023(Context(), session).value();
}

// Shaped like SendObjectInfo: two values, the const info record, then three output pointers. It
// still runs its own function in ops.
uint32_t CPTPClient::VendorOp9024(SessionHandle session, uint32_t a, uint32_t b,
                                  const ObjectInfoRecord* info, uint32_t* out1, uint32_t* out2,
                                  uint32_t* out3) {
    return ops::VendorOp9024(Context(), session, a, b, info, out1, out2, out3).value();
}

// Shaped like SendObject, with size, stream and mode in that order, but a separate operation.
uint32_t CPTPClient::VendorOp9025(SessionHandle session, uint32_t size, StreamTable* stream,
                                  uint32_t mode) {
    return ops::VendorOp9025(Context(), session, size, stream, mode).value();
}

uint32_t CPTPClient::VendorOp9026(SessionHandle session) {
    return ops::VendorOp9026(Context(), session).value();
}

// One value fewer than VendorOp9021, with the stream again last.
uint32_t CPTPClient::VendorOp9027(SessionHandle session, uint32_t a, uint32_t b, uint32_t c,
                                  StreamTable* stream) {
    return ops::VendorOp9027(Context(), session, a, b, c, stream).value();
}

uint32_t CPTPClient::VendorOp9A01(SessionHandle session) {
    return ops::VendorOp9A01(Context(), session).value();
}

uint32_t CPTPClient::VendorOp9A02(SessionHandle session) {
    return ops::VendorOp9A02(Context(), session).value();
}

uint32_t CPTPClient::VendorOp9A03(SessionHandle session, uint32_t a, uint32_t* out) {
    return ops::VendorOp9A03(Context(), session, a, out).value();
}

// The size comes before the buffer here, the reverse of VendorOp9D03.
uint32_t CPTPClient::VendorOp9A04(SessionHandle session, uint32_t a, uint32_t bufferSize,
                                  void* buffer) {
    return ops::VendorOp9A04(Context(), session, a, bufferSize, buffer).value();
}

uint32_t CPTPClient::VendorOp9A05(SessionHandle session, uint32_t a, uint32_t b, uint32_t c) {
    return ops::VendorOp9A05(Context(), session, a, b, c).value();
}

uint32_t CPTPClient::VendorOp9A06(SessionHandle session, uint32_t a) {
    return ops::VendorOp9A06(Context(), session, a).value();
}

// The record is const here and only read through this pointer, while VendorOp9A08 takes a writable
// one after its value a.
uint32_t CPTPClient::VendorOp9A07(SessionHandle session, const void* record) {
    return ops::VendorOp9A07(Context(), session, record).value();
}

uint32_t CPTPClient::VendorOp9A08(SessionHandle session, uint32_t a, void* record) {
    return ops::VendorOp9A08(Context(), session, a, record).value();
}

// From here to VendorOp9A19, calls that take dataLength with const data alternate with calls that
// take bufferSize with a writable buffer. A writable buffer converts silently to const void*, so
// calling the data form by mistake compiles; the opposite mix-up with const data does not.
uint32_t CPTPClient::VendorOp9A09(SessionHandle session, uint32_t dataLength, const void* data) {
    return ops::VendorOp9A09(Context(), session, dataLength, data).value();
}

uint32_t CPTPClient::VendorOp9A0A(SessionHandle session, uint32_t bufferSize, void* buffer) {
    return ops::VendorOp9A0A(Context(), session, bufferSize, buffer).value();
}

uint32_t CPTPClient::VendorOp9A0B(SessionHandle session, uint32_t dataLength, const void* data) {
    return ops::VendorOp9A0B(Context(), session, dataLength, data).value();
}

uint32_t CPTPClient::VendorOp9A0C(SessionHandle session, uint32_t bufferSize, void* buffer) {
    return ops::VendorOp9A0C(Context(), session, bufferSize, buffer).value();
}

// Breaks the run of length and pointer pairs: a single value goes in.
uint32_t CPTPClient::VendorOp9A0D(SessionHandle session, uint32_t a) {
    return ops::VendorOp9A0D(Context(), session, a).value();
}

// A single number comes back through out, so no buffer size is needed.
uint32_t CPTPClient::VendorOp9A0E(SessionHandle session, uint32_t* out) {
    return ops::VendorOp9A0E(Context(), session, out).value();
}

uint32_t CPTPClient::VendorOp9A0F(SessionHandle session, uint32_t dataLength, const void* data) {
    return ops::VendorOp9A0F(Context(), session, dataLength, data).value();
}

uint32_t CPTPClient::VendorOp9A10(SessionHandle session, uint32_t bufferSize, void* buffer) {
    return ops::VendorOp9A10(Context(), session, bufferSize, buffer).value();
}

uint32_t CPTPClient::VendorOp9A11(SessionHandle session, uint32_t dataLength, const void* data) {
    return ops::VendorOp9A11(Context(), session, dataLength, data).value();
}

uint32_t CPTPClient::VendorOp9A12(SessionHandle session, uint32_t bufferSize, void* buffer) {
    return ops::VendorOp9A12(Context(), session, bufferSize, buffer).value();
}

uint32_t CPTPClient::VendorOp9A13(SessionHandle session, uint32_t dataLength, const void* data) {
    return ops::VendorOp9A13(Context(), session, dataLength, data).value();
}

uint32_t CPTPClient::VendorOp9A14(SessionHandle session, uint32_t bufferSize, void* buffer) {
    return ops::VendorOp9A14(Context(), session, bufferSize, buffer).value();
}

// Like VendorOp9A0E, returns through a single uint32_t pointer. After it the order of the pairs
// turns round: VendorOp9A16 takes a buffer and VendorOp9A17 takes data.
uint32_t CPTPClient::VendorOp9A15(SessionHandle session, uint32_t* out) {
    return ops::VendorOp9A15(Context(), session, out).value();
}

uint32_t CPTPClient::VendorOp9A16(SessionHandle session, uint32_t bufferSize, void* buffer) {
    return ops::VendorOp9A16(Context(), session, bufferSize, buffer).value();
}

uint32_t CPTPClient::VendorOp9A17(SessionHandle session, uint32_t dataLength, const void* data) {
    return ops::VendorOp9A17(Context(), session, dataLength, data).value();
}

// dataLength is the fourth of four uint32_t arguments and the one that belongs to data.
uint32_t CPTPClient::VendorOp9A18(SessionHandle session, uint32_t a, uint32_t b, uint32_t c,
                                  uint32_t dataLength, const void* data) {
    return ops::VendorOp9A18(Context(), session, a, b, c, dataLength, data).value();
}

uint32_t CPTPClient::VendorOp9A19(SessionHandle session, uint32_t bufferSize, void* buffer) {
    return ops::VendorOp9A19(Context(), session, bufferSize, buffer).value();
}

// The buffer comes before its size, unlike in the 9A calls. The last argument is passed on too,
// whatever its name says, so it must stay in both signatures.
uint32_t CPTPClient::VendorOp9D03(SessionHandle session, uint32_t a, void* buffer,
                                  uint32_t bufferSize, uint32_t unused) {
    return ops::VendorOp9D03(Context(), session, a, buffer, bufferSize, unused).value();
}

// Data before length, the same order as VendorOp9D03 and the reverse of VendorOp9A09.
uint32_t CPTPClient::VendorOp9D04(SessionHandle session, uint32_t a, const void* data,
                                  uint32_t dataLength) {
    return ops::VendorOp9D04(Context(), session, a, data, dataLength).value();
}

// Carries two pairs, one in and one out, each with the length first: requestLength with
// requestData, then bufferSize with buffer.
uint32_t CPTPClient::VendorOp9D05(SessionHandle session, uint32_t a, uint32_t requestLength,
                                  const void* requestData, uint32_t bufferSize, void* buffer) {
    return ops::VendorOp9D05(Context(), session, a, requestLength, requestData, bufferSize, buffer)
        .value();
}

uint32_t CPTPClient::VendorOp9D06(SessionHandle session, uint32_t a, uint32_t b,
                                  StreamTable* stream) {
    return ops::VendorOp9D06(Context(), session, a, b, stream).value();
}

uint32_t CPTPClient::VendorOp9D07(SessionHandle session, StreamTable* stream) {
    return ops::VendorOp9D07(Context(), session, stream).value();
}

// lock is a plain number passed by value, not a lock object; nothing is locked in this method.
uint32_t CPTPClient::VendorOp9D08(SessionHandle session, uint32_t* out, uint32_t lock) {
    return ops::VendorOp9D08(Context(), session, out, lock).value();
}

// The text has no length beside it and must be NUL-terminated; the answer goes to the stream.
uint32_t CPTPClient::VendorOp9D09(SessionHandle session, const char* text, StreamTable* stream) {
    return ops::VendorOp9D09(Context(), session, text, stream).value();
}

// The two values stand between the text and the stream, unlike in VendorOp9D09, which has none.
uint32_t CPTPClient::VendorOp9D0A(SessionHandle session, const char* text, uint32_t a, uint32_t b,
                                  StreamTable* stream) {
    return ops::VendorOp9D0A(Context(), session, text, a, b, stream).value();
}

// Placed before VendorOp9D0B because the methods follow the slots and not the operation codes. The
// slots come from the order of declaration in the class, so moving a definition here changes none
// of them.
uint32_t CPTPClient::VendorOp9D0C(SessionHandle session, const char* text, StreamTable* stream) {
    return ops::VendorOp9D0C(Context(), session, text, stream).value();
}

// Takes the text alone, without the stream of its neighbours.
uint32_t CPTPClient::VendorOp9D0B(SessionHandle session, const char* text) {
    return ops::VendorOp9D0B(Context(), session, text).value();
}

// This call and the next four, up to FindBlockRecord, take no session handle, though they still
// get the Context(). Both arguments are integers wide enough for a pointer and are handed on
// without being interpreted.
uint32_t CPTPClient::EnumModelNames(uintptr_t a, uintptr_t b) {
    return ops::EnumModelNames(Context(), a, b).value();
}

// dependentValues comes as a bare pointer without a count, so the number of values has to be
// agreed for the property.
uint32_t CPTPClient::GetModelPropDescs(const char* modelName, uint32_t propertyCode,
                                       StreamTable* stream, const uint32_t* dependentValues) {
    return ops::GetModelPropDescs(Context(), modelName, propertyCode, stream, dependentValues)
        .value();
}

// size is the last argument here, after dependentValues, whereas GetDevicePropValue has it
// directly after the buffer.
uint32_t CPTPClient::GetModelPropValue(const char* modelName, uint32_t propertyCode, void* buffer,
                                       const uint32_t* dependentValues, uint32_t* size) {
    return ops::GetModelPropValue(Context(), modelName, propertyCode, buffer, dependentValues, size)
        .value();
}

// The two outputs have the same type: the size of the count prefix first, the size of an element
// second.
uint32_t CPTPClient::GetDataTypeLayout(uint32_t typeCode, uint32_t* countPrefixSize,
                                       uint32_t* elementSize) {
    return ops::GetDataTypeLayout(Context(), typeCode, countPrefixSize, elementSize).value();
}

// record is a pointer to a pointer, so the caller gets an address and not a copy of the bytes, and
// cannot write through it as it stands.
uint32_t CPTPClient::FindBlockRecord(uint32_t key, const void* block, uint32_t blockLength,
                                     uint32_t n, const void** record) {
    return ops::FindBlockRecord(Context(), key, block, blockLength, n, record).value();
}

// Back to calls on a session. length is a pointer, so the operation can change the caller's
// variable.
uint32_t CPTPClient::ReadDescriptorBlock(SessionHandle session, void* buffer, uint32_t* length) {
    return ops::ReadDescriptorBlock(Context(), session, buffer, length).value();
}

// present is 16 bits wide and value 32, so the compiler refuses the two pointers if they are
// swapped.
uint32_t CPTPClient::GetDescriptorEntry(SessionHandle session, uint32_t index, uint16_t* present,
                                        uint32_t* value) {
    return ops::GetDescriptorEntry(Context(), session, index, present, value).value();
}

}  // namespace zv
