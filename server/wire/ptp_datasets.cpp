/*
 * Translates between the backend's records and PTP datasets, which carry no field tags: the order
 * and width of the calls are the layout. Writers append to a ByteWriter and hand over its bytes.
 * Parsers read a whole dataset through a ByteReader, check it once at the end for failures and
 * leftover bytes, and only then assign the result, so the caller's object is unchanged on failure.
 */
#include "wire/ptp_datasets.h"

#include <algorithm>

#include "backend/property_records.h"
#include "wire/utf16.h"

namespace zv::server {
namespace {

// Writes the low size bytes of number, lowest first; higher bytes are dropped. The size must not
// exceed 8, because a 64-bit shift by 64 or more is undefined.
void Scalar(ByteWriter& out, size_t size, uint64_t number) {
    for (size_t i = 0; i < size; ++i) {
        out.U8(static_cast<uint8_t>(number >> (8 * i)));
    }
}

// The data type alone picks the member that is written: text for a string, number for the rest.
void Value(ByteWriter& out, uint16_t dataType, const PropValue& value) {
    if (dataType == kPropTypeString) {
        WritePtpString(out, value.text);
    } else {
        Scalar(out, PropElementSize(dataType), value.number);
    }
}

}  // namespace

void WritePtpString(ByteWriter& out, std::string_view text) {
    std::u16string units = TextToUtf16(text);
    // A NUL inside the text would end the string early for a reader that stops there, so the text
    // is cut at it. Without one, find gives npos and substr keeps everything.
    units = units.substr(0, units.find(u'\0'));
    if (units.empty()) {
        out.U8(0);
        return;
    }
    if (units.size() > kPtpStringUnits - 1) {
        // Unit 253 is the last one that fits. If it is a high surrogate, its partner would be cut
        // off, so it goes too: 300 units shrink to 253 instead of 254.
        const bool splitsPair =
            units[kPtpStringUnits - 2] >= 0xD800 && units[kPtpStringUnits - 2] <= 0xDBFF;
        units.resize(kPtpStringUnits - (splitsPair ? 2 : 1));
    }
    // The count includes the NUL and is at most 255, so it fits the byte. "AB" goes out as 03, 41
    // 00, 42 00, 00 00.
    out.U8(static_cast<uint8_t>(units.size() + 1));
    for (const char16_t unit : units) {
        out.U16(unit);
    }
    out.U16(0);
}

std::string ReadPtpString(ByteReader& in) {
    const uint8_t count = in.U8();
    std::u16string units;
    bool ended = false;
    // Units after a NUL are still consumed, so that the cursor ends on the next field. Stopping on
    // a failed reader avoids looping over zeros.
    for (uint8_t i = 0; i < count && in.Ok(); ++i) {
        const char16_t unit = in.U16();
        ended = ended || unit == 0;
        if (!ended) {
            units.push_back(unit);
        }
    }
    // A string cut short by the end of the input gives empty text, not the part read; the caller
    // tells it from a real empty string by Ok().
    return in.Ok() ? Utf16ToUtf8(units) : std::string();
}

void WriteU16Array(ByteWriter& out, std::span<const uint16_t> values) {
    out.U32(static_cast<uint32_t>(values.size()));
    for (const uint16_t value : values) {
        out.U16(value);
    }
}

std::vector<uint8_t> PtpDeviceInfo(const DeviceInfo& info) {
    ByteWriter out;
    out.U16(info.standardVersion);
    out.U32(info.vendorExtensionId);
    out.U16(info.vendorExtensionVersion);
    WritePtpString(out, info.vendorExtensionDesc);
    out.U16(info.functionalMode);
    WriteU16Array(out, info.operations);
    WriteU16Array(out, info.events);
    WriteU16Array(out, info.properties);
    WriteU16Array(out, info.captureFormats);
    WriteU16Array(out, info.imageFormats);
    WritePtpString(out, info.manufacturer);
    WritePtpString(out, info.model);
    WritePtpString(out, info.deviceVersion);
    WritePtpString(out, info.serialNumber);
    return out.Take();
}

void WriteStorageInfoFields(ByteWriter& out, const StorageInfo& info) {
    out.U16(info.storageType);
    out.U16(info.filesystemType);
    out.U16(info.accessCapability);
    out.U64(info.maxCapacity);
    out.U64(info.freeSpaceInBytes);
    out.U32(info.freeSpaceInImages);
}

void WriteObjectInfoFields(ByteWriter& out, const ObjectInfo& info) {
    out.U32(info.storageId);
    out.U16(info.objectFormat);
    out.U16(info.protectionStatus);
    // The field has 32 bits. Plain truncation would send an object of 5 GiB as 1 GiB.
    out.U32(static_cast<uint32_t>(std::min<uint64_t>(info.objectSize, 0xFFFFFFFF)));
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
}

// Must mirror WriteObjectInfoFields field by field, 52 bytes in all. It does not check the reader,
// which is left to the caller, and a size of 0xFFFFFFFF is taken over as that number.
void ReadObjectInfoFields(ByteReader& in, ObjectInfo& info) {
    info.storageId = in.U32();
    info.objectFormat = in.U16();
    info.protectionStatus = in.U16();
    info.objectSize = in.U32();
    info.thumbFormat = in.U16();
    info.thumbCompressedSize = in.U32();
    info.thumbPixWidth = in.U32();
    info.thumbPixHeight = in.U32();
    info.imagePixWidth = in.U32();
    info.imagePixHeight = in.U32();
    info.imageBitDepth = in.U32();
    info.parentObject = in.U32();
    info.associationType = in.U16();
    info.associationDesc = in.U32();
    info.sequenceNumber = in.U32();
}

std::vector<uint8_t> PtpStorageInfo(const StorageInfo& info) {
    ByteWriter out;
    WriteStorageInfoFields(out, info);
    WritePtpString(out, info.storageDescription);
    WritePtpString(out, info.volumeLabel);
    return out.Take();
}

std::vector<uint8_t> PtpObjectInfo(const ObjectInfo& info) {
    ByteWriter out;
    WriteObjectInfoFields(out, info);
    WritePtpString(out, info.filename);
    WritePtpString(out, info.captureDate);
    WritePtpString(out, info.modificationDate);
    WritePtpString(out, info.keywords);
    return out.Take();
}

bool ParsePtpObjectInfo(std::span<const uint8_t> dataset, ObjectInfo& info) {
    ByteReader in(dataset);
    ObjectInfo out;
    ReadObjectInfoFields(in, out);
    out.filename = ReadPtpString(in);
    out.captureDate = ReadPtpString(in);
    out.modificationDate = ReadPtpString(in);
    out.keywords = ReadPtpString(in);
    // Both tests are needed: Ok() catches a dataset that is too short, Remaining() one that is too
    // long.
    if (!in.Ok() || in.Remaining() != 0) {
        return false;
    }
    info = std::move(out);
    return true;
}

std::vector<uint8_t> PtpPropValue(uint16_t dataType, const PropValue& value) {
    ByteWriter out;
    Value(out, dataType, value);
    return out.Take();
}

bool ParsePtpPropValue(uint16_t dataType, std::span<const uint8_t> bytes, PropValue& value) {
    ByteReader in(bytes);
    PropValue read;
    if (dataType == kPropTypeString) {
        read.text = ReadPtpString(in);
    } else {
        const size_t size = PropElementSize(dataType);
        // A type without an element size cannot be read as a number; reading zero bytes would
        // otherwise accept an empty value.
        if (size == 0) {
            return false;
        }
        const std::span<const uint8_t> field = in.Bytes(size);
        // The field is empty when too few bytes were there, and the check below then refuses it.
        // Bytes 34 12 give 0x1234. There is no sign extension: a single byte FF gives 255.
        for (size_t i = 0; i < field.size(); ++i) {
            read.number |= static_cast<uint64_t>(field[i]) << (8 * i);
        }
    }
    if (!in.Ok() || in.Remaining() != 0) {
        return false;
    }
    value = std::move(read);
    return true;
}

std::vector<uint8_t> PtpDevicePropDesc(const PropertyDefinition& definition) {
    const uint16_t type = definition.dataType;
    ByteWriter out;
    out.U16(definition.code);
    out.U16(type);
    out.U8(definition.settable ? 1 : 0);
    Value(out, type, definition.factoryDefault);
    Value(out, type, definition.current);
    // The form flag tells the reader what follows. For a form other than range or enumeration the
    // dataset ends here.
    out.U8(static_cast<uint8_t>(definition.form));
    if (definition.form == PropertyForm::kRange) {
        Value(out, type, definition.minimum);
        Value(out, type, definition.maximum);
        Value(out, type, definition.step);
    } else if (definition.form == PropertyForm::kEnumeration) {
        out.U16(static_cast<uint16_t>(definition.enumeration.size()));
        for (const PropValue& value : definition.enumeration) {
            Value(out, type, value);
        }
    }
    return out.Take();
}

}  // namespace zv::server
