/*
 * Turns numeric PTP codes into printable text by indexing constant arrays. Each array holds the
 * names of one unbroken run of codes, and a Names value pairs it with the code of its first entry,
 * so an entry's position decides which code it names. Where a kind of code has vendor ranges or
 * special values, its lookup tests those before the plain table. A miss travels as a null pointer
 * until OrEmpty makes it an empty string, which Named then reads as "print the number alone".
 */
#include "ptp_names.h"

#include <cstdio>
#include <iterator>

#include "zivodizu/names.h"

namespace vxcam {
namespace {

// A run of consecutive codes from first on.
struct Names {
    uint32_t first;
    const char* const* names;
    size_t count;

    [[nodiscard]] const char* Find(uint32_t code) const {
        // Testing code >= first before subtracting keeps the unsigned difference from wrapping.
        // With first 0x1000, code 0x1001 gives index 1, and a code at first + count or beyond
        // gives null.
        return code >= first && code - first < count ? names[code - first] : nullptr;
    }
};

// Position is the offset from 0x1000, so the entries run to 0x101C; a name inserted or dropped in
// the middle would shift every later one.
constexpr const char* kOperations[] = {
    "Undefined",
    "GetDeviceInfo",
    "OpenSession",
    "CloseSession",
    "GetStorageIDs",
    "GetStorageInfo",
    "GetNumObjects",
    "GetObjectHandles",
    "GetObjectInfo",
    "GetObject",
    "GetThumb",
    "DeleteObject",
    "SendObjectInfo",
    "SendObject",
    "InitiateCapture",
    "FormatStore",
    "ResetDevice",
    "SelfTest",
    "SetObjectProtection",
    "PowerDown",
    "GetDevicePropDesc",
    "GetDevicePropValue",
    "SetDevicePropValue",
    "ResetDevicePropValue",
    "TerminateOpenCapture",
    "MoveObject",
    "CopyObject",
    "GetPartialObject",
    "InitiateOpenCapture",
};

constexpr const char* kProperties[] = {
    "Undefined",
    "BatteryLevel",
    "FunctionalMode",
    "ImageSize",
    "CompressionSetting",
    "WhiteBalance",
    "RGBGain",
    "FNumber",
    "FocalLength",
    "FocusDistance",
    "FocusMode",
    "ExposureMeteringMode",
    "FlashMode",
    "ExposureTime",
    "ExposureProgramMode",
    "ExposureIndex",
    "ExposureBiasCompensation",
    "DateTime",
    "CaptureDelay",
    "StillCaptureMode",
    "Contrast",
    "Sharpness",
    "DigitalZoom",
    "EffectMode",
    "BurstNumber",
    "BurstInterval",
    "TimelapseNumber",
    "TimelapseInterval",
    "FocusMeteringMode",
    "UploadURL",
    "Artist",
    "CopyrightInfo",
};

// The camera's own properties that size a session's transfers.
constexpr const char* kSessionProperties[] = {
    "MaxIncomingDataSize",
    "MaxOutgoingDataSize",
    "VersionAndFlags",
};

constexpr const char* kFormats[] = {
    "Undefined", "Association", "Script", "Executable", "Text", "HTML", "DPOF",
    "AIFF",      "WAV",         "MP3",    "AVI",        "MPEG", "ASF",  "QT",
};

// The two inner "Undefined" entries hold the places of 0x3806 and 0x380C. Without them GIF would
// no longer fall on 0x3807, nor TIFF on 0x380D.
constexpr const char* kImageFormats[] = {
    "UndefinedImage", "EXIF/JPEG", "TIFF/EP", "FlashPix", "BMP",  "CIFF",
    "Undefined",      "GIF",       "JFIF",    "PCD",      "PICT", "PNG",
    "Undefined",      "TIFF",      "TIFF/IT", "JP2",      "JPX",
};

constexpr const char* kDataTypes[] = {
    "INT8", "UINT8", "INT16", "UINT16", "INT32", "UINT32", "INT64", "UINT64", "INT128", "UINT128",
};

constexpr Names kOperationNames{0x1000, kOperations, std::size(kOperations)};
constexpr Names kPropertyNames{0x5000, kProperties, std::size(kProperties)};
constexpr Names kSessionPropertyNames{0xD02E, kSessionProperties, std::size(kSessionProperties)};
constexpr Names kFormatNames{0x3000, kFormats, std::size(kFormats)};
constexpr Names kImageFormatNames{0x3800, kImageFormats, std::size(kImageFormats)};
constexpr Names kDataTypeNames{0x0001, kDataTypes, std::size(kDataTypes)};

// Constructing a std::string from a null pointer is undefined behaviour, so lookup results that
// may be null pass through here.
std::string OrEmpty(const char* name) {
    return name != nullptr ? name : "";
}

}  // namespace

std::string OperationName(uint32_t code) {
    if (code >= 0x9000 && code <= 0x9FFF) {
        return "vendor operation";
    }
    return OrEmpty(kOperationNames.Find(code));
}

std::string ResponseName(uint32_t code) {
    if (code >= 0xA000 && code <= 0xAFFF) {
        return "vendor response";
    }
    // Numbers below 0x2000 are not looked up, so a small result number is not given a name as if
    // it were a PTP response.
    return OrEmpty(code >= 0x2000 && code <= 0xFFFF ? zivodizu::ResultName(code) : nullptr);
}

std::string PropertyName(uint32_t code) {
    // 0xD02E to 0xD030 lie inside the vendor range tested next, so this lookup must come first or
    // they would print as "vendor property".
    if (const char* name = kSessionPropertyNames.Find(code)) {
        return name;
    }
    if (code >= 0xD000 && code <= 0xDFFF) {
        return "vendor property";
    }
    return OrEmpty(kPropertyNames.Find(code));
}

std::string FormatName(uint32_t code) {
    if (const char* name = kFormatNames.Find(code)) {
        return name;
    }
    return OrEmpty(kImageFormatNames.Find(code));
}

std::string DataTypeName(uint32_t type) {
    if (type == 0xFFFF) {
        return "STR";
    }
    // An array type is its element's code plus 0x4000: 0x4006 becomes 6, the sixth entry, and
    // prints as "AUINT32".
    if (type >= 0x4001 && type <= 0x400A) {
// GCC 12 reports an overlapping copy inside libstdc++ here when optimising (GCC bug 105329): the
// literal and the string's own buffer are distinct objects, so the copy never overlaps.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
        return "A" + OrEmpty(kDataTypeNames.Find(type - 0x4000));
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic pop
#endif
    }
    return OrEmpty(kDataTypeNames.Find(type));
}

std::string Hex(uint32_t code) {
    char text[16];
    // The longest text is "0x", eight digits and the terminator, 11 bytes, so it fits the buffer.
    std::snprintf(text, sizeof text, code <= 0xFFFF ? "0x%04X" : "0x%08X",
                  static_cast<unsigned>(code));
    return text;
}

std::string Named(uint32_t code, const std::string& name) {
    return name.empty() ? Hex(code) : Hex(code) + " " + name;
}

}  // namespace vxcam
