/*
 * Converts property values between three byte layouts: the library's description fields, packed
 * values, and tagged records with a tag, count and element size in front. The readers turn input
 * bytes into a ValueSpan, which points into the input instead of copying it, and the writers turn
 * a span into packed or tagged form, so the input must outlive the span. WriteLibraryDescription
 * walks a description in field order, and RecordWriter builds each record in a scratch buffer
 * before sending it to the stream. Nothing is rolled back: when a later field fails, the records
 * already written stay in the stream.
 */
#include "operations/prop_desc_converter.h"

#include <cstring>
#include <initializer_list>

#include "streams/result.h"
#include "streams/stream_calls.h"

namespace zv {
namespace {

// Values larger than this could not be given a record size in 32 bits.
constexpr uint64_t kMaxValueBytes = UINT32_MAX - kTaggedRecordOverhead;
// A packed array starts with its element count as a u32.
constexpr uint32_t kArrayPrefixSize = 4;
constexpr uint32_t kLongestString = 255;  // what a u8 length can give

// Form flags as PTP defines them. With any other flag, WriteTypedFields writes no records after
// the flag itself.
constexpr uint8_t kFormRange = 1;
constexpr uint8_t kFormEnumeration = 2;

// Fixed layouts for the description fields whose width does not depend on the property's data
// type.
constexpr DataTypeLayout kUint8Layout{0, 1};
constexpr DataTypeLayout kUint16Layout{0, 2};

// The elements of an array of count elements at the reader's position.
bool ReadElements(WireReader& reader, const DataTypeLayout& layout, uint32_t count,
                  ValueSpan& value) {
    // Multiplied in 64 bits: a count of 0x80000000 with two-byte elements would wrap to 0 in 32
    // bits and pass the checks below.
    const uint64_t bytes = uint64_t{count} * layout.elementSize;
    // The count came from this reader, so a failed read of it shows up in ok(). The limit on bytes
    // also makes the narrowing cast below lossless.
    if (!reader.ok() || bytes > kMaxValueBytes || bytes > reader.remaining()) {
        return false;
    }
    value.kind = ValueKind::kArray;
    value.count = count;
    value.byteCount = static_cast<uint32_t>(bytes);
    value.bytes = reader.Span(value.byteCount);
    return true;
}

// A string's text in an area of kStringAreaSize bytes; false when the area holds no NUL.
bool ReadStringArea(const uint8_t* area, ValueSpan& value) {
    // The whole area is searched, so the caller must have made sure that kStringAreaSize bytes are
    // there.
    const void* nul = std::memchr(area, 0, kStringAreaSize);
    if (nul == nullptr) {
        return false;
    }
    value.kind = ValueKind::kString;
    value.count = 1;
    value.bytes = area;
    // The length excludes the NUL: a NUL at index 3 gives a text of 3 bytes, one at index 0 an
    // empty text.
    value.byteCount = static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - area);
    return true;
}

bool ReadScalar(WireReader& reader, const DataTypeLayout& layout, ValueSpan& value) {
    value.kind = ValueKind::kScalar;
    value.count = 1;
    value.byteCount = layout.elementSize;
    value.bytes = reader.Span(layout.elementSize);
    // A null span is how the reader reports that too few bytes were left.
    return value.bytes != nullptr;
}

// The scalar value of a one- or two-byte field.
uint32_t SmallScalar(const ValueSpan& value) {
    // Needs a value that was read successfully, because its bytes are dereferenced here.
    return value.byteCount == 1 ? value.bytes[0] : WireReader(value.bytes, value.byteCount).U16();
}

// Writes the records of one description to a stream through a scratch buffer.
class RecordWriter {
  public:
    // The stream is kept by reference and the scratch buffer by pointer, so both must outlive the
    // writer. The malformed result is what the caller wants to see for a description that cannot
    // be read.
    RecordWriter(const StreamTable& stream, uint8_t* scratch, uint32_t scratchSize,
                 Result malformed)
        : stream_(stream), scratch_(scratch), scratchSize_(scratchSize), malformed_(malformed) {}

