// The cameras that the library's enumeration reports, and how vxcam names and picks them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client.h"
#include "zivodizu/records.h"

namespace vxcam {

// Enumerates the sources into records: 0, or the library's result. Records of portKind 4 point
// at name copies that stay valid until the client's next enumeration.
[[nodiscard]] uint32_t EnumerateSources(Client& client, std::vector<SourceRecord>& records);

// The model name (up to its NUL within the first 32 bytes).
[[nodiscard]] std::string ModelOf(const SourceRecord& record);
// The port name as UTF-8, read through the pointer of a portKind 4 record.
[[nodiscard]] std::string PortOf(const SourceRecord& record);
// UTF-16 to UTF-8; an unpaired surrogate becomes '?'.
[[nodiscard]] std::string Utf8(const std::u16string& text);

// The line 'vxcam list' prints for the camera numbered index: number, model, port and port
// kind, separated by tabs.
[[nodiscard]] std::string ListLine(uint32_t index, const SourceRecord& record);

// The camera that text names: its number in the list, its model or its port. Returns the index,
// or -1 when no camera matches.
[[nodiscard]] int FindCamera(const std::vector<SourceRecord>& records, const std::string& text);

}  // namespace vxcam
