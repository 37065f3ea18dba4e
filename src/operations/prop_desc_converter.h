// Property values and descriptions in their three encodings, and the conversion between them.
//
// A value travels in three forms:
//   - packed (between the caller and the library, from the model-data library's value call, and
//     what SetDevicePropValue sends): a scalar's bytes; an array's u32 count and elements; a
//     string's u8 length, text and NUL;
//   - a field of a model-data description: as packed, except that a string is a u8 length
//     followed, when it is not 0, by a 260-byte area holding the NUL-terminated text;
//   - a tagged record (PropDescRecord): a 12-byte header (tag, count, element size) and the
//     elements; a string is one 260-byte element holding the NUL-terminated text.
// Every reader here takes the number of bytes it may look at and refuses a value that runs past
// them, a string without its NUL, and a header whose sizes disagree with the data type.
#pragma once

#include <cstdint>

#include "operations/data_types.h"
#include "streams/result.h"
#include "transport/wire.h"
#include "zivodizu/records.h"
#include "zivodizu/stream_table.h"

namespace zv {

inline constexpr uint32_t kTaggedHeaderSize = sizeof(PropDescRecord);
// A tagged record's size beyond its value bytes can reach: the header and a string's area.
inline constexpr uint32_t kTaggedRecordOverhead = kTaggedHeaderSize + kStringAreaSize;

// A value seen as its parts, pointing into the bytes it was read from.
struct ValueSpan {
    ValueKind kind = ValueKind::kScalar;
    uint32_t count = 0;              // arrays: the element count
    const uint8_t* bytes = nullptr;  // the elements, or a string's text
    uint32_t byteCount = 0;          // of the elements, or the text's length
};

// Size of the value in the packed encoding, and the value written in it.
[[nodiscard]] uint32_t PackedValueSize(const ValueSpan& value);
void WritePackedValue(const ValueSpan& value, uint8_t* out);

// Size of the value as a tagged record, and the record written with tag.
[[nodiscard]] uint32_t TaggedRecordSize(const ValueSpan& value);
void WriteTaggedRecord(uint32_t tag, const DataTypeLayout& layout, const ValueSpan& value,
                       uint8_t* out);

// Reads the next field of a model-data description. False when it runs past the description or
// a string's area holds no NUL.
[[nodiscard]] bool ReadLibraryField(WireReader& description, const DataTypeLayout& layout,
                                    ValueSpan& value);

// Reads a packed value that lies in the first size bytes of data.
[[nodiscard]] bool ReadPackedValue(const uint8_t* data, uint32_t size, const DataTypeLayout& layout,
                                   ValueSpan& value);

// Reads the value of the n-th tagged record (counted from 0) of the records that start at offset
// in the size bytes of data. False when a record runs past the data, or the n-th does not hold
// one value of the type (a scalar is one element of its size, an array's elements have its
// element size, a string is one 260-byte area whose text, at most 255 bytes, ends in a NUL).
[[nodiscard]] bool ReadTaggedValue(const uint8_t* data, uint32_t size, uint32_t offset, uint32_t n,
                                   const DataTypeLayout& layout, ValueSpan& value);

// Copies a caller's packed value (whose extent its own count or length byte gives) into out in
// the packed encoding and sets length. False, with nothing written, when it would need more than
// capacity bytes.
[[nodiscard]] bool EncodeCallerValue(const uint8_t* value, const DataTypeLayout& layout,
                                     uint8_t* out, uint32_t capacity, uint32_t& length);

// Supplies the current value of a description in place of the description's own.
class CurrentValueSource {
  public:
    // A nonzero result ends the walk with it; otherwise replaced tells whether value is to be
    // written instead of the description's own current value.
    [[nodiscard]] virtual Result Read(const DataTypeLayout& layout, ValueSpan& value,
                                      bool& replaced) = 0;

  protected:
    CurrentValueSource() = default;
    ~CurrentValueSource() = default;
    CurrentValueSource(const CurrentValueSource&) = default;
    CurrentValueSource& operator=(const CurrentValueSource&) = default;
};

// Writes a model-data description to an open stream, one tagged record per field and one write
// per record: property code, data type, get/set, factory default, current value (from current
// when it supplies one), form flag, then the range's minimum, maximum and step or the
// enumeration's count and values. scratch holds scratchSize bytes, at least
// kTaggedRecordOverhead more than any value can take. The first failure ends the walk: 96 for an
// unknown data type, malformed for a field that cannot be read, a stream's write error, or
// current's error.
[[nodiscard]] Result WriteLibraryDescription(const StreamTable& stream, const uint8_t* description,
                                             uint32_t length, uint8_t* scratch,
                                             uint32_t scratchSize, CurrentValueSource* current,
                                             Result malformed);

// Finds the (n+1)-th record with key in a block of tagged records. The walk ends at the first
// record that does not lie wholly within the block; null when it finds no match before that.
[[nodiscard]] const uint8_t* FindTaggedRecord(uint32_t key, const uint8_t* block, uint32_t length,
                                              uint32_t n);

}  // namespace zv
