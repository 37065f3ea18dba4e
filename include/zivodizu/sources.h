/// @file
/// The camera sources that EnumSources writes to its stream, decoded: one SourceItem (340 bytes)
/// per camera, each holding the SourceRecord that OpenSession takes back; and EnumerateSources,
/// which asks for them and decodes them in one call. Header-only, like the other helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "zivodizu/client.h"
#include "zivodizu/codes.h"
#include "zivodizu/datasets.h"
#include "zivodizu/records.h"
#include "zivodizu/streams.h"

namespace zivodizu {

/// SourceItem::header of every item that EnumSources writes.
inline constexpr uint32_t kSourceItemHeader = 0x00010000u;

/// Decodes the items that EnumSources wrote to its stream.
/// @param data the stream's bytes; may be null when size is 0
/// @param size their length
/// @param count the source count that EnumSources handed out
/// @param[out] sources receives one record per camera, in the enumeration's order; left
///        unchanged when the items are refused. Records of portKind kPortKindNamePointer point
///        at name copies that the library owns until its next enumeration or Free_vxCPTPClient.
/// @return false when the bytes are not count whole items or an item's header or record size
///         is not the one the library writes
[[nodiscard]] inline bool DecodeSourceItems(const void* data, size_t size, uint32_t count,
                                            std::vector<SourceRecord>& sources) {
    if ((data == nullptr && size != 0) || size % sizeof(SourceItem) != 0 ||
        size / sizeof(SourceItem) != count) {
        return false;
    }
    std::vector<SourceRecord> out;
    out.reserve(count);
    for (size_t offset = 0; offset < size; offset += sizeof(SourceItem)) {
        SourceItem item;
        std::memcpy(&item, static_cast<const unsigned char*>(data) + offset, sizeof item);
        if (item.header != kSourceItemHeader || item.itemCount != 1 ||
            item.recordSize != sizeof(SourceRecord)) {
            return false;
        }
        out.push_back(item.record);
    }
    sources = std::move(out);
    return true;
}

/// Decodes the items that EnumSources wrote, held in a vector (a VectorStream's bytes).
/// @param data the stream's bytes
/// @param count the source count that EnumSources handed out
/// @param[out] sources receives one record per camera; left unchanged when the items are refused
/// @return as DecodeSourceItems(const void*, size_t, uint32_t, std::vector<SourceRecord>&)
[[nodiscard]] inline bool DecodeSourceItems(const std::vector<unsigned char>& data, uint32_t count,
                                            std::vector<SourceRecord>& sources) {
    return DecodeSourceItems(data.data(), data.size(), count, sources);
}

/// Lists the cameras: EnumSources into a VectorStream, its items decoded.
/// @param client the library's client object
/// @param[out] sources receives one record per camera, to hand to OpenSession (see
///        DecodeSourceItems for how long the port names of kind kPortKindNamePointer live);
///        left unchanged on failure
/// @return EnumSources' result; VX_ERR_COMMUNICATION when its items are malformed;
///         VX_ERR_INVALID_ARGUMENT for a null client
[[nodiscard]] inline uint32_t EnumerateSources(vxCPTPClient* client,
                                               std::vector<SourceRecord>& sources) {
    if (client == nullptr) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    VectorStream items;
    uint32_t count = 0;
    const uint32_t result = client->EnumSources(&count, items.table());
    if (result != VX_OK) {
        return result;
    }
    return DecodeSourceItems(items.bytes(), count, sources) ? VX_OK : VX_ERR_COMMUNICATION;
}

/// The source's model name.
/// @param source a record that EnumSources delivered
/// @return the text up to its NUL within the first 32 bytes ("VX-100")
[[nodiscard]] inline std::string SourceModel(const SourceRecord& source) {
    constexpr size_t kModelArea = 32;
    const void* nul = std::memchr(source.modelName, 0, kModelArea);
    const size_t length =
        nul == nullptr ? kModelArea
                       : static_cast<size_t>(static_cast<const char*>(nul) - source.modelName);
    return std::string(source.modelName, length);
}

/// The source's port name: from portName, or for a record of portKind kPortKindNamePointer from
/// the library's name copy that portName points at (which must still be valid: see
/// DecodeSourceItems).
/// @param source a record that EnumSources delivered
/// @return the name in UTF-8 ("usb\VX100-0001"); an unpaired surrogate becomes '?'
[[nodiscard]] inline std::string SourcePort(const SourceRecord& source) {
    if (source.portKind == kPortKindNamePointer) {
        uintptr_t address = 0;
        std::memcpy(&address, source.portName, sizeof address);
        const auto* name = reinterpret_cast<const char16_t*>(address);
        return name == nullptr ? std::string()
                               : Utf8FromUtf16(name, std::char_traits<char16_t>::length(name));
    }
    return Utf8FromUtf16(source.portName, sizeof source.portName / sizeof(char16_t));
}

}  // namespace zivodizu
