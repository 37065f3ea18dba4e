/*
 * Converts property values between the library's tagged records, a packed byte form and text.
 * ParseDescription feeds tagged records to DescriptionParser, which checks their order and stores
 * each value packed in a PropertyValue; ValueText prints such a value and ParseValue builds one
 * from text. Packed scalars are little-endian, arrays put a four-byte count before their elements,
 * and strings have a length byte before and a zero after their characters. ElementSize is the type
 * table that all of them share. The two parsers leave their output untouched on failure, and
 * ValueText answers "?" for bytes that do not fit the type.
 */
#include "camera_records.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "ptp_names.h"
#include "zivodizu/codes.h"

namespace vxcam {
namespace {

using Reader = zivodizu::DatasetReader;

// value's little-endian bytes, zeros beyond its eighth.
void Put(Bytes& out, uint64_t value, size_t width) {
    for (size_t i = 0; i < width; ++i) {
        // Shifting a 64-bit value by 64 or more is undefined, so bytes from the ninth on are not
        // computed from value.
        out.push_back(i < 8 ? static_cast<unsigned char>(value >> (8 * i)) : 0);
    }
}

// A string record is one element of exactly this many bytes, however short its text.
constexpr size_t kStringArea = 260;
// Keeps the length within the single byte that precedes packed text. Longer text is cut when it
// comes from a record and refused when it comes from ParseValue.
constexpr size_t kMaxStringLength = 254;

bool IsSigned(uint16_t scalar) {
    // Scalar codes 1 to 10 run in pairs of equal width with the signed type first: 3 is signed and
    // 4 unsigned, both of 16 bits.
    return scalar % 2 == 1;
}

bool IsArray(uint16_t type) {
    // An array code is its element's scalar code plus 0x4000, so 0x4004 is an array of type 4.
    return type >= 0x4001 && type <= 0x400A;
}

// A scalar's value as text, from its little-endian bytes.
std::string ScalarText(uint16_t scalar, const unsigned char* bytes) {
    const uint32_t size = ElementSize(scalar);
    if (size == 16) {
        std::string text = "0x";
        // Counts down because the most significant byte is last in memory but first in the text.
        // Testing before decrementing lets the unsigned index stop after byte 0.
        for (uint32_t i = size; i-- > 0;) {
            char digits[3];
            std::snprintf(digits, sizeof digits, "%02X", bytes[i]);
            text += digits;
        }
        return text;
    }
    uint64_t value = 0;
    for (uint32_t i = 0; i < size; ++i) {
        value |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    }
    // Extends the sign bit to 64 bits before the cast. Type 3 with bytes FE FF gives 0xFFFE; bit
    // 15 is set, so the upper 48 bits are filled and the text is -2. Eight-byte values need no
    // filling, and shifting by 64 would be undefined.
    if (IsSigned(scalar) && size < 8 && (value >> (8 * size - 1)) != 0) {
        value |= ~uint64_t{0} << (8 * size);
    }
    return IsSigned(scalar) ? std::to_string(static_cast<int64_t>(value)) : std::to_string(value);
}

// One number of a scalar type: decimal or 0x-prefixed, a minus sign for the signed types. The
// 128-bit types take numbers of up to 64 bits.
bool ParseScalar(uint16_t scalar, std::string text, Bytes& out) {
    // Expects a scalar code from 1 to 10: ParseValue checks plain types first, and takes 0x4000
    // off array types.
    const uint32_t size = ElementSize(scalar);
    // For text of spaces alone the search returns npos, which erases everything; the next line
    // then erases from npos + 1, which is 0. The empty result is refused below.
    text.erase(0, text.find_first_not_of(' '));
    text.erase(text.find_last_not_of(' ') + 1);
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) {
        text.erase(0, 1);
    }
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    if (digits.empty() || (negative && !IsSigned(scalar))) {
        return false;
    }
    const uint64_t base = hex ? 16 : 10;
    uint64_t magnitude = 0;
    for (const char c : digits) {
        const auto u = static_cast<unsigned char>(c);
        const int digit = std::isdigit(u)                ? c - '0'
                          : hex && std::isxdigit(u) != 0 ? std::tolower(u) - 'a' + 10
                                                         : -1;
        // Tests for overflow before multiplying. In decimal, 1844674407370955161 may still take
        // the digit 5, which gives UINT64_MAX, but not 6.
        if (digit < 0 || magnitude > (UINT64_MAX - static_cast<uint64_t>(digit)) / base) {
            return false;
        }
        magnitude = magnitude * base + static_cast<uint64_t>(digit);
    }
    const uint32_t bits = std::min<uint32_t>(8 * size, 64);
    const uint64_t unsignedMax = bits == 64 ? UINT64_MAX : (uint64_t{1} << bits) - 1;
    // The limits for a signed 16-bit type are 32767 and, with a minus sign, 32768. Hexadecimal is
    // a magnitude too, so 0xFFFF is refused there and -1 must be written. A 128-bit type takes any
    // 64-bit magnitude, but a negative one only up to 2 to the power 63.
    const uint64_t positiveMax = IsSigned(scalar) && size <= 8 ? unsignedMax >> 1 : unsignedMax;
    const uint64_t negativeMax = size <= 8 ? positiveMax + 1 : uint64_t{1} << 63;
    if (magnitude > (negative ? negativeMax : positiveMax)) {
        return false;
    }
    // Two's complement in unsigned arithmetic: -2 becomes 0xFFFFFFFFFFFFFFFE, stored in two bytes
    // as FE FF. In a 128-bit type the fill byte carries the sign through the upper eight bytes.
    const uint64_t value = negative ? ~magnitude + 1 : magnitude;
    for (uint32_t i = 0; i < size; ++i) {
        const unsigned char fill = negative ? 0xFF : 0x00;
        out.push_back(i < 8 ? static_cast<unsigned char>(value >> (8 * i)) : fill);
    }
    return true;
}

// A tagged record's value in the packed encoding; false when it does not match the type.
bool PackedFromRecord(uint16_t type, uint32_t count, uint32_t elementSize,
                      const unsigned char* bytes, Bytes& packed) {
    packed.clear();
    if (type == kTypeString) {
        if (count != 1 || elementSize != kStringArea) {
            return false;
        }
        const auto* text = reinterpret_cast<const char*>(bytes);
        // The area may be full without a terminating zero, so the search is bounded. The text AB
        // packs as 02 41 42 00.
        const size_t length = std::min(strnlen(text, kStringArea), kMaxStringLength);
        packed.push_back(static_cast<unsigned char>(length));
        packed.insert(packed.end(), bytes, bytes + length);
        packed.push_back(0);
        return true;
    }
    const uint32_t size = ElementSize(type);
    if (size == 0 || elementSize != size) {
        return false;
    }
    // Only arrays carry their count: three 16-bit elements pack as 03 00 00 00 and six bytes. A
    // scalar has no room for one, so it must have exactly one element.
    if (IsArray(type)) {
        Put(packed, count, 4);
    } else if (count != 1) {
        return false;
    }
    packed.insert(packed.end(), bytes, bytes + static_cast<size_t>(count) * size);
    return true;
}

}  // namespace

