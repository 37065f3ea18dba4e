/*
 * Turns object-model values into the bytes of the StorageInfo, ObjectInfo and DeviceInfo datasets,
 * and an ObjectInfo record back into a value. Storage and object records append their texts in
 * fixed areas after the other fields, so their size never changes; the device information uses
 * counted strings and arrays and varies in length. Nothing is kept between calls. The order of the
 * writes is the format, so BuildObjectInfo and ParseObjectInfo must change together.
 */
#include "backend/records.h"

#include <algorithm>

#include "wire/byte_reader.h"
#include "wire/byte_writer.h"
#include "wire/ptp_datasets.h"

namespace zv::server {

namespace {

// Text sizes of the fixed records: a length byte (the text's length, without
// its NUL), then the NUL-terminated text in a zero-filled area.
constexpr size_t kLongText = 260;
// Fifteen characters, as in 20240131T235959, and the NUL.
constexpr size_t kDateText = 16;
constexpr size_t kKeywordsText = 234;

void FixedString(ByteWriter& out, const std::string& text, size_t area) {
    const size_t used = std::min(text.size(), area - 1);
    out.U8(static_cast<uint8_t>(used));
    out.FixedText(text, area);
}

std::string ReadFixedString(ByteReader& in, size_t area) {
    // Read only to step past it: the NUL ends the text, whatever the length byte says.
    static_cast<void>(in.U8());
    return in.FixedText(area);
}

// A PTP string: the count of UTF-16 units including the NUL (0 for an empty
// text), then the units. The texts here are 8-bit; each byte becomes one unit.
void PtpString(ByteWriter& out, const std::string& text) {
    // 254 characters and the NUL give 255, the most the count byte holds; longer texts are cut.
    const size_t used = std::min<size_t>(text.size(), 254);
    if (used == 0) {
        out.U8(0);
        return;
    }
    out.U8(static_cast<uint8_t>(used + 1));
    for (size_t i = 0; i < used; ++i) {
        out.U16(static_cast<uint8_t>(text[i]));
    }
    out.U16(0);
}

// The count is 32 bits wide although the values are 16: three values take 4 + 2 * 3 = 10 bytes.
void PtpArray(ByteWriter& out, const std::vector<uint16_t>& values) {
    out.U32(static_cast<uint32_t>(values.size()));
    for (const uint16_t value : values) {
        out.U16(value);
    }
}

}  // namespace

// Two texts of 1 + 260 bytes leave 26 of the 548 for the other fields.
std::vector<uint8_t> BuildStorageInfo(const StorageInfo& info) {
    ByteWriter out(kStorageInfoSize);
    WriteStorageInfoFields(out, info);
    FixedString(out, info.storageDescription, kLongText);
    FixedString(out, info.volumeLabel, kLongText);
    return out.Take();
}

std::vector<uint8_t> BuildObjectInfo(const ObjectInfo& info) {
    ByteWriter out(kObjectInfoSize);
    WriteObjectInfoFields(out, info);
    FixedString(out, info.filename, kLongText);
    FixedString(out, info.captureDate, kDateText);
    FixedString(out, info.modificationDate, kDateText);
    FixedString(out, info.keywords, kKeywordsText);
    return out.Take();
}

bool ParseObjectInfo(std::span<const uint8_t> record, ObjectInfo& info) {
    if (record.size() != kObjectInfoSize) {
        return false;
    }
    ByteReader in(record);
    ObjectInfo out;
    ReadObjectInfoFields(in, out);
    out.filename = ReadFixedString(in, kLongText);
    out.captureDate = ReadFixedString(in, kDateText);
    out.modificationDate = ReadFixedString(in, kDateText);
    out.keywords = ReadFixedString(in, kKeywordsText);
    if (!in.Ok()) {
        return false;
    }
    // Assigned only once the reads have passed, so a failed parse leaves the caller's info
    // unchanged.
    info = std::move(out);
    return true;
}

std::vector<uint8_t> BuildDeviceInfo(const DeviceInfo& info) {
    ByteWriter out;
    out.U16(info.standardVersion);
    out.U32(info.vendorExtensionId);
    out.U16(info.vendorExtensionVersion);
    PtpString(out, info.vendorExtensionDesc);
    out.U16(info.functionalMode);
    PtpArray(out, info.operations);
    PtpArray(out, info.events);
    PtpArray(out, info.properties);
    PtpArray(out, info.captureFormats);
    PtpArray(out, info.imageFormats);
    PtpString(out, info.manufacturer);
    PtpString(out, info.model);
    PtpString(out, info.deviceVersion);
    PtpString(out, info.serialNumber);
    return out.Take();
}

}  // namespace zv::server
