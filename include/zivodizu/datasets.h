/// @file
/// Decoders for the datasets and records that the camera server sends: DeviceInfo (operation
/// 0x1001), StorageInfoRecord (0x1005), ObjectInfoRecord (0x1008, and the encoder for what
/// SendObjectInfo sends), and the lists of storage IDs (0x1004) and object handles (0x1007).
///
/// The library passes these bytes on without reading them; their layout is the camera server's
/// (every backend of the server produces it). The helpers are header-only: they are compiled
/// into the caller, so they work whatever compiler built the library, and the library keeps
/// exporting only its two functions.
///
/// What the server sends is untrusted input: every decoder reads only the bytes it is given,
/// refuses a dataset that is cut short, whose counts run past its end or whose text has no NUL
/// within its field, and leaves its output unchanged when it refuses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zivodizu/records.h"

namespace zivodizu {

/// Object format of a folder (a PTP association).
inline constexpr uint16_t kFormatAssociation = 0x3001;
/// Object format of a file whose kind the camera does not know.
inline constexpr uint16_t kFormatUndefined = 0x3000;
/// AssociationType of a folder.
inline constexpr uint16_t kAssociationFolder = 0x0001;
/// GetObjectHandles' and GetNumObjects' storage argument for every storage.
inline constexpr uint32_t kAllStorages = 0xFFFFFFFFu;
/// GetObjectHandles' format argument for objects of every format.
inline constexpr uint32_t kAllFormats = 0;
/// GetObjectHandles' parent argument for every object of the storages, folders' contents too.
inline constexpr uint32_t kAllObjects = 0;
/// GetObjectHandles' parent argument for the objects in a storage's root only.
inline constexpr uint32_t kRootOnly = 0xFFFFFFFFu;
/// StorageInfo::accessCapability of a storage that can be written.
inline constexpr uint16_t kAccessReadWrite = 0x0000;
/// StorageInfo::accessCapability of a read-only storage.
inline constexpr uint16_t kAccessReadOnly = 0x0001;
/// ObjectInfo::protectionStatus of an object that cannot be deleted.
inline constexpr uint16_t kProtectionReadOnly = 0x0001;

/// The camera's DeviceInfo dataset (GetDeviceInfo), PTP's layout: 16- and 32-bit fields, arrays
/// of 16-bit codes with a 32-bit count, and PTP strings (a count of UTF-16 units including the
/// NUL, then the units), decoded here to UTF-8.
struct DeviceInfo {
    uint16_t standardVersion = 0;                     ///< 100 for version 1.00
    uint32_t vendorExtensionId = 0;                   ///< the vendor extension, 0 for none
    uint16_t vendorExtensionVersion = 0;              ///< its version
    std::string vendorExtensionDesc;                  ///< its description
    uint16_t functionalMode = 0;                      ///< 0 for the standard mode
    std::vector<uint16_t> operationsSupported;        ///< operation codes
    std::vector<uint16_t> eventsSupported;            ///< event codes (names.h)
    std::vector<uint16_t> devicePropertiesSupported;  ///< device property codes
    std::vector<uint16_t> captureFormats;             ///< object formats InitiateCapture makes
    std::vector<uint16_t> imageFormats;               ///< object formats the camera holds
    std::string manufacturer;                         ///< the maker's name
    std::string model;                                ///< the camera model
    std::string deviceVersion;                        ///< the camera's firmware version
    std::string serialNumber;  ///< the camera's serial number, empty when none
};

/// One storage's information (GetStorageInfo): the fields of the 548-byte StorageInfoRecord.
struct StorageInfo {
    uint16_t storageType = 0;        ///< 0x0003 fixed RAM
    uint16_t filesystemType = 0;     ///< 0x0002 generic hierarchical
    uint16_t accessCapability = 0;   ///< kAccessReadWrite or kAccessReadOnly
    uint64_t maxCapacity = 0;        ///< bytes
    uint64_t freeSpaceInBytes = 0;   ///< 0 for a read-only storage
    uint32_t freeSpaceInImages = 0;  ///< 0xFFFFFFFF: not used
    std::string storageDescription;  ///< what the storage is, for people
    std::string volumeLabel;         ///< the storage's volume label
};

/// One object's information (GetObjectInfo, SendObjectInfo): the fields of the 582-byte
/// ObjectInfoRecord. Texts are the camera's 8-bit texts (file names as its storage holds them).
struct ObjectInfo {
    uint32_t storageId = 0;             ///< the storage that holds the object
    uint16_t objectFormat = 0;          ///< kFormatAssociation for a folder
    uint16_t protectionStatus = 0;      ///< 0 none, kProtectionReadOnly
    uint32_t objectCompressedSize = 0;  ///< bytes; 0xFFFFFFFF from 4 GiB up
    uint16_t thumbFormat = 0;           ///< 0 when the object has no thumbnail
    uint32_t thumbCompressedSize = 0;   ///< the thumbnail's size in bytes
    uint32_t thumbPixWidth = 0;         ///< the thumbnail's width in pixels, 0 when not known
    uint32_t thumbPixHeight = 0;        ///< its height, 0 when not known
    uint32_t imagePixWidth = 0;         ///< the picture's width in pixels, 0 when not known
    uint32_t imagePixHeight = 0;        ///< its height, 0 when not known
    uint32_t imageBitDepth = 0;         ///< its bits per pixel, 0 when not known
    uint32_t parentObject = 0;          ///< the folder's handle, 0 in the storage's root
    uint16_t associationType = 0;       ///< kAssociationFolder for a folder, else 0
    uint32_t associationDesc = 0;       ///< 0
    uint32_t sequenceNumber = 0;        ///< the object's place in a sequence, 0 for none
    std::string filename;               ///< the file's name in its folder
    std::string captureDate;            ///< "YYYYMMDDThhmmss", UTC
    std::string modificationDate;       ///< likewise
    std::string keywords;               ///< empty as a rule
};

/// UTF-16 text as UTF-8, up to its first NUL or count units, whichever comes first.
/// @param units the text's first unit (may be null when count is 0)
/// @param count the most units to read
/// @return the text in UTF-8; an unpaired surrogate becomes '?'
inline std::string Utf8FromUtf16(const char16_t* units, size_t count) {
    std::string text;
    for (size_t i = 0; i < count && units[i] != 0; ++i) {
        uint32_t point = units[i];
        if (point >= 0xD800 && point <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            point = 0x10000 + ((point - 0xD800) << 10) + (units[++i] - 0xDC00u);
        } else if (point >= 0xD800 && point <= 0xDFFF) {
            point = '?';
        }
        if (point < 0x80) {
            text.push_back(static_cast<char>(point));
            continue;
        }
        if (point < 0x800) {
            text.push_back(static_cast<char>(0xC0 | (point >> 6)));
        } else if (point < 0x10000) {
            text.push_back(static_cast<char>(0xE0 | (point >> 12)));
            text.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
        } else {
            text.push_back(static_cast<char>(0xF0 | (point >> 18)));
            text.push_back(static_cast<char>(0x80 | ((point >> 12) & 0x3F)));
            text.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
        }
        text.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    }
    return text;
}

/// Reads the little-endian fields of a dataset, for the decoders here and for a caller's own
/// (property descriptions, vendor data): the first read past the block's end fails the reader,
/// and every later read gives zeros, so that a decoder reads every field and checks ok() once.
class DatasetReader {
  public:
    /// A reader at the start of a block, which stays the caller's.
    /// @param data the block's first byte; may be null (an empty block)
    /// @param size the block's length in bytes
    DatasetReader(const void* data, size_t size) noexcept
        : data_(static_cast<const unsigned char*>(data)), size_(data == nullptr ? 0 : size) {}

