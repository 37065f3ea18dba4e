/// @file
/// Records that pass between the caller, the library and the camera server.
///
/// All records are packed and little-endian. Records that end in variable data (an operation's
/// outgoing or incoming bytes) declare only their fixed part; the data follows it in the same
/// buffer.
#pragma once

#include <cstdint>

#pragma pack(push, 1)

/// A PTP operation as the library sends it (vxCPTPClient::ExecuteOperation): 38 bytes, then the
/// outgoing data.
struct OperationRequest {
    uint16_t OperationCode;  ///< the PTP operation code
    uint32_t SessionID;      ///< left 0 by the library
    uint32_t TransactionID;  ///< left 0 by the library
    uint32_t Parameter1;     ///< the operation's first parameter, 0 when unused
    uint32_t Parameter2;     ///< the second parameter
    uint32_t Parameter3;     ///< the third parameter
    uint32_t Parameter4;     ///< the fourth parameter
    uint32_t Parameter5;     ///< the fifth parameter
    uint32_t NumParameters;  ///< parameters used, 0 to 5
    uint32_t DataPhase;      ///< DATA_IN, DATA_OUT or NO_DATA
};
static_assert(sizeof(OperationRequest) == 38);

/// A PTP response as the server returns it: 30 bytes, then the incoming data.
struct OperationResponse {
    uint16_t ResponseCode;   ///< the PTP response code, 0x2001 for success
    uint32_t SessionID;      ///< the session, as the server reports it
    uint32_t TransactionID;  ///< the transaction, as the server reports it
    uint32_t Parameter1;     ///< the response's first parameter
    uint32_t Parameter2;     ///< the second parameter
    uint32_t Parameter3;     ///< the third parameter
    uint32_t Parameter4;     ///< the fourth parameter
    uint32_t Parameter5;     ///< the fifth parameter
};
static_assert(sizeof(OperationResponse) == 30);

/// Value of SourceRecord::portKind whose records hold, in the first pointer-width bytes of
/// portName, the address of the library's own copy of the port name (valid until the next
/// enumeration or Free_vxCPTPClient).
inline constexpr uint32_t kPortKindNamePointer = 4;

/// One camera source, as enumeration returns it and OpenSession takes it back.
struct SourceRecord {
    char modelName[64];      ///< the camera model, NUL-terminated within the first 32 bytes
    uint32_t portKind;       ///< how the camera is attached (see kPortKindNamePointer)
    uint32_t portParameter;  ///< 1 marks a source whose sessions may always abort transfers
    char16_t portName[128];  ///< the port, UTF-16, NUL-terminated (see kPortKindNamePointer)
};
static_assert(sizeof(SourceRecord) == 328);

/// What a caller's stream receives from vxCPTPClient::EnumSources, once per source.
struct SourceItem {
    uint32_t header;      ///< 0x00010000
    uint32_t itemCount;   ///< 1
    uint32_t recordSize;  ///< 328, the size of the record that follows
    SourceRecord record;  ///< the source
};
static_assert(sizeof(SourceItem) == 340);

/// Header of one tagged record of a property description; Count x ElementSize value bytes follow
/// (a string is its NUL-terminated text in a zero-filled 260-byte area).
struct PropDescRecord {
    uint32_t Tag;          ///< 0x1014 in the upper 16 bits, the field (DPD_ tags) in the lower 16
    uint32_t Count;        ///< the number of elements, 1 for a scalar or a string
    uint32_t ElementSize;  ///< bytes per element, 260 for a string
};
static_assert(sizeof(PropDescRecord) == 12);

/// Storage information (operation 0x1005), copied unchanged from the server; its field layout is
/// the camera server's, which zivodizu::DecodeStorageInfo reads.
struct StorageInfoRecord {
    unsigned char bytes[548];  ///< the record's bytes
};
static_assert(sizeof(StorageInfoRecord) == 548);

/// Object information (operation 0x1008, and what SendObjectInfo sends), copied unchanged; its
/// field layout is the camera server's, which zivodizu::DecodeObjectInfo reads and
/// zivodizu::EncodeObjectInfo writes.
struct ObjectInfoRecord {
    unsigned char bytes[582];  ///< the record's bytes
};
static_assert(sizeof(ObjectInfoRecord) == 582);

#pragma pack(pop)
