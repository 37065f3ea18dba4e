// The cameras that the library's enumeration reports, and how vxcam names and picks them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zivodizu/records.h"

namespace vxcam {

// The line 'vxcam list' prints for the camera numbered index: number, model, port and port
// kind, separated by tabs.
[[nodiscard]] std::string ListLine(uint32_t index, const SourceRecord& record);

// The camera that text names: its number in the list, its model or its port. Returns the index,
// or -1 when no camera matches.
[[nodiscard]] int FindCamera(const std::vector<SourceRecord>& records, const std::string& text);

}  // namespace vxcam
