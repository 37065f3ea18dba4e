// Result codes, data-phase codes, chunk kinds, step kinds and description tags.
//
// Every operation returns a 32-bit result code, 0 for success. The codes below are the ones the
// library produces itself; any other nonzero value is the camera server's own result, passed on
// unchanged.
#pragma once

#include <cstdint>

// Result codes made by the library.
inline constexpr uint32_t VX_OK = 0;
// Communication failure: a lock could not be taken or released, a response was too short, a
// channel step failed, or network mode is configured but the socket library is unusable.
inline constexpr uint32_t VX_ERR_COMMUNICATION = 2;
inline constexpr uint32_t VX_ERR_NO_MEMORY = 3;
// The server is incompatible: it refused the client or its version is too old.
inline constexpr uint32_t VX_ERR_INCOMPATIBLE_SERVER = 6;
// A model-data library entry point is missing (the client is not initialised).
inline constexpr uint32_t VX_ERR_ENTRY_POINT_MISSING = 7;
// The model-data library or one of its exports could not be loaded, or one of its calls failed.
inline constexpr uint32_t VX_ERR_MODEL_DATA = 10;
// A null pointer where one is required, an unknown session handle, a missing stream entry, an
// index or code outside a table.
inline constexpr uint32_t VX_ERR_INVALID_ARGUMENT = 96;
inline constexpr uint32_t VX_ERR_BUFFER_TOO_SMALL = 100;
// A receive timed out or the peer closed the line.
inline constexpr uint32_t VX_ERR_TIMEOUT_OR_CLOSED = 129;
// The peer closed the connection after the data still to be read had arrived; counts as success
// where a whole message was received.
inline constexpr uint32_t VX_CLOSED_AFTER_DATA = 130;
// The camera server executable could not be started.
inline constexpr uint32_t VX_ERR_SERVER_NOT_STARTED = 0x0C00008Bu;

// Data phase of an OperationRequest. winsock2.h defines NO_DATA as a macro; the definitions
// below are protected from it (a caller that includes winsock2.h first sees its macro).
#pragma push_macro("NO_DATA")
#undef NO_DATA
inline constexpr uint32_t DATA_IN = 3;   // the device sends data
inline constexpr uint32_t DATA_OUT = 4;  // the library sends data
inline constexpr uint32_t NO_DATA = 5;
#pragma pop_macro("NO_DATA")

// Mode argument of GetObject, SendObject and VendorOp9025: how the object's data travels.
inline constexpr uint32_t TRANSFER_WHOLE = 1;    // in one data phase, without progress reports
inline constexpr uint32_t TRANSFER_CHUNKED = 0;  // in chunks with progress (any value but 1)

// Chunk kind: the last parameter of every chunk request of a chunked transfer.
inline constexpr uint32_t CHUNK_ONLY = 0;    // the first chunk is also the last
inline constexpr uint32_t CHUNK_FIRST = 1;   // first chunk of several
inline constexpr uint32_t CHUNK_MIDDLE = 2;  // neither first nor last
inline constexpr uint32_t CHUNK_LAST = 3;    // last chunk of several; also the closing step

// Step kind of a server-driven exchange: Parameter1 of the step the server sends.
inline constexpr uint32_t STEP_READ = 0;      // send the server the next bytes of the stream
inline constexpr uint32_t STEP_DATA = 1;      // write the step's data to the stream
inline constexpr uint32_t STEP_SEEK = 2;      // seek the stream
inline constexpr uint32_t STEP_TELL = 3;      // report the stream position
inline constexpr uint32_t STEP_PROGRESS = 4;  // report progress to the stream's progress entry

// Tags of the records of a property description (PropDescRecord), in the order a description
// carries them.
inline constexpr uint32_t DPD_PROPERTY_CODE = 0x10140000u;
inline constexpr uint32_t DPD_DATA_TYPE = 0x10140001u;
inline constexpr uint32_t DPD_GET_SET = 0x10140002u;
inline constexpr uint32_t DPD_FACTORY_DEFAULT = 0x10140003u;
inline constexpr uint32_t DPD_CURRENT_VALUE = 0x10140004u;
inline constexpr uint32_t DPD_FORM_FLAG = 0x10140005u;
inline constexpr uint32_t DPD_RANGE_MIN = 0x10140006u;
inline constexpr uint32_t DPD_RANGE_MAX = 0x10140007u;
inline constexpr uint32_t DPD_RANGE_STEP = 0x10140008u;
inline constexpr uint32_t DPD_ENUM_COUNT = 0x10140106u;
inline constexpr uint32_t DPD_ENUM_VALUE = 0x10140107u;