// Gives the size of one element for an array and of one character for a string. Callers take 0 to
// mean an unknown type.
uint32_t ElementSize(uint16_t type) {
    static constexpr uint32_t kSizes[] = {1, 1, 2, 2, 4, 4, 8, 8, 16, 16};
    const uint16_t scalar = IsArray(type) ? static_cast<uint16_t>(type - 0x4000) : type;
    if (type == kTypeString) {
        return 1;
    }
    return scalar >= 1 && scalar <= 10 ? kSizes[scalar - 1] : 0;
}

namespace {

// One tagged record of a description: its tag, its element count and size, and its bytes.
struct TaggedRecord {
    uint32_t tag = 0;
    uint32_t count = 0;
    uint32_t elementSize = 0;
    const unsigned char* bytes = nullptr;
};

// Reads the next tagged record; false when its header or its bytes are cut short.
bool ReadTaggedRecord(Reader& in, TaggedRecord& record) {
    record.tag = in.U32();
    record.count = in.U32();
    record.elementSize = in.U32();
    // Divides instead of multiplying because the product can wrap in 32 bits: 0x40000001 elements
    // of 4 bytes would seem to need only 4. The first test keeps a zero size out of the division.
    if (!in.ok() || (record.elementSize != 0 && record.count > in.left() / record.elementSize)) {
        return false;
    }
    record.bytes = in.Take(static_cast<size_t>(record.count) * record.elementSize);
    return in.ok();
}

// A record of one element of size bytes (1 or 2) as a number; false when it is not one.
bool SmallNumber(const TaggedRecord& record, uint32_t size, uint32_t& number) {
    if (record.count != 1 || record.elementSize != size) {
        return false;
    }
    number = size == 1 ? record.bytes[0]
                       : static_cast<uint32_t>(record.bytes[0] | (record.bytes[1] << 8));
    return true;
}

// Takes a description's records in their fixed order: each record names the tag that must
// follow it, 0 once the description is whole.
class DescriptionParser {
  public:
    // Takes the next record; false when it is not the one expected or is malformed.
    [[nodiscard]] bool Take(const TaggedRecord& record) {
        // The order is checked before anything is stored, so a repeated, skipped or early record
        // fails. After the last record expected_ is 0, and a further record with a nonzero tag no
        // longer matches.
        return record.tag == expected_ && TakeHead(record);
    }

