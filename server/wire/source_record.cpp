/*
 * Lays out one source record by appending its fields in wire order through the ByteWriter; the
 * fixed widths add up to 328 bytes.
 */
#include "wire/source_record.h"

#include <algorithm>

namespace zv::server {

void AppendSourceRecord(ByteWriter& writer, std::string_view model, uint32_t portKind,
                        uint32_t portParameter, std::u16string_view port) {
    const size_t modelUsed = std::min(model.size(), kSourceModelMax);
    writer.FixedText(model.substr(0, modelUsed), kSourceModelField);
    writer.U32(portKind);
    writer.U32(portParameter);
    const size_t portUsed = std::min(port.size(), kSourcePortUnits - 1);
    for (size_t i = 0; i < portUsed; ++i) {
        writer.U16(static_cast<uint16_t>(port[i]));
    }
    // A port of 3 units writes 6 bytes, then 2 * (128 - 3) = 250 zeros, filling 256.
    writer.Zeros(2 * (kSourcePortUnits - portUsed));
}

}  // namespace zv::server
