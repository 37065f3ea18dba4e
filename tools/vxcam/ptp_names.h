// The names PTP gives its codes: operations, responses, device properties, object formats and
// data types, for what vxcam prints.
#pragma once

#include <cstdint>
#include <string>

namespace vxcam {

// Each returns the name, or empty when the code has none; vendor codes are named by their range
// ("vendor operation").
[[nodiscard]] std::string OperationName(uint32_t code);
[[nodiscard]] std::string ResponseName(uint32_t code);
[[nodiscard]] std::string PropertyName(uint32_t code);
[[nodiscard]] std::string FormatName(uint32_t code);
// The device property that a PTP name names ("BatteryLevel", any case); false for none.
[[nodiscard]] bool PropertyCode(const std::string& name, uint32_t& code);
[[nodiscard]] std::string DataTypeName(uint32_t type);

// "0x1001" for a 16-bit code, "0x00010001" for a wider one.
[[nodiscard]] std::string Hex(uint32_t code);
// "0x1001 GetDeviceInfo", or the code alone when it has no name.
[[nodiscard]] std::string Named(uint32_t code, const std::string& name);

}  // namespace vxcam