    /// @return false once a read went past the block's end (or a field was malformed)
    [[nodiscard]] bool ok() const noexcept { return ok_; }
    /// @return the bytes not read yet; 0 once the reader failed
    [[nodiscard]] size_t left() const noexcept { return ok_ ? size_ - offset_ : 0; }

    /// Takes the next bytes.
    /// @param count how many
    /// @return their address inside the block, or null (and the reader failed) when fewer are
    ///         left
    [[nodiscard]] const unsigned char* Take(size_t count) noexcept {
        if (!ok_ || count > size_ - offset_) {
            ok_ = false;
            return nullptr;
        }
        const unsigned char* at = data_ + offset_;
        offset_ += count;
        return at;
    }
    /// Reads a little-endian unsigned number.
    /// @param width its size in bytes, 1 to 8
    /// @return the number; 0 when the block ends first
    [[nodiscard]] uint64_t Number(size_t width) noexcept {
        const unsigned char* at = Take(width);
        uint64_t value = 0;
        for (size_t i = 0; at != nullptr && i < width; ++i) {
            value |= static_cast<uint64_t>(at[i]) << (8 * i);
        }
        return value;
    }
    /// @return the next byte; 0 when the block ends first
    [[nodiscard]] uint8_t U8() noexcept { return static_cast<uint8_t>(Number(1)); }
    /// @return the next 16-bit number; 0 when the block ends first
    [[nodiscard]] uint16_t U16() noexcept { return static_cast<uint16_t>(Number(2)); }
    /// @return the next 32-bit number; 0 when the block ends first
    [[nodiscard]] uint32_t U32() noexcept { return static_cast<uint32_t>(Number(4)); }
    /// @return the next 64-bit number; 0 when the block ends first
    [[nodiscard]] uint64_t U64() noexcept { return Number(8); }

