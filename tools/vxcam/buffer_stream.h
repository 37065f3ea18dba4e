// A StreamTable that collects what the library writes into memory: device information, ID
// lists, property descriptions, enumeration items.
#pragma once

#include <cstdint>
#include <vector>

#include "zivodizu/stream_table.h"

namespace vxcam {

// Hands the library a table of static callbacks whose context is this object's address, so Of can
// find the buffer to fill. A transfer calls open, then write for each piece, and the pieces are
// appended in order. The bytes stay readable after close until the next open clears them, so take
// them before using the table again. The object must outlive every call that is given its table.
class BufferStream {
  public:
    BufferStream() {
        table_.context = reinterpret_cast<uintptr_t>(this);
        table_.formatWord = kStreamFormatWord;
        table_.progressKind = kProgressNone;
        table_.open = &Open;
        table_.close = &Close;
        table_.write = &Write;
    }
    // A copied table would still carry the first object's address, and its writes would land
    // there.
    BufferStream(const BufferStream&) = delete;
    BufferStream& operator=(const BufferStream&) = delete;

    [[nodiscard]] StreamTable* table() { return &table_; }
    [[nodiscard]] const std::vector<unsigned char>& bytes() const { return bytes_; }

  private:
    static BufferStream& Of(uintptr_t context) { return *reinterpret_cast<BufferStream*>(context); }
    // Every open starts new contents, whatever the mode.
    static uint32_t ZV_CDECL Open(uintptr_t context, uint32_t, uint32_t* error) {
        Of(context).bytes_.clear();
        *error = 0;
        return 0;
    }
    static uint32_t ZV_CDECL Close(uintptr_t, uint32_t* error) {
        *error = 0;
        return 0;
    }
    static uint32_t ZV_CDECL Write(uintptr_t context, const void* buffer, uint32_t* length,
                                   uint32_t* error) {
        const auto* bytes = static_cast<const unsigned char*>(buffer);
        Of(context).bytes_.insert(Of(context).bytes_.end(), bytes, bytes + *length);
        *error = 0;
        return 0;
    }

    StreamTable table_{};
    std::vector<unsigned char> bytes_;
};

}  // namespace vxcam
