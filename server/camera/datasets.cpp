/*
 * Encodes object-model values as datasets, parses an ObjectInfo record back, and turns seconds
 * into a timestamp text and a file name into a PTP format code. Storage and object records have a
 * fixed size because each text fills a set area, while the device information is packed and varies
 * in length. ParseObjectInfo reads the fields in the order in which BuildObjectInfo writes them,
 * so a change to one needs the same change in the other.
 */
#include "camera/datasets.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "camera/ptp.h"
#include "wire/byte_reader.h"
#include "wire/byte_writer.h"

namespace zv::server {

namespace {

// Text sizes of the fixed records: a length byte (the text's length, without
// its NUL), then the NUL-terminated text in a zero-filled area.
constexpr size_t kLongText = 260;
// Just enough for the 15 characters that DateText gives for a four-digit year, and the NUL.
constexpr size_t kDateText = 16;
constexpr size_t kKeywordsText = 234;

// Two 32-bit writes, low half first: 0x100000002 goes out as 2, then 1.
void U64(ByteWriter& out, uint64_t value) {
    out.U32(static_cast<uint32_t>(value));
    out.U32(static_cast<uint32_t>(value >> 32));
}

void FixedString(ByteWriter& out, const std::string& text, size_t area) {
    // One byte of the area is kept for the NUL, so a 20-character text in the 16-byte date area
    // counts as 15.
    const size_t used = std::min(text.size(), area - 1);
    out.U8(static_cast<uint8_t>(used));
    out.FixedText(text, area);
}

std::string ReadFixedString(ByteReader& in, size_t area) {
    static_cast<void>(in.U8());
    return in.FixedText(area);
}

// A PTP string: the count of UTF-16 units including the NUL (0 for an empty
// text), then the units. The texts here are 8-bit; each byte becomes one unit.
void PtpString(ByteWriter& out, const std::string& text) {
    const size_t used = std::min<size_t>(text.size(), 254);
    if (used == 0) {
        out.U8(0);
        return;
    }
    out.U8(static_cast<uint8_t>(used + 1));
    for (size_t i = 0; i < used; ++i) {
        // The cast to uint8_t keeps a byte such as 0xE9 at 0x00E9; where char is signed, widening
        // it directly would give 0xFFE9.
        out.U16(static_cast<uint8_t>(text[i]));
    }
    out.U16(0);
}

void PtpArray(ByteWriter& out, const std::vector<uint16_t>& values) {
    out.U32(static_cast<uint32_t>(values.size()));
    for (const uint16_t value : values) {
        out.U16(value);
    }
}

}  // namespace

// The numbers take 2 + 2 + 2 + 8 + 8 + 4 = 26 bytes and the texts 2 * 261, which makes 548.
std::vector<uint8_t> BuildStorageInfo(const StorageInfo& info) {
    ByteWriter out(kStorageInfoSize);
    out.U16(info.storageType);
    out.U16(info.filesystemType);
    out.U16(info.accessCapability);
    U64(out, info.maxCapacity);
    U64(out, info.freeSpaceInBytes);
    out.U32(info.freeSpaceInImages);
    FixedString(out, info.storageDescription, kLongText);
    FixedString(out, info.volumeLabel, kLongText);
    return out.Take();
}

// The numbers take 52 bytes; the texts, each with its length byte, take 261 + 17 + 17 + 235 = 530,
// which makes 582. A new or wider field changes the record size that ParseObjectInfo insists on.
std::vector<uint8_t> BuildObjectInfo(const ObjectInfo& info) {
    ByteWriter out(kObjectInfoSize);
    out.U32(info.storageId);
    out.U16(info.objectFormat);
    out.U16(info.protectionStatus);
    out.U32(info.objectCompressedSize);
    out.U16(info.thumbFormat);
    out.U32(info.thumbCompressedSize);
    out.U32(info.thumbPixWidth);
    out.U32(info.thumbPixHeight);
    out.U32(info.imagePixWidth);
    out.U32(info.imagePixHeight);
    out.U32(info.imageBitDepth);
    out.U32(info.parentObject);
    out.U16(info.associationType);
    out.U32(info.associationDesc);
    out.U32(info.sequenceNumber);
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
    out.storageId = in.U32();
    out.objectFormat = in.U16();
    out.protectionStatus = in.U16();
    out.objectCompressedSize = in.U32();
    out.thumbFormat = in.U16();
    out.thumbCompressedSize = in.U32();
    out.thumbPixWidth = in.U32();
    out.thumbPixHeight = in.U32();
    out.imagePixWidth = in.U32();
    out.imagePixHeight = in.U32();
    out.imageBitDepth = in.U32();
    out.parentObject = in.U32();
    out.associationType = in.U16();
    out.associationDesc = in.U32();
    out.sequenceNumber = in.U32();
    out.filename = ReadFixedString(in, kLongText);
    out.captureDate = ReadFixedString(in, kDateText);
    out.modificationDate = ReadFixedString(in, kDateText);
    out.keywords = ReadFixedString(in, kKeywordsText);
    // Tested before info is assigned, so a refused record leaves the caller's value as it was.
    if (!in.Ok()) {
        return false;
    }
    info = std::move(out);
    return true;
}

std::vector<uint8_t> BuildDeviceInfo(const DeviceInfo& info) {
    ByteWriter out;
    out.U16(100);  // StandardVersion 1.00
    out.U32(0);    // VendorExtensionID: none
    out.U16(0);    // VendorExtensionVersion
    PtpString(out, "");
    out.U16(0);  // FunctionalMode: standard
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

// Reads seconds as a count from the Unix epoch and formats it in UTC, with no time zone applied:
// 86399 gives 19700101T235959.
std::string DateText(int64_t seconds) {
    using namespace std::chrono;
    const sys_seconds time{std::chrono::seconds{seconds}};
    // floor goes to the earlier day even before 1970, so the time of day is never negative: -1
    // gives 19691231T235959, where truncation would pick 1 January 1970.
    const sys_days day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss clock{time - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02u%02uT%02d%02d%02d", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()),
                  static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return text;
}

// Goes by what follows the last dot, ignoring ASCII case: "a.txt.JPG" gives kExifJpeg. A name
// without a dot, or with an extension not in the table, gives kUndefined.
uint16_t FormatOfName(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) {
        return ptp_format::kUndefined;
    }
    // When the dot is the last character, dot + 1 equals the length, which substr accepts; the
    // empty extension then matches no entry.
    std::string extension = name.substr(dot + 1);
    for (char& c : extension) {
        // Only A to Z are changed, so the result does not depend on the locale and other bytes
        // stay as they are.
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    // Entries must be lower case, because the extension is lowered before the exact comparison; an
    // entry with a capital would never match.
    static const struct {
        const char* extension;
        uint16_t format;
    } kFormats[] = {
        {"jpg", ptp_format::kExifJpeg}, {"jpeg", ptp_format::kExifJpeg},
        {"bmp", ptp_format::kBmp},      {"gif", ptp_format::kGif},
        {"png", ptp_format::kPng},      {"tif", ptp_format::kTiff},
        {"tiff", ptp_format::kTiff},    {"txt", ptp_format::kText},
        {"htm", ptp_format::kHtml},     {"html", ptp_format::kHtml},
        {"wav", ptp_format::kWav},      {"mp3", ptp_format::kMp3},
        {"avi", ptp_format::kAvi},      {"mpg", ptp_format::kMpeg},
        {"mpeg", ptp_format::kMpeg},    {"mov", ptp_format::kQuickTime},
    };
    for (const auto& known : kFormats) {
        if (extension == known.extension) {
            return known.format;
        }
    }
    return ptp_format::kUndefined;
}

}  // namespace zv::server
