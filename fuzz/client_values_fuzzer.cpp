// Property values and descriptions in their three encodings: a model-data description written
// out as tagged records, a block of tagged records searched and read, a packed value read. A
// value read in one encoding is written in the others and read back, and must come back the same.
//
// Input: option byte (bits 0-1: description, tagged block, packed value; the tagged block's
// record index n in bits 2-7), u16 the data type, u32 the search key, then the bytes, as they
// stand.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "operations/data_types.h"
#include "operations/prop_desc_converter.h"
#include "support/fuzz_input.h"
#include "support/fuzz_stream.h"
#include "zivodizu/codes.h"

namespace {

using namespace zv;

bool SameValue(const ValueSpan& a, const ValueSpan& b) {
    return a.kind == b.kind && a.count == b.count && a.byteCount == b.byteCount &&
           (a.byteCount == 0 || std::memcmp(a.bytes, b.bytes, a.byteCount) == 0);
}

// Writes value as a packed value and as a tagged record and reads both back.
void RoundTrip(const DataTypeLayout& layout, const ValueSpan& value) {
    (void)fuzz::Touch(value.bytes, value.byteCount);
    std::vector<uint8_t> packed(PackedValueSize(value));
    WritePackedValue(value, packed.data());
    ValueSpan again;
    if (!ReadPackedValue(packed.data(), static_cast<uint32_t>(packed.size()), layout, again) ||
        !SameValue(value, again)) {
        std::abort();
    }
    std::vector<uint8_t> record(TaggedRecordSize(value));
    WriteTaggedRecord(DPD_CURRENT_VALUE, layout, value, record.data());
    // A tagged record holds a string up to its first NUL.
    ValueSpan expected = value;
    if (value.kind == ValueKind::kString) {
        const void* nul = std::memchr(value.bytes, 0, value.byteCount);
        if (nul != nullptr) {
            expected.byteCount =
                static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - value.bytes);
        }
    }
    if (!ReadTaggedValue(record.data(), static_cast<uint32_t>(record.size()), 0, 0, layout,
                         again) ||
        !SameValue(expected, again)) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const uint8_t options = input.Byte();
    const uint32_t type = input.Byte() | (uint32_t{input.Byte()} << 8);
    const uint32_t key = input.U32();
    const auto bytes = input.Remaining();
    const uint32_t length = static_cast<uint32_t>(bytes.size());
    DataTypeLayout layout{};
    switch (options & 3u) {
        case 0: {
            fuzz::FuzzStream stream;
            uint32_t error = 0;
            stream.table()->open(stream.table()->context, kStreamModeWrite, &error);
            // No value of a description is larger than the description.
            std::vector<uint8_t> scratch(size_t{length} + kTaggedRecordOverhead);
            (void)WriteLibraryDescription(*stream.table(), bytes.data(), length, scratch.data(),
                                          static_cast<uint32_t>(scratch.size()), nullptr,
                                          zv::VX_ERR_COMMUNICATION);
            return 0;
        }
        case 1: {
            const uint8_t* found = FindTaggedRecord(key, bytes.data(), length, options >> 2);
            if (found != nullptr) {
                // What is found lies wholly within the block.
                uint32_t header[3];
                if (found < bytes.data() ||
                    uint64_t(found - bytes.data()) + sizeof header > length) {
                    std::abort();
                }
                std::memcpy(header, found, sizeof header);
                if (uint64_t(found - bytes.data()) + sizeof header +
                        uint64_t{header[1]} * header[2] >
                    length) {
                    std::abort();
                }
            }
            if (!FindDataTypeLayout(type, layout)) {
                return 0;
            }
            ValueSpan value;
            if (ReadTaggedValue(bytes.data(), length, key % (length + 1), options >> 2, layout,
                                value)) {
                RoundTrip(layout, value);
            }
            return 0;
        }
        default: {
            if (!FindDataTypeLayout(type, layout)) {
                return 0;
            }
            ValueSpan value;
            if (ReadPackedValue(bytes.data(), length, layout, value)) {
                RoundTrip(layout, value);
            }
            return 0;
        }
    }
}