    // Reads the next field of the description and writes it as a record with tag.
    [[nodiscard]] Result Field(WireReader& description, uint32_t tag, const DataTypeLayout& layout,
                               ValueSpan& value) {
        if (!ReadLibraryField(description, layout, value)) {
            return malformed_;
        }
        return Record(tag, layout, value);
    }

    // Builds the record in the scratch buffer and sends it with one write. An array of three u16
    // values takes 18 bytes: three u32 header words and 6 bytes of data.
    [[nodiscard]] Result Record(uint32_t tag, const DataTypeLayout& layout,
                                const ValueSpan& value) {
        const uint32_t size = TaggedRecordSize(value);
        // Must come before WriteTaggedRecord, which has no knowledge of the scratch buffer's size.
        if (size > scratchSize_) {
            return malformed_;
        }
        WriteTaggedRecord(tag, layout, value, scratch_);
        return StreamWriteBlock(stream_, scratch_, size);
    }

    // For a caller that reads a field itself without writing it, as WriteTypedFields does for the
    // current value.
    [[nodiscard]] Result malformed() const { return malformed_; }

  private:
    const StreamTable& stream_;
    uint8_t* scratch_;
    uint32_t scratchSize_;
    Result malformed_;
};

// The fields after the data type: values of the property's type, the form and its values.
Result WriteTypedFields(RecordWriter& writer, WireReader& description, const DataTypeLayout& layout,
                        CurrentValueSource* current) {
    ValueSpan value;
    Result result = writer.Field(description, DPD_FACTORY_DEFAULT, layout, value);
    if (result != VX_OK) {
        return result;
    }

    ValueSpan replacement;
    bool replaced = false;
    // Without a source, the current value in the description is used. A source that fails ends the
    // conversion when the factory default has already been written.
    if (current != nullptr) {
        result = current->Read(layout, replacement, replaced);
        if (result != VX_OK) {
            return result;
        }
    }
    // Read even when a replacement will be written, because the reader has to move past this field
    // to reach the form flag.
    if (!ReadLibraryField(description, layout, value)) {
        return writer.malformed();
    }
    result = writer.Record(DPD_CURRENT_VALUE, layout, replaced ? replacement : value);
    if (result != VX_OK) {
        return result;
    }

    result = writer.Field(description, DPD_FORM_FLAG, kUint8Layout, value);
    if (result != VX_OK) {
        return result;
    }
    const uint32_t form = SmallScalar(value);
    if (form == kFormRange) {
        // The tags are in the order in which the description stores the values; each pass reads
        // the next one.
        for (const uint32_t tag : {DPD_RANGE_MIN, DPD_RANGE_MAX, DPD_RANGE_STEP}) {
            result = writer.Field(description, tag, layout, value);
            if (result != VX_OK) {
                return result;
            }
        }
    } else if (form == kFormEnumeration) {
        result = writer.Field(description, DPD_ENUM_COUNT, kUint16Layout, value);
        // The value is looked at only after a successful read. A count of 3 gives one
        // DPD_ENUM_COUNT record followed by three DPD_ENUM_VALUE records.
        const uint32_t count = result == VX_OK ? SmallScalar(value) : 0;
        for (uint32_t index = 0; index < count && result == VX_OK; ++index) {
            result = writer.Field(description, DPD_ENUM_VALUE, layout, value);
        }
    }
    return result;
}

}  // namespace

// A string needs two bytes beyond its text, for the length in front and the NUL behind: "abc"
// takes 5 bytes. An array of three u16 values takes 4 + 6 = 10.
uint32_t PackedValueSize(const ValueSpan& value) {
    switch (value.kind) {
        case ValueKind::kArray:
            return kArrayPrefixSize + value.byteCount;
        case ValueKind::kString:
            return value.byteCount + 2;
        case ValueKind::kScalar:
            break;
    }
    return value.byteCount;
}

