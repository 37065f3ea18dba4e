// Texts for the result codes that vxcam reports.
#pragma once

#include <cstdint>
#include <string>

namespace vxcam {

// Who may have made a result: the library (or the camera behind it), or, for the model-data
// slots that pass its results on, also the model-data library.
enum class ResultSource { kLibrary, kModelData };

// "result N (meaning)"; a PTP response code from the camera is shown in hexadecimal with its
// name ("result 0x201C (InvalidDevicePropValue)"); a code without a known meaning is shown as its
// number only. A library result that the camera server may explain is noted for
// ServerMayExplain (server_log.h).
[[nodiscard]] std::string DescribeResult(uint32_t result,
                                         ResultSource source = ResultSource::kLibrary);

}  // namespace vxcam