    /// Reads a text field of the fixed records: a length byte (not read), then the
    /// NUL-terminated text in a zero-filled area. Fails the reader when the area holds no NUL.
    /// @param area the area's size in bytes
    /// @return the text; empty once the reader failed
    [[nodiscard]] std::string FixedText(size_t area) {
        static_cast<void>(U8());
        const unsigned char* at = Take(area);
        if (at == nullptr) {
            return {};
        }
        const void* nul = std::memchr(at, 0, area);
        if (nul == nullptr) {
            ok_ = false;
            return {};
        }
        return std::string(reinterpret_cast<const char*>(at),
                           static_cast<size_t>(static_cast<const unsigned char*>(nul) - at));
    }

    /// Reads a PTP string: a count of UTF-16 units including the NUL (0: empty), then the units.
    /// @return the text in UTF-8, up to its first NUL unit (an unpaired surrogate becomes '?');
    ///         empty once the reader failed
    [[nodiscard]] std::string PtpString() {
        const uint8_t count = U8();
        std::u16string units;
        for (uint8_t i = 0; i < count && ok_; ++i) {
            units.push_back(static_cast<char16_t>(U16()));
        }
        return ok_ ? Utf8FromUtf16(units.data(), units.size()) : std::string();
    }

    /// Reads a PTP array of 16-bit values: a 32-bit count, then the elements. Fails the reader
    /// when the count runs past the block's end.
    /// @return the elements; empty once the reader failed
    [[nodiscard]] std::vector<uint16_t> U16Array() {
        const uint32_t count = U32();
        std::vector<uint16_t> values;
        if (count > left() / 2) {
            ok_ = false;
            return values;
        }
        values.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            values.push_back(U16());
        }
        return values;
    }

  private:
    const unsigned char* data_;
    size_t size_;
    size_t offset_ = 0;
    bool ok_ = true;
};

namespace detail {

/// Writes little-endian fields into a fixed record, from its start on.
class RecordWriter {
  public:
    explicit RecordWriter(unsigned char* at) noexcept : at_(at) {}

    void Number(uint64_t value, size_t width) noexcept {
        for (size_t i = 0; i < width; ++i) {
            *at_++ = static_cast<unsigned char>(value >> (8 * i));
        }
    }
    /// A text field: its length byte, then the text, in a zero-filled area of the given size;
    /// false when the text holds a NUL, does not fit with its own NUL, or is longer than its
    /// length byte can say (255).
    [[nodiscard]] bool FixedText(const std::string& text, size_t area) noexcept {
        if (text.size() >= area || text.size() > 255 || text.find('\0') != std::string::npos) {
            return false;
        }
        *at_++ = static_cast<unsigned char>(text.size());
        std::memcpy(at_, text.data(), text.size());
        at_ += area;
        return true;
    }

  private:
    unsigned char* at_;
};

inline constexpr size_t kLongText = 260;
inline constexpr size_t kDateText = 16;
inline constexpr size_t kKeywordsText = 234;

}  // namespace detail

