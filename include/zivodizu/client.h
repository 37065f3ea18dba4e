/// @file
/// The client object: the one interface the library hands to its caller.
///
/// Every operation returns a 32-bit result code (0 for success; codes.h lists the library's own,
/// names.h names them) and passes its results through out-parameters; nothing is thrown.
/// Operations that work on a session take its handle first and answer VX_ERR_INVALID_ARGUMENT
/// (96) when the handle is null or not open. "Value" arguments are 32-bit; a 16-bit PTP value
/// (format code, property code, protection status) is taken from a 32-bit argument with its upper
/// half cleared. Streams are the caller's StreamTable records (stream_table.h; streams.h has
/// ready ones): the library calls their entries during the operation only. Records and buffers
/// that the caller passes stay the caller's; the library reads or writes them during the call
/// and keeps no pointer to them afterwards.
#pragma once

#include <cstdint>

#include "zivodizu/abi.h"
#include "zivodizu/records.h"

struct StreamTable;

/// A session opened by vxCPTPClient::OpenSession; opaque to the caller, valid until
/// vxCPTPClient::CloseSession.
using SessionHandle = void*;

/// The camera's event callback of a session: called on the session's listener thread for every
/// event, concurrently with the caller's operations on the session.
/// @param eventCode the event's code (PTP: 0x4000 to 0x400E, names.h names them)
/// @param data the event's data, valid during the call only (PTP events carry up to three
///        32-bit parameters)
/// @param length the number of bytes at data
/// @param context the value given to OpenSession
/// @return the value that goes back to the server in the event's acknowledgement (0 as a rule)
using EventCallback = uint32_t(ZV_CDECL*)(uint32_t eventCode, const void* data, uint32_t length,
                                          uintptr_t context);

