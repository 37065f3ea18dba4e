// Records that pass between the caller, the library and the camera server.
//
// All records are packed and little-endian. Records that end in variable data (an operation's
// outgoing or incoming bytes) declare only their fixed part; the data follows it in the same
// buffer.
#pragma once

#include <cstdint>

#pragma pack(push, 1)

// A PTP operation as the library sends it: 38 bytes, then the outgoing data.
struct OperationRequest {
    uint16_t OperationCode;
    uint32_t SessionID;      // left 0 by the library
    uint32_t TransactionID;  // left 0 by the library
    uint32_t Parameter1;
    uint32_t Parameter2;
    uint32_t Parameter3;
    uint32_t Parameter4;
    uint32_t Parameter5;
    uint32_t NumParameters;  // parameters used, 0 to 5
    uint32_t DataPhase;      // DATA_IN, DATA_OUT or NO_DATA
};
static_assert(sizeof(OperationRequest) == 38);

// A PTP response as the server returns it: 30 bytes, then the incoming data.
struct OperationResponse {
    uint16_t ResponseCode;
    uint32_t SessionID;
    uint32_t TransactionID;
    uint32_t Parameter1;
    uint32_t Parameter2;
    uint32_t Parameter3;
    uint32_t Parameter4;
    uint32_t Parameter5;
};
static_assert(sizeof(OperationResponse) == 30);

// Value of SourceRecord::portKind whose client copies hold the address of a separate copy of the
// port name in the first pointer-width bytes of portName.
inline constexpr uint32_t kPortKindNamePointer = 4;

// One camera source, as enumeration returns it and OpenSession takes it back.
struct SourceRecord {
    char modelName[64];  // NUL-terminated within the first 32 bytes
    uint32_t portKind;
    uint32_t portParameter;  // 1 marks a source whose sessions may always abort transfers
    char16_t portName[128];  // UTF-16, NUL-terminated (see kPortKindNamePointer)
};
static_assert(sizeof(SourceRecord) == 328);

// What a caller's stream receives from EnumSources, once per source.
struct SourceItem {
    uint32_t header;      // 0x00010000
    uint32_t itemCount;   // 1
    uint32_t recordSize;  // 328, the size of the record that follows
    SourceRecord record;
};
static_assert(sizeof(SourceItem) == 340);

// Header of one tagged record of a property description; Count x ElementSize value bytes follow
// (a string is its NUL-terminated text in a zero-filled 260-byte area).
struct PropDescRecord {
    uint32_t Tag;  // 0x1014 in the upper 16 bits, the field number (DPD_...) in the lower 16
    uint32_t Count;
    uint32_t ElementSize;
};
static_assert(sizeof(PropDescRecord) == 12);

// Storage information (operation 0x1005), copied unchanged from the server; its field layout is
// the camera server's.
struct StorageInfoRecord {
    unsigned char bytes[548];
};
static_assert(sizeof(StorageInfoRecord) == 548);

// Object information (operation 0x1008, and what SendObjectInfo sends), copied unchanged; its
// field layout is the camera server's.
struct ObjectInfoRecord {
    unsigned char bytes[582];
};
static_assert(sizeof(ObjectInfoRecord) == 582);

#pragma pack(pop)
