/*
 * Checks camera properties and turns their values into bytes and back. A scalar sits in a 64-bit
 * number as the type's raw bits, and PropElementSize decides how many of them count, so the
 * checks, comparisons and encoders all rest on it. A definition should pass
 * CheckPropertyDefinition before InForm or TaggedDescription gets it, since these two test neither
 * the type nor the fit of its values. Nothing is kept between calls.
 */
#include "backend/property_records.h"

#include <algorithm>

#include "wire/byte_writer.h"
#include "zivodizu/codes.h"

namespace zv::server {

namespace {

constexpr uint16_t kTypeUint8 = 0x0002;
constexpr uint16_t kTypeUint16 = 0x0004;

bool IsSigned(uint16_t dataType) {
    // INT8, INT16, INT32 and INT64 are 1, 3, 5 and 7, their unsigned twins the even codes. The
    // string type 0xFFFF is odd as well, so strings have to be sorted out before a numeric
    // comparison.
    return dataType % 2 == 1;
}

// The value as a signed number, for comparisons of a signed type.
int64_t Signed(uint16_t dataType, uint64_t number) {
    const size_t bits = 8 * PropElementSize(dataType);
    if (bits >= 64) {
        return static_cast<int64_t>(number);
    }
    const uint64_t sign = uint64_t{1} << (bits - 1);
    // Flipping the sign bit and then subtracting it extends it through the upper bits: INT8 0xFE
    // becomes 0x7E, and 0x7E - 0x80 is -2. Bits above the type's width must be zero on entry.
    return static_cast<int64_t>((number ^ sign) - sign);
}

bool Less(uint16_t dataType, uint64_t a, uint64_t b) {
    return IsSigned(dataType) ? Signed(dataType, a) < Signed(dataType, b) : a < b;
}

bool Fits(uint16_t dataType, const PropValue& value) {
    if (dataType == kPropTypeString) {
        // At most 259 bytes of text leave a zero at the end of the 260-byte area; a NUL inside the
        // text would end it early for a reader.
        return value.text.size() < kTaggedStringSize && value.text.find('\0') == std::string::npos;
    }
    const size_t bits = 8 * PropElementSize(dataType);
    // Shifting a 64-bit number by 64 is undefined, hence the width test first. INT8 -1 must come
    // as 0xFF, since sign-extended upper bits count as not fitting.
    return bits >= 64 || value.number >> bits == 0;
}

void Scalar(ByteWriter& out, size_t size, uint64_t number) {
    for (size_t i = 0; i < size; ++i) {
        // Low byte first whatever the host's byte order: 0x1234 in two bytes goes out as 34 12.
        out.U8(static_cast<uint8_t>(number >> (8 * i)));
    }
}

void Record(ByteWriter& out, uint32_t tag, uint16_t dataType, const PropValue& value) {
    out.U32(tag);
    out.U32(1);
    if (dataType == kPropTypeString) {
        out.U32(kTaggedStringSize);
        out.FixedText(value.text, kTaggedStringSize);
        return;
    }
    const size_t size = PropElementSize(dataType);
    out.U32(static_cast<uint32_t>(size));
    Scalar(out, size, value.number);
}

}  // namespace

size_t PropElementSize(uint16_t dataType) {
    switch (dataType) {
        case 0x0001:
        case 0x0002:
        case kPropTypeString:
            return 1;
        case 0x0003:
        case 0x0004:
            return 2;
        case 0x0005:
        case 0x0006:
            return 4;
        case 0x0007:
        case 0x0008:
            return 8;
        default:
            return 0;
    }
}

std::string CheckPropertyDefinition(const PropertyDefinition& definition) {
    const uint16_t type = definition.dataType;
    // Refused first because the width calculations below need a nonzero size.
    if (PropElementSize(type) == 0) {
        return "a data type that is not served";
    }
    std::vector<const PropValue*> values = {&definition.factoryDefault, &definition.current};
    if (definition.form == PropertyForm::kRange) {
        values.insert(values.end(), {&definition.minimum, &definition.maximum, &definition.step});
        // Less looks at the numbers alone, so a string type has to leave before it is called.
        if (type == kPropTypeString) {
            return "a range of strings";
        }
        if (Less(type, definition.maximum.number, definition.minimum.number)) {
            return "a range whose maximum is below its minimum";
        }
    }
    if (definition.form == PropertyForm::kEnumeration) {
        if (definition.enumeration.empty() || definition.enumeration.size() > 0xFFFF) {
            return "an enumeration of no values or more than 65535";
        }
        for (const PropValue& value : definition.enumeration) {
            values.push_back(&value);
        }
    }
    for (const PropValue* value : values) {
        if (!Fits(type, *value)) {
            return "a value that does not fit the data type";
        }
    }
    // This applies the step too: in a range from 0 to 10 with step 5, a current value of 7 is
    // refused.
    if (!InForm(definition, definition.current) || !InForm(definition, definition.factoryDefault)) {
        return "a current or default value outside the form";
    }
    return {};
}

std::vector<uint8_t> PackedValue(uint16_t dataType, const PropValue& value) {
    ByteWriter out;
    if (dataType == kPropTypeString) {
        out.U8(static_cast<uint8_t>(value.text.size()));
        out.Bytes({reinterpret_cast<const uint8_t*>(value.text.data()), value.text.size()});
        out.U8(0);
    } else {
        Scalar(out, PropElementSize(dataType), value.number);
    }
    return out.Take();
}

std::vector<uint8_t> TaggedDescription(const PropertyDefinition& definition) {
    const uint16_t type = definition.dataType;
    ByteWriter out;
    Record(out, DPD_PROPERTY_CODE, kTypeUint16, {definition.code, {}});
    Record(out, DPD_DATA_TYPE, kTypeUint16, {type, {}});
    Record(out, DPD_GET_SET, kTypeUint8, {definition.settable ? 1u : 0u, {}});
    Record(out, DPD_FACTORY_DEFAULT, type, definition.factoryDefault);
    Record(out, DPD_CURRENT_VALUE, type, definition.current);
    Record(out, DPD_FORM_FLAG, kTypeUint8, {static_cast<uint8_t>(definition.form), {}});
    if (definition.form == PropertyForm::kRange) {
        Record(out, DPD_RANGE_MIN, type, definition.minimum);
        Record(out, DPD_RANGE_MAX, type, definition.maximum);
        Record(out, DPD_RANGE_STEP, type, definition.step);
    } else if (definition.form == PropertyForm::kEnumeration) {
        // The count goes out in two bytes, which suffice because CheckPropertyDefinition refuses
        // more than 65535 values.
        Record(out, DPD_ENUM_COUNT, kTypeUint16, {definition.enumeration.size(), {}});
        for (const PropValue& value : definition.enumeration) {
            Record(out, DPD_ENUM_VALUE, type, value);
        }
    }
    return out.Take();
}

bool ParsePackedValue(uint16_t dataType, std::span<const uint8_t> bytes, PropValue& value) {
    // The size is tested before any byte is read, since bytes may be empty. 00 00 is the empty
    // string and 02 41 42 00 is AB. value is written only on success.
    if (dataType == kPropTypeString) {
        // Length byte, text, NUL; the text holds no NUL of its own.
        if (bytes.size() < 2 || bytes[0] != bytes.size() - 2 || bytes.back() != 0) {
            return false;
        }
        const std::string text(bytes.begin() + 1, bytes.end() - 1);
        if (text.find('\0') != std::string::npos) {
            return false;
        }
        value = {0, text};
        return true;
    }
    const size_t size = PropElementSize(dataType);
    if (size == 0 || bytes.size() != size) {
        return false;
    }
    uint64_t number = 0;
    for (size_t i = 0; i < size; ++i) {
        number |= uint64_t{bytes[i]} << (8 * i);
    }
    value = {number, {}};
    return true;
}

bool InForm(const PropertyDefinition& definition, const PropValue& value) {
    const uint16_t type = definition.dataType;
    switch (definition.form) {
        case PropertyForm::kRange: {
            if (Less(type, value.number, definition.minimum.number) ||
                Less(type, definition.maximum.number, value.number)) {
                return false;
            }
            // Steps from the minimum; the difference of two in-range values fits
            // unsigned.
            const uint64_t offset = value.number - definition.minimum.number;
            const size_t bits = 8 * PropElementSize(type);
            const uint64_t mask = bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
            const uint64_t step = definition.step.number & mask;
            // For INT8 from -10 to 10 in steps of 5, the minimum is 0xF6; for value 5, 5 - 0xF6
            // wraps and the mask leaves 0x0F, so the offset is 15 and 5 is accepted. Testing for
            // step 0 first also avoids a division by zero.
            return step == 0 || (offset & mask) % step == 0;
        }
        case PropertyForm::kEnumeration:
            return std::any_of(definition.enumeration.begin(), definition.enumeration.end(),
                               [&](const PropValue& listed) {
                                   return type == kPropTypeString ? listed.text == value.text
                                                                  : listed.number == value.number;
                               });
        case PropertyForm::kNone:
            break;
    }
    return true;
}

}  // namespace zv::server