/// Decodes a DeviceInfo dataset (the bytes GetDeviceInfo wrote to its stream).
/// @param data the dataset's first byte; may be null when size is 0
/// @param size the dataset's length in bytes
/// @param[out] info receives the fields; left unchanged when the dataset is refused
/// @return true when the dataset is whole; false when it is cut short or an array's count runs
///         past its end (bytes after the last field are allowed and not read)
[[nodiscard]] inline bool DecodeDeviceInfo(const void* data, size_t size, DeviceInfo& info) {
    DatasetReader in(data, size);
    DeviceInfo out;
    out.standardVersion = in.U16();
    out.vendorExtensionId = in.U32();
    out.vendorExtensionVersion = in.U16();
    out.vendorExtensionDesc = in.PtpString();
    out.functionalMode = in.U16();
    out.operationsSupported = in.U16Array();
    out.eventsSupported = in.U16Array();
    out.devicePropertiesSupported = in.U16Array();
    out.captureFormats = in.U16Array();
    out.imageFormats = in.U16Array();
    out.manufacturer = in.PtpString();
    out.model = in.PtpString();
    out.deviceVersion = in.PtpString();
    out.serialNumber = in.PtpString();
    if (!in.ok()) {
        return false;
    }
    info = std::move(out);
    return true;
}

/// Decodes a DeviceInfo dataset held in a vector (a VectorStream's bytes).
/// @param data the dataset
/// @param[out] info receives the fields; left unchanged when the dataset is refused
/// @return as DecodeDeviceInfo(const void*, size_t, DeviceInfo&)
[[nodiscard]] inline bool DecodeDeviceInfo(const std::vector<unsigned char>& data,
                                           DeviceInfo& info) {
    return DecodeDeviceInfo(data.data(), data.size(), info);
}

/// Decodes a StorageInfoRecord held as bytes.
/// @param data the record's first byte
/// @param size its length: anything but sizeof(StorageInfoRecord) (548) is refused
/// @param[out] info receives the fields; left unchanged when the record is refused
/// @return false when the size is wrong or a text field has no NUL within its area
[[nodiscard]] inline bool DecodeStorageInfo(const void* data, size_t size, StorageInfo& info) {
    if (size != sizeof(StorageInfoRecord)) {
        return false;
    }
    DatasetReader in(data, size);
    StorageInfo out;
    out.storageType = in.U16();
    out.filesystemType = in.U16();
    out.accessCapability = in.U16();
    out.maxCapacity = in.U64();
    out.freeSpaceInBytes = in.U64();
    out.freeSpaceInImages = in.U32();
    out.storageDescription = in.FixedText(detail::kLongText);
    out.volumeLabel = in.FixedText(detail::kLongText);
    if (!in.ok()) {
        return false;
    }
    info = std::move(out);
    return true;
}

/// Decodes the StorageInfoRecord that GetStorageInfo filled.
/// @param record the record
/// @param[out] info receives the fields; left unchanged when the record is refused
/// @return false when a text field has no NUL within its area
[[nodiscard]] inline bool DecodeStorageInfo(const StorageInfoRecord& record, StorageInfo& info) {
    return DecodeStorageInfo(record.bytes, sizeof record.bytes, info);
}

/// Decodes an ObjectInfoRecord held as bytes.
/// @param data the record's first byte
/// @param size its length: anything but sizeof(ObjectInfoRecord) (582) is refused
/// @param[out] info receives the fields; left unchanged when the record is refused
/// @return false when the size is wrong or a text field has no NUL within its area
[[nodiscard]] inline bool DecodeObjectInfo(const void* data, size_t size, ObjectInfo& info) {
    if (size != sizeof(ObjectInfoRecord)) {
        return false;
    }
    DatasetReader in(data, size);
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
    out.filename = in.FixedText(detail::kLongText);
    out.captureDate = in.FixedText(detail::kDateText);
    out.modificationDate = in.FixedText(detail::kDateText);
    out.keywords = in.FixedText(detail::kKeywordsText);
    if (!in.ok()) {
        return false;
    }
    info = std::move(out);
    return true;
}

/// Decodes the ObjectInfoRecord that GetObjectInfo filled.
/// @param record the record
/// @param[out] info receives the fields; left unchanged when the record is refused
/// @return false when a text field has no NUL within its area
[[nodiscard]] inline bool DecodeObjectInfo(const ObjectInfoRecord& record, ObjectInfo& info) {
    return DecodeObjectInfo(record.bytes, sizeof record.bytes, info);
}

