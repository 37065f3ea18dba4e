/*
 * Serializes events as a 9-byte header followed by the data. The end marker takes the same path as
 * an event without data.
 */
#include "wire/event_message.h"

#include "wire/byte_writer.h"

namespace zv::server {

bool BuildEvent(const EventMessage& event, std::vector<uint8_t>& out) {
    // Leaves at most 10240 - 9 = 10231 bytes of data. A refused event leaves out as it was.
    if (event.data.size() > kEventMaximumSize - kEventHeaderSize) {
        return false;
    }
    ByteWriter writer(kEventHeaderSize + event.data.size());
    writer.U32(static_cast<uint32_t>(kEventHeaderSize + event.data.size()));
    writer.U8(event.type);
    writer.U32(event.code);
    writer.Bytes(event.data);
    out = writer.Take();
    return true;
}

std::vector<uint8_t> BuildEndMarker() {
    std::vector<uint8_t> marker;
    const bool built = BuildEvent({kTypeRequest, kEndMarkerCode, {}}, marker);
    static_cast<void>(built);  // an event without data always fits
    return marker;
}

}  // namespace zv::server