// The caller must provide PackedValueSize(value) bytes at out. The text "abc" becomes 03 61 62 63
// 00.
void WritePackedValue(const ValueSpan& value, uint8_t* out) {
    WireWriter writer(out, PackedValueSize(value));
    if (value.kind == ValueKind::kArray) {
        writer.U32(value.count);
    } else if (value.kind == ValueKind::kString) {
        // One byte holds the length, so a string must not exceed 255 bytes. The length leaves out
        // the closing NUL.
        writer.U8(static_cast<uint8_t>(value.byteCount));
    }
    writer.Bytes(value.bytes, value.byteCount);
    if (value.kind == ValueKind::kString) {
        writer.U8(0);
    }
}

// A string takes its full area however short the text is. An array needs no extra prefix, since
// its count is in the header.
uint32_t TaggedRecordSize(const ValueSpan& value) {
    return kTaggedHeaderSize +
           (value.kind == ValueKind::kString ? kStringAreaSize : value.byteCount);
}

void WriteTaggedRecord(uint32_t tag, const DataTypeLayout& layout, const ValueSpan& value,
                       uint8_t* out) {
    WireWriter writer(out, TaggedRecordSize(value));
    writer.U32(tag);
    if (value.kind == ValueKind::kString) {
        writer.U32(1);
        writer.U32(kStringAreaSize);
        writer.Bytes(value.bytes, value.byteCount);
        // The padding also supplies the NUL that ReadStringArea looks for when it reads the area
        // back.
        writer.Zeros(kStringAreaSize - value.byteCount);
        return;
    }
    writer.U32(value.kind == ValueKind::kArray ? value.count : 1);
    writer.U32(layout.elementSize);
    writer.Bytes(value.bytes, value.byteCount);
}

// Leaves the reader behind the field, so that the next call finds the next one. The fields have to
// be read in their stored order.
bool ReadLibraryField(WireReader& description, const DataTypeLayout& layout, ValueSpan& value) {
    switch (layout.kind()) {
        case ValueKind::kArray: {
            const uint32_t count = description.U32();
            return ReadElements(description, layout, count, value);
        }
        case ValueKind::kString: {
            const uint8_t length = description.U8();
            // Keeps a failed read from being taken for an empty string.
            if (!description.ok()) {
                return false;
            }
            // An empty string has no area after its length byte, so skipping one here would
            // swallow the following fields.
            if (length == 0) {
                value = ValueSpan{ValueKind::kString, 1, nullptr, 0};
                return true;
            }
            // Apart from the zero test, the length byte is not used: the text ends at the first
            // NUL in the area.
            const uint8_t* area = description.Span(kStringAreaSize);
            return area != nullptr && ReadStringArea(area, value);
        }
        case ValueKind::kScalar:
            break;
    }
    return ReadScalar(description, layout, value);
}

// Bytes after the value are ignored, including the NUL behind a string, which is neither required
// nor checked.
bool ReadPackedValue(const uint8_t* data, uint32_t size, const DataTypeLayout& layout,
                     ValueSpan& value) {
    WireReader reader(data, size);
    switch (layout.kind()) {
        case ValueKind::kArray: {
            const uint32_t count = reader.U32();
            return ReadElements(reader, layout, count, value);
        }
        case ValueKind::kString: {
            const uint8_t length = reader.U8();
            value = ValueSpan{ValueKind::kString, 1, reader.Span(length), length};
            return reader.ok();
        }
        case ValueKind::kScalar:
            break;
    }
    return ReadScalar(reader, layout, value);
}

