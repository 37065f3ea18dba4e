// Device properties: descriptions and values from the camera model data library or the camera.
//
// The model data library is asked first; the camera is asked (0x1014 GetDevicePropDesc, 0x1015
// GetDevicePropValue) when the library does not know the property and the property code has a bit
// set in bits 12 to 15. Descriptions reach the caller as tagged records (PropDescRecord), values
// in the packed encoding (prop_desc_converter.h). A session's propertyTypeCache remembers the data
// type of every property whose description came from the camera, so that reading or setting its
// value costs one exchange.
#pragma once

#include <cstdint>

#include "operations/operations.h"
#include "session/session_table.h"
#include "streams/result.h"
#include "zivodizu/model_data.h"
#include "zivodizu/stream_table.h"

namespace zv {

inline constexpr uint16_t kOpGetDevicePropDesc = 0x1014;
inline constexpr uint16_t kOpGetDevicePropValue = 0x1015;
inline constexpr uint16_t kOpSetDevicePropValue = 0x1016;

// GetDevicePropDesc: the property's description, written to stream as tagged records (from the
// library one write per record; from the camera its records in one write).
[[nodiscard]] Result DescribeProperty(const OperationContext& services, SessionHandle session,
                                      uint32_t code, StreamTable* stream,
                                      uint32_t modelDataRequired);

// The property value reader behind GetDevicePropValue. size: in, the buffer's capacity; out, the
// value's size (100, with neither written, when the value does not fit). lock: take the
// session's operation lock (clear when the caller holds it).
[[nodiscard]] Result ReadPropertyValue(const OperationContext& services, SessionHandle session,
                                       uint32_t code, void* buffer, uint32_t* size, bool lock,
                                       uint32_t modelDataRequired);

// SetDevicePropValue: sends value (packed encoding, of the property's data type) with 0x1016.
[[nodiscard]] Result WritePropertyValue(SessionTable& sessions, SessionHandle session,
                                        uint32_t code, const void* value);

// GetModelPropDescs: the library's description of a model's property as tagged records, without a
// session (the current value is always the description's own). dependentValues: null or a list
// ended by 0, passed to the library.
[[nodiscard]] Result DescribeModelProperty(VXGetDevicePropDescEntry getDesc, const char* modelName,
                                           uint32_t code, StreamTable* stream,
                                           const uint32_t* dependentValues);

}  // namespace zv