    // A description ends after its form: the records after the form flag must all be there.
    [[nodiscard]] bool Whole() const { return typeKnown_ && expected_ == 0; }

    // ParseDescription moves the result out of here, and only once Whole holds.
    [[nodiscard]] PropertyDescription& description() { return out_; }

  private:
    // The records up to the form flag; the others are the form's.
    bool TakeHead(const TaggedRecord& record) {
        uint32_t number = 0;
        switch (record.tag) {
            case DPD_PROPERTY_CODE:
                if (!SmallNumber(record, 2, number)) {
                    return false;
                }
                out_.code = static_cast<uint16_t>(number);
                expected_ = DPD_DATA_TYPE;
                return true;
            case DPD_DATA_TYPE:
                // An unknown type ends the parse here, since the size of the value records that
                // follow depends on it.
                if (!SmallNumber(record, 2, number) ||
                    ElementSize(static_cast<uint16_t>(number)) == 0) {
                    return false;
                }
                out_.type = static_cast<uint16_t>(number);
                typeKnown_ = true;
                expected_ = DPD_GET_SET;
                return true;
            case DPD_GET_SET:
                if (!SmallNumber(record, 1, number)) {
                    return false;
                }
                out_.getSet = static_cast<uint8_t>(number);
                expected_ = DPD_FACTORY_DEFAULT;
                return true;
            case DPD_FACTORY_DEFAULT:
                // Moving on before the value is checked does no harm, because ParseDescription
                // drops the whole parser at the first false.
                expected_ = DPD_CURRENT_VALUE;
                return Value(record, out_.factoryDefault);
            case DPD_CURRENT_VALUE:
                expected_ = DPD_FORM_FLAG;
                return Value(record, out_.current);
            case DPD_FORM_FLAG:
                if (!SmallNumber(record, 1, number)) {
                    return false;
                }
                out_.form = static_cast<uint8_t>(number);
                // A form that is neither a range nor an enumeration has no records of its own, so
                // the description is complete.
                expected_ = out_.form == kFormRange         ? DPD_RANGE_MIN
                            : out_.form == kFormEnumeration ? DPD_ENUM_COUNT
                                                            : 0;
                return true;
            default:
                return TakeForm(record);
        }
    }

    // The records of a range or an enumeration form.
    bool TakeForm(const TaggedRecord& record) {
        uint32_t number = 0;
        switch (record.tag) {
            case DPD_RANGE_MIN:
                expected_ = DPD_RANGE_MAX;
                return Value(record, out_.minimum);
            case DPD_RANGE_MAX:
                expected_ = DPD_RANGE_STEP;
                return Value(record, out_.maximum);
            case DPD_RANGE_STEP:
                expected_ = 0;
                return Value(record, out_.step);
            case DPD_ENUM_COUNT:
                if (!SmallNumber(record, 2, number)) {
                    return false;
                }
                enumLeft_ = number;
                // A count of zero finishes the description at once; waiting for a value would let
                // the unsigned countdown wrap.
                expected_ = enumLeft_ > 0 ? DPD_ENUM_VALUE : 0;
                return true;
            case DPD_ENUM_VALUE:
                // Reached only while values are due, so enumLeft_ is at least 1 here. With a count
                // of 2, the first value leaves 1 and asks for another, and the second leaves 0 and
                // ends the description.
                expected_ = --enumLeft_ > 0 ? DPD_ENUM_VALUE : 0;
                return Value(record, out_.enumeration.emplace_back());
            default:
                return false;
        }
    }

    // A value record of the description's type.
    bool Value(const TaggedRecord& record, PropertyValue& target) const {
        // The type is already known, as its record must come before every value record. It is
        // stored with each value so that ValueText can read the bytes without the description.
        target.type = out_.type;
        return PackedFromRecord(out_.type, record.count, record.elementSize, record.bytes,
                                target.packed);
    }

