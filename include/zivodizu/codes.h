/// @file
/// Result codes, data-phase codes, transfer modes, chunk kinds, step kinds and description tags.
///
/// Every operation returns a 32-bit result code, 0 for success. The codes below are the ones the
/// library produces itself; any other nonzero value is the camera server's own result (a PTP
/// response code such as 0x2009 when the camera refuses), passed on unchanged, or the error that
/// a caller's stream entry reported. names.h names them all.
#pragma once

#include <cstdint>

/// Success.
inline constexpr uint32_t VX_OK = 0;
/// Communication failure: a lock could not be taken or released, a response was too short, a
/// channel step failed, or network mode is configured but the socket library is unusable.
inline constexpr uint32_t VX_ERR_COMMUNICATION = 2;
/// Memory could not be had.
inline constexpr uint32_t VX_ERR_NO_MEMORY = 3;
/// The server is incompatible: it refused the client or its version is too old.
inline constexpr uint32_t VX_ERR_INCOMPATIBLE_SERVER = 6;
/// A model-data library entry point is missing (the client is not initialised).
inline constexpr uint32_t VX_ERR_ENTRY_POINT_MISSING = 7;
/// The model-data library or one of its exports could not be loaded, or one of its calls failed.
inline constexpr uint32_t VX_ERR_MODEL_DATA = 10;
/// A null pointer where one is required, an unknown session handle, a missing stream entry, an
/// index or code outside a table.
inline constexpr uint32_t VX_ERR_INVALID_ARGUMENT = 96;
/// The caller's buffer is too small for the value (nothing is written).
inline constexpr uint32_t VX_ERR_BUFFER_TOO_SMALL = 100;
/// A receive timed out or the peer closed the line.
inline constexpr uint32_t VX_ERR_TIMEOUT_OR_CLOSED = 129;
/// The peer closed the connection after the data still to be read had arrived; counts as success
/// where a whole message was received.
inline constexpr uint32_t VX_CLOSED_AFTER_DATA = 130;
/// The camera server executable could not be started.
inline constexpr uint32_t VX_ERR_SERVER_NOT_STARTED = 0x0C00008Bu;

// winsock2.h defines NO_DATA as a macro; the definitions below are protected from it (a caller
// that includes winsock2.h first sees its macro).
#pragma push_macro("NO_DATA")
#undef NO_DATA
/// Data phase of an OperationRequest: the device sends data.
inline constexpr uint32_t DATA_IN = 3;
/// Data phase: the library sends data (after the request).
inline constexpr uint32_t DATA_OUT = 4;
/// Data phase: no data either way.
inline constexpr uint32_t NO_DATA = 5;
#pragma pop_macro("NO_DATA")

/// Mode argument of GetObject, SendObject and VendorOp9025: the object's data travels in one data
/// phase, without progress reports.
inline constexpr uint32_t TRANSFER_WHOLE = 1;
/// Mode argument: the data travels in chunks of the session's largest transfer, with progress
/// reports (any value other than TRANSFER_WHOLE means this).
inline constexpr uint32_t TRANSFER_CHUNKED = 0;

/// Chunk kind (the last parameter of every chunk request of a chunked transfer): the first chunk
/// is also the last.
inline constexpr uint32_t CHUNK_ONLY = 0;
/// Chunk kind: the first chunk of several.
inline constexpr uint32_t CHUNK_FIRST = 1;
/// Chunk kind: neither first nor last.
inline constexpr uint32_t CHUNK_MIDDLE = 2;
/// Chunk kind: the last chunk of several; also the closing step of a transfer that stops early.
inline constexpr uint32_t CHUNK_LAST = 3;

/// Step kind of a server-driven exchange (Parameter1 of the step the server sends): send the
/// server the next bytes of the stream.
inline constexpr uint32_t STEP_READ = 0;
/// Step kind: write the step's data to the stream.
inline constexpr uint32_t STEP_DATA = 1;
/// Step kind: seek the stream.
inline constexpr uint32_t STEP_SEEK = 2;
/// Step kind: report the stream's position.
inline constexpr uint32_t STEP_TELL = 3;
/// Step kind: report progress to the stream's progress entry.
inline constexpr uint32_t STEP_PROGRESS = 4;

/// Tag of a property description's record (PropDescRecord), in the order a description carries
/// them: the property code (UINT16).
inline constexpr uint32_t DPD_PROPERTY_CODE = 0x10140000u;
/// Tag: the property's data type (UINT16).
inline constexpr uint32_t DPD_DATA_TYPE = 0x10140001u;
/// Tag: 0 read-only, 1 settable (UINT8).
inline constexpr uint32_t DPD_GET_SET = 0x10140002u;
/// Tag: the factory default (the property's type).
inline constexpr uint32_t DPD_FACTORY_DEFAULT = 0x10140003u;
/// Tag: the current value (the property's type).
inline constexpr uint32_t DPD_CURRENT_VALUE = 0x10140004u;
/// Tag: the form, 0 none, 1 range, 2 enumeration (UINT8).
inline constexpr uint32_t DPD_FORM_FLAG = 0x10140005u;
/// Tag: a range's minimum.
inline constexpr uint32_t DPD_RANGE_MIN = 0x10140006u;
/// Tag: a range's maximum.
inline constexpr uint32_t DPD_RANGE_MAX = 0x10140007u;
/// Tag: a range's step.
inline constexpr uint32_t DPD_RANGE_STEP = 0x10140008u;
/// Tag: an enumeration's number of values (UINT16).
inline constexpr uint32_t DPD_ENUM_COUNT = 0x10140106u;
/// Tag: one value of an enumeration, once per value.
inline constexpr uint32_t DPD_ENUM_VALUE = 0x10140107u;
