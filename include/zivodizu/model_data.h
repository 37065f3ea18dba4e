/// @file
/// The camera model data library lmCamDat: device property descriptions and values per camera
/// model, known without asking the camera.
///
/// The library lies beside the client library and exports three functions with C linkage,
/// undecorated names and the C calling convention. Each returns 0 when it has answered; any other
/// value means that it has not (the kModelData* results below are those of the reference library).
///
/// Descriptions and values, two steps:
///   - a call with a null buffer stores through size the number of bytes that a following call
///     with a buffer may write for this model and property, whatever dependent-value list that call
///     passes (the largest of the property's alternatives);
///   - a call with a buffer writes the answer, never more bytes than the first step announced, and
///     stores through size the number of bytes written. The value held in size on entry is not
///     read. A property without alternatives, or whose alternatives encode to the same length,
///     writes exactly the announced size.
///
/// A description is the untagged field sequence: property code (u16), data type (u16), get/set
/// (u8), factory default, current value, form flag (u8: 0 none, 1 range, 2 enumeration), then for
/// a range the minimum, maximum and step, for an enumeration a u16 count and the values. Values are
/// little-endian; an array is a u32 count and its elements; a string is a u8 length followed, when
/// the length is not 0, by a 260-byte area holding the NUL-terminated text.
///
/// A value is in the packed encoding: a scalar's bytes, an array's u32 count and elements, a
/// string's u8 length, its text and a NUL (text length + 2 bytes).
///
/// The dependent-value list is null or a list of u32 ended by a 0 entry. Some properties have
/// alternatives that depend on the camera's state; the list selects one of them by its first
/// entries (the first alternative, in the order of the data file, whose values the list begins
/// with), and an empty or null list, or one that matches no alternative, selects the property's
/// base answer.
///
/// The tables come from the data file lmCamDat.dat beside the library, read at the first call;
/// calls may come from several threads at once.
#pragma once

#include <cstdint>

#include "zivodizu/abi.h"

extern "C" {

/// Called once per model name by VXEnumCamModelName, in the order of the library's data file:
/// (modelName, context). Returning a nonzero value stops the enumeration; VXEnumCamModelName then
/// returns that value.
typedef uint32_t(ZV_CDECL* VXModelNameCallback)(const char* modelName, uintptr_t context);

/// VXEnumCamModelName(a, b): a is a VXModelNameCallback (a null a gives
/// kModelDataInvalidArgument), b is the context handed unchanged to every call of it. Returns 0
/// after the last model.
typedef uint32_t(ZV_CDECL* VXEnumCamModelNameEntry)(uintptr_t a, uintptr_t b);

/// VXGetDevicePropDesc(model, code, size, buffer, dependentValues): the description of property
/// code (low 16 bits) of the model, in the two steps above.
typedef uint32_t(ZV_CDECL* VXGetDevicePropDescEntry)(const char* model, uint32_t code,
                                                     uint32_t* size, void* buffer,
                                                     const uint32_t* dependentValues);

/// VXGetDevicePropValue(model, code, size, buffer, dependentValues): the value of property code
/// (low 16 bits) of the model, for the properties whose value the library knows, in the two steps
/// above.
typedef uint32_t(ZV_CDECL* VXGetDevicePropValueEntry)(const char* model, uint32_t code,
                                                      uint32_t* size, void* buffer,
                                                      const uint32_t* dependentValues);

}  // extern "C"

/// The name under which the library exports VXEnumCamModelName.
inline constexpr const char kVXEnumCamModelNameExport[] = "VXEnumCamModelName";
/// The name under which the library exports VXGetDevicePropDesc.
inline constexpr const char kVXGetDevicePropDescExport[] = "VXGetDevicePropDesc";
/// The name under which the library exports VXGetDevicePropValue.
inline constexpr const char kVXGetDevicePropValueExport[] = "VXGetDevicePropValue";

/// Base name of the library file ("lmCamDat.dll" on Win32, "lmCamDat.so" elsewhere).
inline constexpr const char kModelDataLibraryName[] = "lmCamDat";

/// Result of the reference library: memory could not be had.
inline constexpr uint32_t kModelDataNotEnoughMemory = 3;
/// Result of the reference library: the data file is malformed.
inline constexpr uint32_t kModelDataBadDataFile = 13;
/// Result of the reference library: a null model, size or callback.
inline constexpr uint32_t kModelDataInvalidArgument = 87;
/// Result of the reference library: the data file cannot be read.
inline constexpr uint32_t kModelDataNoDataFile = 110;
/// Result of the reference library: the model is unknown.
inline constexpr uint32_t kModelDataUnknownModel = 1168;
/// Result of the reference library: the property is unknown.
inline constexpr uint32_t kModelDataUnknownProperty = 1169;
/// Result of the reference library: the property's value is not known.
inline constexpr uint32_t kModelDataNoValue = 1170;
/// Result of the reference library: the property has no description.
inline constexpr uint32_t kModelDataNoDescription = 1171;