    PropertyDescription out_;
    uint32_t expected_ = DPD_PROPERTY_CODE;
    bool typeKnown_ = false;
    uint32_t enumLeft_ = 0;
};

}  // namespace

bool ParseDescription(const Bytes& data, PropertyDescription& description) {
    Reader in(data.data(), data.size());
    DescriptionParser parser;
    while (in.left() > 0) {
        TaggedRecord record;
        // The order matters: the record's bytes are set only when ReadTaggedRecord succeeds.
        if (!ReadTaggedRecord(in, record) || !parser.Take(record)) {
            return false;
        }
    }
    // Catches data that stops between two records, and empty data, which never enters the loop.
    if (!parser.Whole()) {
        return false;
    }
    description = std::move(parser.description());
    return true;
}

std::string ValueText(const PropertyValue& value) {
    const Bytes& packed = value.packed;
    if (value.type == kTypeString) {
        // The 2 stands for the length byte and the final zero: 02 41 42 00 has four bytes for two
        // characters.
        if (packed.empty() || packed.size() != static_cast<size_t>(packed[0]) + 2) {
            return "?";
        }
// GCC 12 reports an overlapping copy inside libstdc++ here when optimising (GCC bug 105329): the
// literal and the string's own buffer are distinct objects, so the copy never overlaps.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
        return "\"" + std::string(packed.begin() + 1, packed.end() - 1) + "\"";
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic pop
#endif
    }
    const uint32_t size = ElementSize(value.type);
    if (size == 0) {
        return "?";
    }
    if (!IsArray(value.type)) {
        return packed.size() == size ? ScalarText(value.type, packed.data()) : "?";
    }
    Reader in(packed.data(), packed.size());
    const uint32_t count = in.U32();
    // The count must account for all the remaining bytes. A count of 3 with 16-bit elements needs
    // 6 bytes; 7 would pass the division but fail the remainder.
    if (!in.ok() || count != in.left() / size || in.left() % size != 0) {
        return "?";
    }
    const auto scalar = static_cast<uint16_t>(value.type - 0x4000);
    std::string text = "[";
    for (uint32_t i = 0; i < count; ++i) {
        // Each Take moves the reader on by one element, and the check above guarantees that they
        // are all there.
        text += (i == 0 ? "" : ", ") + ScalarText(scalar, in.Take(size));
    }
    return text + "]";
}

bool ParseValue(uint16_t type, const std::string& text, PropertyValue& value) {
    PropertyValue out;
    out.type = type;
    if (type == kTypeString) {
        // An embedded zero is refused because it would end the string early for a reader that
        // stops at the terminator.
        if (text.size() > kMaxStringLength || text.find('\0') != std::string::npos) {
            return false;
        }
        out.packed.push_back(static_cast<unsigned char>(text.size()));
        out.packed.insert(out.packed.end(), text.begin(), text.end());
        out.packed.push_back(0);
    } else if (IsArray(type)) {
        std::string list = text;
        // The brackets are optional but must come as a pair; a single one stays in the list and
        // fails as a digit.
        if (list.size() >= 2 && list.front() == '[' && list.back() == ']') {
            list = list.substr(1, list.size() - 2);
        }
        Bytes elements;
        uint32_t count = 0;
        size_t start = 0;
        // Looks at the whole list, not the rest of it, so it only lets a blank list through as an
        // array of no elements. Otherwise the loop ends at the last element, and a trailing comma
        // fails because an empty element follows it.
        while (list.find_first_not_of(' ') != std::string::npos) {
            const size_t comma = list.find(',', start);
            if (!ParseScalar(static_cast<uint16_t>(type - 0x4000),
                             list.substr(start, comma == std::string::npos ? comma : comma - start),
                             elements)) {
                return false;
            }
            ++count;
            if (comma == std::string::npos) {
                break;
            }
            start = comma + 1;
        }
        // The count is known only once the elements are parsed, hence the separate buffer. For
        // type 0x4004, "[1, 2]" packs as 02 00 00 00 01 00 02 00.
        Put(out.packed, count, 4);
        out.packed.insert(out.packed.end(), elements.begin(), elements.end());
    } else if (ElementSize(type) == 0 || !ParseScalar(type, text, out.packed)) {
        return false;
    }
    value = std::move(out);
    return true;
}

}  // namespace vxcam