/// The 100 operations of the client object, in slot order (a caller may index the table).
///
/// The object has no data and no destructor: it belongs to the library, which hands it out with
/// Get_vxCPTPClient and releases it with Free_vxCPTPClient (which closes every session). Any
/// thread may call any operation; operations on one session take turns on the session's
/// operation lock, which each holds for its whole run (its stream calls included).
class vxCPTPClient {
  public:
    /// Lists the cameras that the camera server sees (operation 0x9D10). Starts the server when
    /// none runs (local mode); enumerations of all processes take turns.
    /// @param sourceCount receives the number of cameras, on success only
    /// @param stream the caller's stream (open, close and write entries required): opened with
    ///        kStreamModeWrite and written one SourceItem (340 bytes) per camera;
    ///        zivodizu::EnumerateSources (sources.h) decodes them
    /// @return 0; VX_ERR_INVALID_ARGUMENT (96) for a null pointer or a missing stream entry;
    ///        VX_ERR_COMMUNICATION (2); VX_ERR_SERVER_NOT_STARTED (0x0C00008B) when no server could
    ///        be started; the stream's error; or the server's own result
    virtual uint32_t EnumSources(uint32_t* sourceCount, StreamTable* stream) = 0;
    /// Opens a PTP session on a camera (operations 0x1002, then 0x1015 for the session's transfer
    /// limits) and starts the session's listener thread, which calls callback for every event of
    /// the camera.
    /// @param source a record that EnumSources delivered (read during the call only)
    /// @param callback called on the listener thread for every event, or null; it must not close
    ///        its own session
    /// @param context handed unchanged to every call of callback
    /// @param session receives the session's handle, valid until CloseSession
    /// @param lineTag null, or 12 bytes that receive the line tag: "M" (local mode) or "S" (network
    ///        mode) and the command line's id in decimal
    /// @return 0; VX_ERR_INVALID_ARGUMENT (96) for a null source or session pointer;
    ///        VX_ERR_COMMUNICATION (2); VX_ERR_NO_MEMORY (3); VX_ERR_SERVER_NOT_STARTED; or the
    ///        camera's refusal
    virtual uint32_t OpenSession(const SourceRecord* source, EventCallback callback,
                                 uintptr_t context, SessionHandle* session, char* lineTag) = 0;
    /// Closes a session (operation 0x1003): waits for an operation that runs on it, ends its
    /// listener thread and frees everything the session held.
    /// @param session the session's handle, from OpenSession; invalid afterwards
    /// @return 0; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown handle; or the failure of the
    ///        close exchange (the session is closed all the same)
    virtual uint32_t CloseSession(SessionHandle session) = 0;
    /// Sends any PTP operation as the caller built it and hands back the response as the server
    /// sent it.
    /// @param session the session's handle, from OpenSession
    /// @param request the operation (OperationRequest), followed by its outgoing data
    /// @param requestSize 38 plus the number of data bytes after the request
    /// @param response receives the OperationResponse, followed by the incoming data; exactly
    ///        responseSize bytes are written (zeros after what arrived)
    /// @param responseSize 30 plus the room for incoming data
    /// @param receivedLength receives 30 plus the number of data bytes that arrived
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up)
    virtual uint32_t ExecuteOperation(SessionHandle session, const OperationRequest* request,
                                      uint32_t requestSize, OperationResponse* response,
                                      uint32_t responseSize, uint32_t* receivedLength) = 0;
    /// Vendor operation 0x9D01: reads one value.
    /// @param session the session's handle, from OpenSession
    /// @param value receives the response's Parameter1, on success only
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up)
    virtual uint32_t VendorOp9D01(SessionHandle session, uint32_t* value) = 0;
    /// Vendor operation 0x9D02: sends one value and waits up to 120 s for the answer.
    /// @param session the session's handle, from OpenSession
    /// @param value Parameter1 of the request
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up)
    virtual uint32_t VendorOp9D02(SessionHandle session, uint32_t value) = 0;

    /// Reads the camera's DeviceInfo dataset (operation 0x1001); zivodizu::DecodeDeviceInfo
    /// (datasets.h) decodes it.
    /// @param session the session's handle, from OpenSession
    /// @param stream the caller's stream (open, close and write entries required): opened with
    ///        kStreamModeWrite, written once with the data, closed
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up); an error
    ///        that the stream reports is returned as it stands
    virtual uint32_t GetDeviceInfo(SessionHandle session, StreamTable* stream) = 0;
    /// Reads the list of the camera's storage IDs (operation 0x1004): a 32-bit count and the IDs;
    /// zivodizu::DecodeIdList decodes it.
    /// @param session the session's handle, from OpenSession
    /// @param stream the caller's stream (open, close and write entries required): opened with
    ///        kStreamModeWrite, written once with the data, closed
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up); an error
    ///        that the stream reports is returned as it stands
    virtual uint32_t GetStorageIDs(SessionHandle session, StreamTable* stream) = 0;
    /// Reads one storage's information (operation 0x1005); zivodizu::DecodeStorageInfo decodes it.
    /// @param session the session's handle, from OpenSession
    /// @param storageId the storage, from GetStorageIDs
    /// @param info receives the 548-byte record
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up)
    virtual uint32_t GetStorageInfo(SessionHandle session, uint32_t storageId,
                                    StorageInfoRecord* info) = 0;
    /// Counts objects (operation 0x1006).
    /// @param session the session's handle, from OpenSession
    /// @param storageId the storage, or zivodizu::kAllStorages
    /// @param formatCode only objects of this format (low 16 bits), or 0 for all
    /// @param parentObject 0 for every object, 0xFFFFFFFF for a storage's root, else a folder's
    ///        handle
    /// @param count receives the count; 0 after a failure
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up)
    virtual uint32_t GetNumObjects(SessionHandle session, uint32_t storageId, uint32_t formatCode,
                                   uint32_t parentObject, uint32_t* count) = 0;
    /// Lists object handles (operation 0x1007): a 32-bit count and the handles;
    /// zivodizu::DecodeIdList decodes it.
    /// @param session the session's handle, from OpenSession
    /// @param storageId the storage, or zivodizu::kAllStorages
    /// @param formatCode only objects of this format (low 16 bits), or 0 for all
    /// @param parentObject zivodizu::kAllObjects, zivodizu::kRootOnly, or a folder's handle
    /// @param stream the caller's stream (open, close and write entries required): opened with
    ///        kStreamModeWrite, written once with the data, closed
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up); an error
    ///        that the stream reports is returned as it stands
    virtual uint32_t GetObjectHandles(SessionHandle session, uint32_t storageId,
                                      uint32_t formatCode, uint32_t parentObject,
                                      StreamTable* stream) = 0;
    /// Reads one object's information (operation 0x1008); zivodizu::DecodeObjectInfo decodes it.
    /// @param session the session's handle, from OpenSession
    /// @param objectHandle the object
    /// @param info receives the 582-byte record
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up)
    virtual uint32_t GetObjectInfo(SessionHandle session, uint32_t objectHandle,
                                   ObjectInfoRecord* info) = 0;
    /// Downloads an object into the caller's stream.
    /// @param session the session's handle, from OpenSession
    /// @param objectHandle the object
    /// @param size the object's size in bytes (ObjectInfo::objectCompressedSize); used by
    ///        TRANSFER_CHUNKED only
    /// @param stream the caller's stream (open, close and write entries; progress optional): opened
    ///        with kStreamModeWrite, written once per chunk
    /// @param mode TRANSFER_WHOLE: one data phase (operation 0x1009); anything else
    ///        (TRANSFER_CHUNKED): chunks of the session's largest transfer (operation 0x901B) with
    ///        progress reports as the stream's progress kind asks
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up); the
    ///        stream's first error, which stops the transfer
    virtual uint32_t GetObject(SessionHandle session, uint32_t objectHandle, uint32_t size,
                               StreamTable* stream, uint32_t mode) = 0;
    /// Downloads an object's thumbnail into the caller's stream (operation 0x100A).
    /// @param session the session's handle, from OpenSession
    /// @param objectHandle the object
    /// @param stream the caller's stream (open, close and write entries required): opened with
    ///        kStreamModeWrite, written once with the data, closed
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up); an error
    ///        that the stream reports is returned as it stands; 0x2010 when the object has none
    virtual uint32_t GetThumb(SessionHandle session, uint32_t objectHandle,
                              StreamTable* stream) = 0;
    /// Deletes an object (operation 0x100B).
    /// @param session the session's handle, from OpenSession
    /// @param objectHandle the object, or 0xFFFFFFFF for every object
    /// @param formatCode with 0xFFFFFFFF: only objects of this format (low 16 bits), or 0 for all
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up)
    virtual uint32_t DeleteObject(SessionHandle session, uint32_t objectHandle,
                                  uint32_t formatCode) = 0;
    /// Announces a new object (operation 0x100C); SendObject then sends its data.
    /// zivodizu::EncodeObjectInfo builds the record.
    /// @param session the session's handle, from OpenSession
    /// @param storageId the storage to hold it, or 0 for the camera's choice
    /// @param parentObject the folder to hold it, or 0 for the storage's root
    /// @param info the object's record (the camera reads its format, size and file name)
    /// @param storageIdOut receives the storage the camera chose, on success
    /// @param parentObjectOut receives the folder the camera chose, on success
    /// @param objectHandleOut receives the new object's handle, on success
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up)
    virtual uint32_t SendObjectInfo(SessionHandle session, uint32_t storageId,
                                    uint32_t parentObject, const ObjectInfoRecord* info,
                                    uint32_t* storageIdOut, uint32_t* parentObjectOut,
                                    uint32_t* objectHandleOut) = 0;
    /// Sends the data of the object that SendObjectInfo announced, read from the caller's stream.
    /// @param session the session's handle, from OpenSession
    /// @param size the object's size in bytes
    /// @param stream the caller's stream (open, close and read entries; progress optional): opened
    ///        with kStreamModeRead and read a chunk at a time
    /// @param mode TRANSFER_WHOLE: one data phase (operation 0x100D; size at most the session's
    ///        largest outgoing transfer, else 96); anything else: chunks (operation 0x9019) with
    ///        progress reports
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up);
    ///        VX_ERR_INVALID_ARGUMENT also when the stream ends early; the stream's error
    virtual uint32_t SendObject(SessionHandle session, uint32_t size, StreamTable* stream,
                                uint32_t mode) = 0;
    /// Takes a picture (operation 0x100E); the camera announces the new object with an ObjectAdded
    /// event.
    /// @param session the session's handle, from OpenSession
    /// @param storageId the storage to hold it, or 0 for the camera's choice
    /// @param formatCode the picture's format (low 16 bits), or 0 for the camera's choice
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up)
    virtual uint32_t InitiateCapture(SessionHandle session, uint32_t storageId,
                                     uint32_t formatCode) = 0;
    /// Erases a storage (operation 0x100F).
    /// @param session the session's handle, from OpenSession
    /// @param storageId the storage
    /// @param fileSystemFormat the file system (low 16 bits), or 0 for the camera's choice
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up)
    virtual uint32_t FormatStore(SessionHandle session, uint32_t storageId,
                                 uint32_t fileSystemFormat) = 0;
    /// Protects an object from deletion, or lifts the protection (operation 0x1012).
    /// @param session the session's handle, from OpenSession
    /// @param objectHandle the object
    /// @param protectionStatus 0 for none, 1 for read-only (low 16 bits)
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up)
    virtual uint32_t SetObjectProtection(SessionHandle session, uint32_t objectHandle,
                                         uint32_t protectionStatus) = 0;
    /// Reads a device property's description as tagged records (PropDescRecord, the DPD_ tags of
    /// codes.h): from the model-data library when it knows the property, else from the camera
    /// (operation 0x1014).
    /// @param session the session's handle, from OpenSession
    /// @param propertyCode the property (low 16 bits)
    /// @param stream the caller's stream (open, close and write entries required), opened with
    ///        kStreamModeWrite
    /// @param modelDataRequired 1: fail with VX_ERR_ENTRY_POINT_MISSING (7) when the model-data
    ///        library is not loaded; 0: ask the camera then
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up);
    ///        VX_ERR_ENTRY_POINT_MISSING (7); the stream's error
    virtual uint32_t GetDevicePropDesc(SessionHandle session, uint32_t propertyCode,
                                       StreamTable* stream, uint32_t modelDataRequired) = 0;
    /// Reads a device property's current value in the packed encoding (model_data.h): from the
    /// model-data library when it knows it, else from the camera (operation 0x1015).
    /// @param session the session's handle, from OpenSession
    /// @param propertyCode the property (low 16 bits)
    /// @param buffer receives the value
    /// @param size in: the buffer's size in bytes; out: the value's size
    /// @param modelDataRequired 1: fail with VX_ERR_ENTRY_POINT_MISSING (7) when the model-data
    ///        library is not loaded
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up);
    ///        VX_ERR_BUFFER_TOO_SMALL (100) when the value does not fit (nothing is written)
    virtual uint32_t GetDevicePropValue(SessionHandle session, uint32_t propertyCode, void* buffer,
                                        uint32_t* size, uint32_t modelDataRequired) = 0;
    /// Sets a device property (operation 0x1016); the camera announces the change with a
    /// DevicePropChanged event.
    /// @param session the session's handle, from OpenSession
    /// @param propertyCode the property (low 16 bits)
    /// @param value the new value in the packed encoding of the property's data type
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up);
    ///        VX_ERR_INVALID_ARGUMENT also for a value longer than one transfer
    virtual uint32_t SetDevicePropValue(SessionHandle session, uint32_t propertyCode,
                                        const void* value) = 0;
    /// Downloads part of an object into the caller's stream, in chunks (operation 0x901B), with
    /// progress reports: how a download resumes.
    /// @param session the session's handle, from OpenSession
    /// @param objectHandle the object
    /// @param offset the first byte to read
    /// @param size the number of bytes to read from offset (not 0)
    /// @param stream the caller's stream (open, close and write entries; progress optional), opened
    ///        with kStreamModeWrite
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up); the
    ///        stream's first error
    virtual uint32_t VendorOp901BChunked(SessionHandle session, uint32_t objectHandle,
                                         uint32_t offset, uint32_t size, StreamTable* stream) = 0;

    /// Vendor operation 0x9001 without data; hands out two response parameters.
    /// @param session the session's handle, from OpenSession
    /// @param a Parameter1 of the request
    /// @param b Parameter2
    /// @param out1 receives the response's Parameter1 (also after a failure)
    /// @param out2 receives the response's Parameter2 (also after a failure)
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up)
    virtual uint32_t VendorOp9001(SessionHandle session, uint32_t a, uint32_t b, uint32_t* out1,
                                  uint32_t* out2) = 0;
    /// Vendor operation 0x9002 without data.
    /// @param session the session's handle, from OpenSession
    /// @param a Parameter1 of the request
    /// @param b Parameter2
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up)
    virtual uint32_t VendorOp9002(SessionHandle session, uint32_t a, uint32_t b) = 0;
    /// Vendor operation 0x9003 without data.
    /// @param session the session's handle, from OpenSession
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up)
    virtual uint32_t VendorOp9003(SessionHandle session) = 0;
    /// Vendor operation 0x9006: sends a text, hands out a response parameter.
    /// @param session the session's handle, from OpenSession
    /// @param text the text, NUL-terminated, at most 258 characters; sent with its NUL
    /// @param out receives the response's Parameter1 (0 after a failure)
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up)
    virtual uint32_t VendorOp9006(SessionHandle session, const char* text, uint32_t* out) = 0;
    /// Vendor operation 0x9008 without data.
    /// @param session the session's handle, from OpenSession
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up)
    virtual uint32_t VendorOp9008(SessionHandle session) = 0;
    /// Vendor operation 0x9009 without data.
    /// @param session the session's handle, from OpenSession
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up)
    virtual uint32_t VendorOp9009(SessionHandle session) = 0;
    /// Vendor operation 0x900A without data.
    /// @param session the session's handle, from OpenSession
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up)
    virtual uint32_t VendorOp900A(SessionHandle session) = 0;
    /// Vendor operation 0x900B without data.
    /// @param session the session's handle, from OpenSession
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up)
    virtual uint32_t VendorOp900B(SessionHandle session) = 0;
    /// Vendor operation 0x900C without data.
    /// @param session the session's handle, from OpenSession
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up)
    virtual uint32_t VendorOp900C(SessionHandle session) = 0;
    /// Vendor operation 0x900D without data.
    /// @param session the session's handle, from OpenSession
    /// @param a Parameter1 of the request
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up)
    virtual uint32_t VendorOp900D(SessionHandle session, uint32_t a) = 0;
    /// Vendor operation 0x900E: reads a 20-byte record.
    /// @param session the session's handle, from OpenSession
    /// @param record 20 bytes that receive the data that arrived (at most 20 bytes)
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up);
    ///        VX_ERR_COMMUNICATION also when no data arrives
    virtual uint32_t VendorOp900E(SessionHandle session, void* record) = 0;
    /// Vendor operation 0x900F: reads data into the caller's stream; an answer of fewer than 16
    /// bytes leaves the stream untouched.
    /// @param session the session's handle, from OpenSession
    /// @param stream the caller's stream (open, close and write entries required): opened with
    ///        kStreamModeWrite, written once with the data, closed
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up); an error
    ///        that the stream reports is returned as it stands
    virtual uint32_t VendorOp900F(SessionHandle session, StreamTable* stream) = 0;
    /// Vendor operation 0x9010: reads up to 64 KiB into the caller's stream.
    /// @param session the session's handle, from OpenSession
    /// @param a Parameter1 of the request
    /// @param stream the caller's stream (open, close and write entries required): opened with
    ///        kStreamModeWrite, written once with the data, closed
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up); an error
    ///        that the stream reports is returned as it stands
    virtual uint32_t VendorOp9010(SessionHandle session, uint32_t a, StreamTable* stream) = 0;
    /// Vendor operation 0x9011: sends up to 64 KiB read from the caller's stream.
    /// @param session the session's handle, from OpenSession
    /// @param a Parameter1 of the request
    /// @param stream the caller's stream (open, close and read entries required): opened with
    ///        kStreamModeRead, read once, closed
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up); an error
    ///        that the stream reports is returned as it stands
    virtual uint32_t VendorOp9011(SessionHandle session, uint32_t a, StreamTable* stream) = 0;
    /// Vendor operation 0x9012 without data; hands out the response's Parameter1.
    /// @param session the session's handle, from OpenSession
    /// @param out receives the response's Parameter1 (written whatever the result: 0 after a
    ///        failure)
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up)
    virtual uint32_t VendorOp9012(SessionHandle session, uint32_t* out) = 0;
    /// Vendor operation 0x9013: reads data into the caller's stream.
    /// @param session the session's handle, from OpenSession
    /// @param stream the caller's stream (open, close and write entries required): opened with
    ///        kStreamModeWrite, written once with the data, closed
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up); an error
    ///        that the stream reports is returned as it stands
    virtual uint32_t VendorOp9013(SessionHandle session, StreamTable* stream) = 0;
    /// Vendor operation 0x9014 without data.
    /// @param session the session's handle, from OpenSession
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up)
    virtual uint32_t VendorOp9014(SessionHandle session) = 0;
    /// Vendor operation 0x9015 without data.
    /// @param session the session's handle, from OpenSession
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up)
    virtual uint32_t VendorOp9015(SessionHandle session) = 0;
    /// Vendor operation 0x9018 without data.
    /// @param session the session's handle, from OpenSession
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up)
    virtual uint32_t VendorOp9018(SessionHandle session) = 0;
    /// Vendor operation 0x9019: sends one block of data (the operation of SendObject's chunks).
    /// @param session the session's handle, from OpenSession
    /// @param a Parameter1 of the request
    /// @param dataLength the number of bytes at data (not 0): Parameter2
    /// @param c Parameter3
    /// @param data the bytes to send
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up)
    virtual uint32_t VendorOp9019(SessionHandle session, uint32_t a, uint32_t dataLength,
                                  uint32_t c, const void* data) = 0;
    /// Vendor operation 0x901A without data.
    /// @param session the session's handle, from OpenSession
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up)
    virtual uint32_t VendorOp901A(SessionHandle session) = 0;
    /// Vendor operation 0x901B: reads a block into the caller's buffer (the operation of
    /// GetObject's chunks).
    /// @param session the session's handle, from OpenSession
    /// @param a Parameter1 of the request
    /// @param b Parameter2
    /// @param bufferSize the buffer's size in bytes (not 0): Parameter3
    /// @param d Parameter4
    /// @param out receives the response's Parameter1, the number of bytes sent, on success
    /// @param buffer receives the data
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up);
    ///        VX_ERR_COMMUNICATION also when the count differs from what arrived
    virtual uint32_t VendorOp901B(SessionHandle session, uint32_t a, uint32_t b,
                                  uint32_t bufferSize, uint32_t d, uint32_t* out, void* buffer) = 0;
    /// Vendor operation 0x901C without data.
    /// @param session the session's handle, from OpenSession
    /// @param a Parameter1 of the request
    /// @param b Parameter2
    /// @param c Parameter3
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up)
    virtual uint32_t VendorOp901C(SessionHandle session, uint32_t a, uint32_t b, uint32_t c) = 0;
    /// Vendor operation 0x901D: reads up to 25 600 bytes into the caller's stream.
    /// @param session the session's handle, from OpenSession
    /// @param stream the caller's stream (open, close and write entries required): opened with
    ///        kStreamModeWrite, written once with the data, closed
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up); an error
    ///        that the stream reports is returned as it stands
    virtual uint32_t VendorOp901D(SessionHandle session, StreamTable* stream) = 0;
    /// Vendor operation 0x901E without data; hands out a response parameter.
    /// @param session the session's handle, from OpenSession
    /// @param a Parameter1 of the request
    /// @param out receives the response's Parameter1, on success
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up)
    virtual uint32_t VendorOp901E(SessionHandle session, uint32_t a, uint32_t* out) = 0;
    /// Vendor operation 0x901F without data.
    /// @param session the session's handle, from OpenSession
    /// @param a Parameter1 of the request
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up)
    virtual uint32_t VendorOp901F(SessionHandle session, uint32_t a) = 0;
    /// Vendor operation 0x9020: reads data into the caller's stream.
    /// @param session the session's handle, from OpenSession
    /// @param stream the caller's stream (open, close and write entries required): opened with
    ///        kStreamModeWrite, written once with the data, closed
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up); an error
    ///        that the stream reports is returned as it stands
    virtual uint32_t VendorOp9020(SessionHandle session, StreamTable* stream) = 0;
    /// Vendor operation 0x9021: reads data of any size into the caller's stream.
    /// @param session the session's handle, from OpenSession
    /// @param a Parameter1 of the request
    /// @param b Parameter2 (low 16 bits)
    /// @param c Parameter3
    /// @param d Parameter4
    /// @param stream the caller's stream (open, close and write entries required): opened with
    ///        kStreamModeWrite, written once with the data, closed
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up); an error
    ///        that the stream reports is returned as it stands
    virtual uint32_t VendorOp9021(SessionHandle session, uint32_t a, uint32_t b, uint32_t c,
                                  uint32_t d, StreamTable* stream) = 0;
    /// Vendor operation 0x9022 without data.
    /// @param session the session's handle, from OpenSession
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up)
    virtual uint32_t VendorOp9022(SessionHandle session) = 0;
    /// Vendor operation 0x9023 without data.
    /// @param session the session's handle, from OpenSession
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up)
    virtual uint32_t VendorOp9023(SessionHandle session) = 0;
    /// Vendor operation 0x9024: announces an object as SendObjectInfo does.
    /// @param session the session's handle, from OpenSession
    /// @param a Parameter1 of the request
    /// @param b Parameter2
    /// @param info the object's record
    /// @param out1 receives the response's Parameter1, on success
    /// @param out2 receives the response's Parameter2, on success
    /// @param out3 receives the response's Parameter3, on success
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up)
    virtual uint32_t VendorOp9024(SessionHandle session, uint32_t a, uint32_t b,
                                  const ObjectInfoRecord* info, uint32_t* out1, uint32_t* out2,
                                  uint32_t* out3) = 0;
    /// Vendor operation 0x9025: sends an object's data as SendObject does.
    /// @param session the session's handle, from OpenSession
    /// @param size the data's size in bytes
    /// @param stream the caller's stream (open, close and read entries; progress optional)
    /// @param mode TRANSFER_WHOLE: one data phase (operation 0x9025); anything else: chunks
    ///        (operation 0x9019)
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up); an error
    ///        that the stream reports is returned as it stands
    virtual uint32_t VendorOp9025(SessionHandle session, uint32_t size, StreamTable* stream,
                                  uint32_t mode) = 0;
    /// Vendor operation 0x9026 without data.
    /// @param session the session's handle, from OpenSession
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up)
    virtual uint32_t VendorOp9026(SessionHandle session) = 0;
    /// Vendor operation 0x9027: reads data into the caller's stream.
    /// @param session the session's handle, from OpenSession
    /// @param a Parameter1 of the request
    /// @param b Parameter2 (not 0)
    /// @param c Parameter3 (low 16 bits)
    /// @param stream the caller's stream (open, close and write entries required): opened with
    ///        kStreamModeWrite, written once with the data, closed
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up); an error
    ///        that the stream reports is returned as it stands
    virtual uint32_t VendorOp9027(SessionHandle session, uint32_t a, uint32_t b, uint32_t c,
                                  StreamTable* stream) = 0;

    /// Vendor operation 0x9A01 without data.
    /// @param session the session's handle, from OpenSession
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up)
    virtual uint32_t VendorOp9A01(SessionHandle session) = 0;
    /// Vendor operation 0x9A02 without data.
    /// @param session the session's handle, from OpenSession
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up)
    virtual uint32_t VendorOp9A02(SessionHandle session) = 0;
    /// Vendor operation 0x9A03 without data; hands out a response parameter.
    /// @param session the session's handle, from OpenSession
    /// @param a Parameter1 of the request
    /// @param out receives the response's Parameter1 (0 after a failure)
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up)
    virtual uint32_t VendorOp9A03(SessionHandle session, uint32_t a, uint32_t* out) = 0;
    /// Vendor operation 0x9A04: receives a block of data into the caller's buffer.
    /// @param session the session's handle, from OpenSession
    /// @param a Parameter1 of the request
    /// @param bufferSize the buffer's size in bytes (0 allowed): Parameter2
    /// @param buffer receives the data
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up);
    ///        VX_ERR_COMMUNICATION also when no data arrives
    virtual uint32_t VendorOp9A04(SessionHandle session, uint32_t a, uint32_t bufferSize,
                                  void* buffer) = 0;
    /// Vendor operation 0x9A05 without data.
    /// @param session the session's handle, from OpenSession
    /// @param a Parameter1 of the request
    /// @param b Parameter2
    /// @param c Parameter3
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up)
    virtual uint32_t VendorOp9A05(SessionHandle session, uint32_t a, uint32_t b, uint32_t c) = 0;
    /// Vendor operation 0x9A06 without data.
    /// @param session the session's handle, from OpenSession
    /// @param a Parameter1 of the request
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up)
    virtual uint32_t VendorOp9A06(SessionHandle session, uint32_t a) = 0;
    /// Vendor operation 0x9A07: sends a 40-byte record.
    /// @param session the session's handle, from OpenSession
    /// @param record the 40 bytes to send
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up)
    virtual uint32_t VendorOp9A07(SessionHandle session, const void* record) = 0;
    /// Vendor operation 0x9A08: receives a 40-byte record.
    /// @param session the session's handle, from OpenSession
    /// @param a Parameter1 of the request
    /// @param record 40 bytes that receive the data
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up);
    ///        VX_ERR_COMMUNICATION also when no data arrives
    virtual uint32_t VendorOp9A08(SessionHandle session, uint32_t a, void* record) = 0;
    /// Vendor operation 0x9A09: sends a block of data.
    /// @param session the session's handle, from OpenSession
    /// @param dataLength the number of bytes at data (not 0): Parameter1 of the request
    /// @param data the bytes to send; the caller's, read during the call only
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up)
    virtual uint32_t VendorOp9A09(SessionHandle session, uint32_t dataLength, const void* data) = 0;
    /// Vendor operation 0x9A0A: receives a block of data into the caller's buffer.
    /// @param session the session's handle, from OpenSession
    /// @param bufferSize the buffer's size in bytes (not 0), the most the camera may send:
    ///        Parameter1 of the request
    /// @param buffer receives the data (what did not arrive is left as it was)
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up);
    ///        VX_ERR_COMMUNICATION also when the camera sends no data
    virtual uint32_t VendorOp9A0A(SessionHandle session, uint32_t bufferSize, void* buffer) = 0;
    /// Vendor operation 0x9A0B: sends a block of data.
    /// @param session the session's handle, from OpenSession
    /// @param dataLength the number of bytes at data (not 0): Parameter1 of the request
    /// @param data the bytes to send; the caller's, read during the call only
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up)
    virtual uint32_t VendorOp9A0B(SessionHandle session, uint32_t dataLength, const void* data) = 0;
    /// Vendor operation 0x9A0C: receives a block of data into the caller's buffer.
    /// @param session the session's handle, from OpenSession
    /// @param bufferSize the buffer's size in bytes (not 0), the most the camera may send:
    ///        Parameter1 of the request
    /// @param buffer receives the data (what did not arrive is left as it was)
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up);
    ///        VX_ERR_COMMUNICATION also when the camera sends no data
    virtual uint32_t VendorOp9A0C(SessionHandle session, uint32_t bufferSize, void* buffer) = 0;
    /// Vendor operation 0x9A0D without data.
    /// @param session the session's handle, from OpenSession
    /// @param a Parameter1 of the request
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up)
    virtual uint32_t VendorOp9A0D(SessionHandle session, uint32_t a) = 0;
    /// Vendor operation 0x9A0E without data; hands out the response's Parameter1.
    /// @param session the session's handle, from OpenSession
    /// @param out receives the response's Parameter1 (written whatever the result: 0 after a
    ///        failure)
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up)
    virtual uint32_t VendorOp9A0E(SessionHandle session, uint32_t* out) = 0;
    /// Vendor operation 0x9A0F: sends a block of data.
    /// @param session the session's handle, from OpenSession
    /// @param dataLength the number of bytes at data (not 0): Parameter1 of the request
    /// @param data the bytes to send; the caller's, read during the call only
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up)
    virtual uint32_t VendorOp9A0F(SessionHandle session, uint32_t dataLength, const void* data) = 0;
    /// Vendor operation 0x9A10: receives a block of data into the caller's buffer.
    /// @param session the session's handle, from OpenSession
    /// @param bufferSize the buffer's size in bytes (not 0), the most the camera may send:
    ///        Parameter1 of the request
    /// @param buffer receives the data (what did not arrive is left as it was)
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up);
    ///        VX_ERR_COMMUNICATION also when the camera sends no data
    virtual uint32_t VendorOp9A10(SessionHandle session, uint32_t bufferSize, void* buffer) = 0;
    /// Vendor operation 0x9A11: sends a block of data.
    /// @param session the session's handle, from OpenSession
    /// @param dataLength the number of bytes at data (not 0): Parameter1 of the request
    /// @param data the bytes to send; the caller's, read during the call only
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up)
    virtual uint32_t VendorOp9A11(SessionHandle session, uint32_t dataLength, const void* data) = 0;
    /// Vendor operation 0x9A12: receives a block of data into the caller's buffer.
    /// @param session the session's handle, from OpenSession
    /// @param bufferSize the buffer's size in bytes (not 0), the most the camera may send:
    ///        Parameter1 of the request
    /// @param buffer receives the data (what did not arrive is left as it was)
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up);
    ///        VX_ERR_COMMUNICATION also when the camera sends no data
    virtual uint32_t VendorOp9A12(SessionHandle session, uint32_t bufferSize, void* buffer) = 0;
    /// Vendor operation 0x9A13: sends a block of data.
    /// @param session the session's handle, from OpenSession
    /// @param dataLength the number of bytes at data (not 0): Parameter1 of the request
    /// @param data the bytes to send; the caller's, read during the call only
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up)
    virtual uint32_t VendorOp9A13(SessionHandle session, uint32_t dataLength, const void* data) = 0;
    /// Vendor operation 0x9A14: receives a block of data into the caller's buffer.
    /// @param session the session's handle, from OpenSession
    /// @param bufferSize the buffer's size in bytes (not 0), the most the camera may send:
    ///        Parameter1 of the request
    /// @param buffer receives the data (what did not arrive is left as it was)
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up);
    ///        VX_ERR_COMMUNICATION also when the camera sends no data
    virtual uint32_t VendorOp9A14(SessionHandle session, uint32_t bufferSize, void* buffer) = 0;
    /// Vendor operation 0x9A15 without data; hands out the response's Parameter1.
    /// @param session the session's handle, from OpenSession
    /// @param out receives the response's Parameter1 (written whatever the result: 0 after a
    ///        failure)
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up)
    virtual uint32_t VendorOp9A15(SessionHandle session, uint32_t* out) = 0;
    /// Vendor operation 0x9A16: receives a block of data into the caller's buffer.
    /// @param session the session's handle, from OpenSession
    /// @param bufferSize the buffer's size in bytes (not 0), the most the camera may send:
    ///        Parameter1 of the request
    /// @param buffer receives the data (what did not arrive is left as it was)
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up);
    ///        VX_ERR_COMMUNICATION also when the camera sends no data
    virtual uint32_t VendorOp9A16(SessionHandle session, uint32_t bufferSize, void* buffer) = 0;
    /// Vendor operation 0x9A17: sends a block of data.
    /// @param session the session's handle, from OpenSession
    /// @param dataLength the number of bytes at data (not 0): Parameter1 of the request
    /// @param data the bytes to send; the caller's, read during the call only
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up)
    virtual uint32_t VendorOp9A17(SessionHandle session, uint32_t dataLength, const void* data) = 0;
    /// Vendor operation 0x9A18: sends a block of data.
    /// @param session the session's handle, from OpenSession
    /// @param a Parameter1 of the request
    /// @param b Parameter2
    /// @param c Parameter3
    /// @param dataLength the number of bytes at data (not 0): Parameter4
    /// @param data the bytes to send
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up)
    virtual uint32_t VendorOp9A18(SessionHandle session, uint32_t a, uint32_t b, uint32_t c,
                                  uint32_t dataLength, const void* data) = 0;
    /// Vendor operation 0x9A19: receives a block of data into the caller's buffer.
    /// @param session the session's handle, from OpenSession
    /// @param bufferSize the buffer's size in bytes (not 0), the most the camera may send:
    ///        Parameter1 of the request
    /// @param buffer receives the data (what did not arrive is left as it was)
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up);
    ///        VX_ERR_COMMUNICATION also when the camera sends no data
    virtual uint32_t VendorOp9A19(SessionHandle session, uint32_t bufferSize, void* buffer) = 0;

    /// Vendor operation 0x9D03: receives a block into the caller's buffer (the session's descriptor
    /// block is read with it).
    /// @param session the session's handle, from OpenSession
    /// @param a Parameter1 of the request
    /// @param buffer receives the data
    /// @param bufferSize the buffer's size in bytes (0 allowed): Parameter2
    /// @param unused not used
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up);
    ///        VX_ERR_COMMUNICATION also when no data arrives
    virtual uint32_t VendorOp9D03(SessionHandle session, uint32_t a, void* buffer,
                                  uint32_t bufferSize, uint32_t unused) = 0;
    /// Vendor operation 0x9D04: sends a block of data.
    /// @param session the session's handle, from OpenSession
    /// @param a Parameter1 of the request
    /// @param data the bytes to send
    /// @param dataLength the number of bytes at data (not 0): Parameter2
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up)
    virtual uint32_t VendorOp9D04(SessionHandle session, uint32_t a, const void* data,
                                  uint32_t dataLength) = 0;
    /// Vendor operation 0x9D05: sends request data and receives an answer in one exchange (sub-code
    /// 10 answers the camera's 48-byte status record).
    /// @param session the session's handle, from OpenSession
    /// @param a Parameter1 of the request: the sub-code
    /// @param requestLength the number of bytes at requestData (0 allowed): Parameter2
    /// @param requestData the bytes to send (may be null when requestLength is 0)
    /// @param bufferSize the buffer's size (0 allowed): Parameter3
    /// @param buffer receives exactly bufferSize bytes (zeros after what arrived)
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up);
    ///        VX_ERR_COMMUNICATION also when the answer is cut short
    virtual uint32_t VendorOp9D05(SessionHandle session, uint32_t a, uint32_t requestLength,
                                  const void* requestData, uint32_t bufferSize, void* buffer) = 0;
    /// Vendor operation 0x9D06: the camera pushes a file to the caller's stream, step by step
    /// (writes, seeks, tells and progress reports, as the camera asks).
    /// @param session the session's handle, from OpenSession
    /// @param a Parameter2 of the request
    /// @param b Parameter3
    /// @param stream the caller's stream (open, close, write, seek and tell entries; progress
    ///        optional); its progress kind goes to the camera as Parameter1
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up); the
    ///        stream's error; VX_ERR_COMMUNICATION for a step this operation does not take
    virtual uint32_t VendorOp9D06(SessionHandle session, uint32_t a, uint32_t b,
                                  StreamTable* stream) = 0;
    /// Vendor operation 0x9D07: reads up to 25 600 bytes into the caller's stream.
    /// @param session the session's handle, from OpenSession
    /// @param stream the caller's stream (open, close and write entries required): opened with
    ///        kStreamModeWrite, written once with the data, closed
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up); an error
    ///        that the stream reports is returned as it stands
    virtual uint32_t VendorOp9D07(SessionHandle session, StreamTable* stream) = 0;
    /// Vendor operation 0x9D08 without data; hands out a response parameter (the descriptor block's
    /// entry count).
    /// @param session the session's handle, from OpenSession
    /// @param out receives the response's Parameter1, on success
    /// @param lock 1: take the session's operation lock around the exchange; 0: the caller holds it
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up)
    virtual uint32_t VendorOp9D08(SessionHandle session, uint32_t* out, uint32_t lock) = 0;
    /// Vendor operation 0x9D09: the camera pulls a file from the caller's stream, step by step
    /// (reads, seeks, tells and progress reports, as the camera asks).
    /// @param session the session's handle, from OpenSession
    /// @param text the name the camera keeps the file under, NUL-terminated; sent with its NUL
    /// @param stream the caller's stream (open, close, read, seek and tell entries; progress
    ///        optional)
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up); the
    ///        stream's error; VX_ERR_COMMUNICATION for a step this operation does not take
    virtual uint32_t VendorOp9D09(SessionHandle session, const char* text, StreamTable* stream) = 0;
    /// Vendor operation 0x9D0A: a pull as VendorOp9D09, with two values more.
    /// @param session the session's handle, from OpenSession
    /// @param text the name the camera keeps the file under, NUL-terminated
    /// @param a Parameter2 of the request
    /// @param b Parameter3
    /// @param stream the caller's stream (open, close, read, seek and tell entries; progress
    ///        optional)
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up); the
    ///        stream's error
    virtual uint32_t VendorOp9D0A(SessionHandle session, const char* text, uint32_t a, uint32_t b,
                                  StreamTable* stream) = 0;
    /// Vendor operation 0x9D0C: a pull as VendorOp9D09.
    /// @param session the session's handle, from OpenSession
    /// @param text the name the camera keeps the file under, NUL-terminated
    /// @param stream the caller's stream (open, close, read, seek and tell entries; progress
    ///        optional)
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up); the
    ///        stream's error
    virtual uint32_t VendorOp9D0C(SessionHandle session, const char* text, StreamTable* stream) = 0;
    /// Vendor operation 0x9D0B: sends a text.
    /// @param session the session's handle, from OpenSession
    /// @param text the text, NUL-terminated, of any length; sent with its NUL
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up)
    virtual uint32_t VendorOp9D0B(SessionHandle session, const char* text) = 0;

    /// Lists the camera models that the model-data library knows: calls its VXEnumCamModelName with
    /// a and b (model_data.h).
    /// @param a a VXModelNameCallback, called once per model name (not null)
    /// @param b the context handed to every call of it
    /// @return VXEnumCamModelName's result (the callback's nonzero result stops it and is
    ///        returned); VX_ERR_ENTRY_POINT_MISSING (7) when the model-data library is not loaded;
    ///        VX_ERR_INVALID_ARGUMENT (96) for a null a
    virtual uint32_t EnumModelNames(uintptr_t a, uintptr_t b) = 0;
    /// Writes a property's description from the model-data library alone, as GetDevicePropDesc
    /// writes it (tagged records); no camera is asked.
    /// @param modelName the camera model (SourceRecord::modelName)
    /// @param propertyCode the property (low 16 bits)
    /// @param stream the caller's stream (open, close and write entries required), opened with
    ///        kStreamModeWrite
    /// @param dependentValues null, or values of the camera's state ended by a 0 entry, which
    ///        select one of the property's alternatives
    /// @return 0; VX_ERR_ENTRY_POINT_MISSING (7); VX_ERR_INVALID_ARGUMENT (96); VX_ERR_MODEL_DATA
    ///        (10) when the library has no description; VX_ERR_NO_MEMORY (3); the stream's error
    virtual uint32_t GetModelPropDescs(const char* modelName, uint32_t propertyCode,
                                       StreamTable* stream, const uint32_t* dependentValues) = 0;
    /// Reads a property's value from the model-data library alone: calls its VXGetDevicePropValue
    /// (model_data.h: a null buffer asks for the size first).
    /// @param modelName the camera model
    /// @param propertyCode the property (low 16 bits)
    /// @param buffer receives the value in the packed encoding, or null to learn its size
    /// @param dependentValues null, or values of the camera's state ended by a 0 entry
    /// @param size null, or receives the value's size in bytes
    /// @return VXGetDevicePropValue's result, unchanged (0 when the library answered);
    ///        VX_ERR_ENTRY_POINT_MISSING (7) when the model-data library is not loaded
    virtual uint32_t GetModelPropValue(const char* modelName, uint32_t propertyCode, void* buffer,
                                       const uint32_t* dependentValues, uint32_t* size) = 0;
    /// Tells how values of a PTP data type are laid out in the packed encoding.
    /// @param typeCode the data type (low 16 bits): 0x0001 to 0x000A, arrays 0x4001 to 0x400A,
    ///        string 0xFFFF
    /// @param countPrefixSize null, or receives the size of the count before the elements (0 for a
    ///        scalar, 4 for an array, 1 for a string)
    /// @param elementSize null, or receives the size of one element
    /// @return 0; VX_ERR_INVALID_ARGUMENT (96) for an unknown type (nothing is written)
    virtual uint32_t GetDataTypeLayout(uint32_t typeCode, uint32_t* countPrefixSize,
                                       uint32_t* elementSize) = 0;
    /// Finds a record in a block of tagged records (PropDescRecord headers followed by their
    /// values), walking it within blockLength.
    /// @param key the record's tag
    /// @param block the block's first byte
    /// @param blockLength the block's length in bytes
    /// @param n how many matching records to pass over (0 for the first)
    /// @param record receives the address of the record's header, inside block
    /// @return 0; VX_ERR_INVALID_ARGUMENT (96) when no such record lies in the block (record is not
    ///        written)
    virtual uint32_t FindBlockRecord(uint32_t key, const void* block, uint32_t blockLength,
                                     uint32_t n, const void** record) = 0;

    /// Reads the session's descriptor block from the camera once (operations 0x9D08 and 0x9D03) and
    /// serves it from the session afterwards.
    /// @param session the session's handle, from OpenSession
    /// @param buffer receives the block, or null to learn its size
    /// @param length in: the buffer's size; out: the bytes delivered, or the block's size when
    ///        buffer is null
    /// @return 0 on success; VX_ERR_INVALID_ARGUMENT (96) for a null or unknown session or a null
    ///        required pointer; VX_ERR_COMMUNICATION (2) when the session's lock or the exchange
    ///        fails; VX_ERR_NO_MEMORY (3); or the camera's response code (0x2002 and up);
    ///        VX_ERR_INVALID_ARGUMENT also for a buffer with a length of 0
    virtual uint32_t ReadDescriptorBlock(SessionHandle session, void* buffer, uint32_t* length) = 0;
    /// Reads one entry of the session's descriptor block (read first with ReadDescriptorBlock).
    /// @param session the session's handle, from OpenSession
    /// @param index the entry (low 16 bits)
    /// @param present receives 1 when the camera has the entry, else 0
    /// @param value receives the entry's value (bits 0 to 30) when it is present
    /// @return 0; VX_ERR_INVALID_ARGUMENT (96) for an unknown session, a session whose block was
    ///        not read, or an index beyond the block
    virtual uint32_t GetDescriptorEntry(SessionHandle session, uint32_t index, uint16_t* present,
                                        uint32_t* value) = 0;

  protected:
    /// Only the library makes the object.
    vxCPTPClient() = default;
    /// The object is never copied.
    vxCPTPClient(const vxCPTPClient&) = delete;
    /// The object is never assigned.
    /// @return never returns
    vxCPTPClient& operator=(const vxCPTPClient&) = delete;
    /// The object is not destroyed through this interface.
    ~vxCPTPClient() = default;
};