/// Builds the ObjectInfoRecord that SendObjectInfo announces a new object with. The camera reads
/// objectFormat, objectCompressedSize and filename from it; every field is written.
/// @param info the object's fields
/// @param[out] record receives the record; left unchanged when a text does not fit
/// @return false when a text holds a NUL or is longer than its field allows (filename 255
///         bytes, the dates 15, keywords 233): a name is refused rather than cut
[[nodiscard]] inline bool EncodeObjectInfo(const ObjectInfo& info, ObjectInfoRecord& record) {
    ObjectInfoRecord out{};
    detail::RecordWriter at(out.bytes);
    at.Number(info.storageId, 4);
    at.Number(info.objectFormat, 2);
    at.Number(info.protectionStatus, 2);
    at.Number(info.objectCompressedSize, 4);
    at.Number(info.thumbFormat, 2);
    at.Number(info.thumbCompressedSize, 4);
    at.Number(info.thumbPixWidth, 4);
    at.Number(info.thumbPixHeight, 4);
    at.Number(info.imagePixWidth, 4);
    at.Number(info.imagePixHeight, 4);
    at.Number(info.imageBitDepth, 4);
    at.Number(info.parentObject, 4);
    at.Number(info.associationType, 2);
    at.Number(info.associationDesc, 4);
    at.Number(info.sequenceNumber, 4);
    if (!at.FixedText(info.filename, detail::kLongText) ||
        !at.FixedText(info.captureDate, detail::kDateText) ||
        !at.FixedText(info.modificationDate, detail::kDateText) ||
        !at.FixedText(info.keywords, detail::kKeywordsText)) {
        return false;
    }
    record = out;
    return true;
}

/// Decodes a list of storage IDs (GetStorageIDs) or object handles (GetObjectHandles): a PTP
/// array of 32-bit values, a 32-bit count followed by exactly that many elements.
/// @param data the list's first byte; may be null when size is 0
/// @param size the list's length in bytes
/// @param[out] ids receives the elements in order; left unchanged when the list is refused
/// @return false when the list is shorter than its count says or has bytes beyond it
[[nodiscard]] inline bool DecodeIdList(const void* data, size_t size, std::vector<uint32_t>& ids) {
    DatasetReader in(data, size);
    const uint32_t count = in.U32();
    if (!in.ok() || in.left() % 4 != 0 || in.left() / 4 != count) {
        return false;
    }
    std::vector<uint32_t> out;
    out.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        out.push_back(in.U32());
    }
    ids = std::move(out);
    return true;
}

/// Decodes a list of storage IDs or object handles held in a vector (a VectorStream's bytes).
/// @param data the list
/// @param[out] ids receives the elements in order; left unchanged when the list is refused
/// @return as DecodeIdList(const void*, size_t, std::vector<uint32_t>&)
[[nodiscard]] inline bool DecodeIdList(const std::vector<unsigned char>& data,
                                       std::vector<uint32_t>& ids) {
    return DecodeIdList(data.data(), data.size(), ids);
}

/// The object format that the camera gives a file of this name, by its extension in any case:
/// the format to announce a file with in SendObjectInfo.
/// @param name the file's name
/// @return jpg/jpeg 0x3801, bmp 0x3804, gif 0x3807, png 0x380B, tif/tiff 0x380D, txt 0x3004,
///         htm/html 0x3005, wav 0x3008, mp3 0x3009, avi 0x300A, mpg/mpeg 0x300B, mov 0x300D;
///         kFormatUndefined for any other name
[[nodiscard]] inline uint16_t ObjectFormatOfName(std::string_view name) noexcept {
    struct Extension {
        std::string_view extension;
        uint16_t format;
    };
    static constexpr Extension kExtensions[] = {
        {"jpg", 0x3801}, {"jpeg", 0x3801}, {"bmp", 0x3804},  {"gif", 0x3807},
        {"png", 0x380B}, {"tif", 0x380D},  {"tiff", 0x380D}, {"txt", 0x3004},
        {"htm", 0x3005}, {"html", 0x3005}, {"wav", 0x3008},  {"mp3", 0x3009},
        {"avi", 0x300A}, {"mpg", 0x300B},  {"mpeg", 0x300B}, {"mov", 0x300D},
    };
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) {
        return kFormatUndefined;
    }
    const std::string_view extension = name.substr(dot + 1);
    for (const Extension& known : kExtensions) {
        if (known.extension.size() != extension.size()) {
            continue;
        }
        bool same = true;
        for (size_t i = 0; same && i < extension.size(); ++i) {
            const char c = extension[i];
            same =
                (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == known.extension[i];
        }
        if (same) {
            return known.format;
        }
    }
    return kFormatUndefined;
}

}  // namespace zivodizu