// Picks the record by position, counted from 0 at offset, whatever its tag. FindTaggedRecord, by
// contrast, counts only the records with a given key.
bool ReadTaggedValue(const uint8_t* data, uint32_t size, uint32_t offset, uint32_t n,
                     const DataTypeLayout& layout, ValueSpan& value) {
    WireReader reader(data, size);
    reader.Seek(offset);
    for (uint32_t index = 0;; ++index) {
        (void)reader.U32();  // tag
        const uint32_t count = reader.U32();
        const uint32_t elementSize = reader.U32();
        const uint64_t bytes = uint64_t{count} * elementSize;
        // Checked for the skipped records too. Each pass uses up a header, so the loop ends here
        // at the latest when the data runs out.
        if (!reader.ok() || bytes > reader.remaining()) {
            return false;
        }
        if (index < n) {
            (void)reader.Span(static_cast<size_t>(bytes));
            continue;
        }
        switch (layout.kind()) {
            case ValueKind::kArray:
                return elementSize == layout.elementSize &&
                       ReadElements(reader, layout, count, value);
            case ValueKind::kString:
                // The text limit matters because WritePackedValue has only one byte for the
                // length.
                return count == 1 && elementSize == kStringAreaSize &&
                       ReadStringArea(reader.Span(kStringAreaSize), value) &&
                       value.byteCount <= kLongestString;
            case ValueKind::kScalar:
                break;
        }
        return count == 1 && elementSize == layout.elementSize && ReadScalar(reader, layout, value);
    }
}

// The value comes without a size, so the size is worked out from its own prefix. The length is set
// only on success.
bool EncodeCallerValue(const uint8_t* value, const DataTypeLayout& layout, uint8_t* out,
                       uint32_t capacity, uint32_t& length) {
    uint64_t needed = layout.elementSize;
    if (layout.kind() == ValueKind::kArray) {
        needed = kArrayPrefixSize +
                 uint64_t{WireReader(value, kArrayPrefixSize).U32()} * layout.elementSize;
    } else if (layout.kind() == ValueKind::kString) {
        needed = uint64_t{value[0]} + 2;
    }
    // Done before anything beyond the prefix is read, so a large count cannot lead to reading more
    // than capacity bytes. It also makes the casts to 32 bits lossless.
    if (needed > capacity) {
        return false;
    }
    ValueSpan span;
    if (!ReadPackedValue(value, static_cast<uint32_t>(needed), layout, span)) {
        return false;
    }
    // Written from the span and not copied byte for byte, so a string always ends in 0, whatever
    // byte the caller had there.
    WritePackedValue(span, out);
    length = static_cast<uint32_t>(needed);
    return true;
}

Result WriteLibraryDescription(const StreamTable& stream, const uint8_t* description,
                               uint32_t length, uint8_t* scratch, uint32_t scratchSize,
                               CurrentValueSource* current, Result malformed) {
    WireReader reader(description, length);
    RecordWriter writer(stream, scratch, scratchSize, malformed);
    ValueSpan value;
    auto result = writer.Field(reader, DPD_PROPERTY_CODE, kUint16Layout, value);
    if (result != VX_OK) {
        return result;
    }
    result = writer.Field(reader, DPD_DATA_TYPE, kUint16Layout, value);
    if (result != VX_OK) {
        return result;
    }
    // Taken out now, because reading the next field overwrites value.
    const uint32_t dataType = SmallScalar(value);
    result = writer.Field(reader, DPD_GET_SET, kUint8Layout, value);
    if (result != VX_OK) {
        return result;
    }
    DataTypeLayout layout{};
    // The type is looked up after the first three records have gone out, so an unknown type leaves
    // those in the stream.
    if (!FindDataTypeLayout(dataType, layout)) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    return WriteTypedFields(writer, reader, layout, current);
}

// Returns the start of the record, at its key. With keys 5, 7, 5 in the block, key 5 and n = 1,
// the first match lowers n to 0, the 7 is skipped and the third record is returned.
const uint8_t* FindTaggedRecord(uint32_t key, const uint8_t* block, uint32_t length, uint32_t n) {
    WireReader reader(block, length);
    // A remainder too short for a header ends the search as not found.
    while (reader.remaining() >= kTaggedHeaderSize) {
        const uint8_t* record = block + reader.offset();
        const uint32_t recordKey = reader.U32();
        const uint32_t count = reader.U32();
        const uint64_t bytes = uint64_t{count} * reader.U32();
        // Tested before the key, so a record that overruns the block is not returned even when its
        // key matches.
        if (bytes > reader.remaining()) {
            return nullptr;
        }
        if (recordKey == key) {
            if (n == 0) {
                return record;
            }
            --n;
        }
        (void)reader.Span(static_cast<size_t>(bytes));
    }
    return nullptr;
}

}  // namespace zv
