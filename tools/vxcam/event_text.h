// How 'vxcam watch' shows an event: its code, the name PTP gives the code, and its data.
#pragma once

#include <cstdint>
#include <string>

namespace vxcam {

// The PTP name of the event code's low 16 bits ("ObjectAdded"), "vendor event" for the vendor
// range, or empty when PTP names none.
[[nodiscard]] std::string EventName(uint32_t code);

// One line: the code in hexadecimal, its name when it has one, then the data: as 32-bit
// parameters when it is one to three of them (PTP's event parameters), else as bytes.
[[nodiscard]] std::string EventLine(uint32_t code, const unsigned char* data, uint32_t length);

}  // namespace vxcam
