/*
 * Reads the server's configuration text, sections of key = value lines, into a ServerConfig, and
 * stops at the first fault with a message that names its line. ParseServerConfig cuts the text
 * into lines and feeds them to one Parser, which keeps the open section and hands a key's value to
 * the setter found in that section's table. Faults within one value are caught by the setter;
 * those that depend on several keys wait until the section or its camera closes, because keys may
 * come in any order. Finish has to follow the last line, since it closes the last camera and gives
 * out the result. LoadServerConfig adds the file checks and resolves relative paths against the
 * file's own folder.
 */
#include "server_config.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <type_traits>

#include "backend/property_records.h"
#include "device/device_backend.h"
#include "wire/utf16.h"
#include "wire/wire_types.h"

namespace zv::server {
namespace {

// Limits of the records the values end up in.
constexpr size_t kPropertyTextMax = 254;     // a length byte, the text and its NUL
constexpr size_t kEventDataMax = 10240 - 9;  // the client's event buffer
constexpr size_t kVendorDataMax = 1 << 20;   // hexadecimal data of a [vendor] or a step
// The most data-size answers: what fits in the longest message after a response's header.
constexpr auto kAnswerDataMax = static_cast<uint32_t>(kMessageLimit - kResponseHeaderSize);
constexpr size_t kStatusRecordSize = 48;
constexpr uint32_t kChunkMax = 1 << 24;  // push-chunk and pull-chunk
constexpr size_t kVendorParametersMax = 5;
constexpr uint32_t kDescriptorCountMax = 0xFFFF;  // the block's u16 count
// SetDescriptor refuses a value that reaches this bit, so 0x7FFFFFFF is the largest a descriptor
// line can give.
constexpr uint32_t kPresentBit = 0x80000000u;

// Returns a view into the same characters, so the result lives no longer than the text behind it.
// The carriage return counts as blank, which lets files with CRLF line ends parse like the others.
std::string_view Trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// The first blank-separated word of text; text keeps the rest, trimmed.
std::string_view NextWord(std::string_view& text) {
    text = Trim(text);
    const size_t end = text.find_first_of(" \t");
    const std::string_view word = text.substr(0, end);
    // For the last word end is npos, and substr would throw std::out_of_range for it, so the rest
    // becomes an empty view instead. Callers loop until the rest is empty.
    text = Trim(end == std::string_view::npos ? std::string_view{} : text.substr(end));
    return word;
}

// Takes the sign and the 0x prefix off first, so one unsigned 64-bit parse serves the integer
// types of either sign. The whole text must be the number, and value is left alone on failure. A
// leading zero does not mean octal: "010" is 10.
template <typename T>
bool ParseInteger(std::string_view text, T& value) {
    int base = 10;
    bool negative = false;
    if (!text.empty() && text[0] == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    // A bare "0x" is too short for this branch; it is then read as decimal, stops at the x and
    // fails the end check below.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    // Refuses a lone "-" and a second sign, as in "--5" or "0x-5".
    if (text.empty() || text[0] == '-' || text[0] == '+') {
        return false;
    }
    uint64_t magnitude = 0;
    const auto [end, status] =
        std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    if (status != std::errc() || end != text.data() + text.size()) {
        return false;
    }
    if constexpr (std::is_signed_v<T>) {
        using Unsigned = std::make_unsigned_t<T>;
        // A negative number may reach one further than a positive one, and negative adds that one
        // as a bool. For int8_t the limit is 127, or 128 after a minus sign, so "-128" passes and
        // "-129" does not.
        const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<T>::max()) + negative;
        if (magnitude > limit) {
            return false;
        }
        const auto bits = static_cast<Unsigned>(magnitude);
        // The negation is done on the unsigned bits because the lowest value has no positive twin
        // in T. For "-128" as int8_t the bits are 0x80, their negation is 0x80 again, and that
        // reads as -128.
        value = static_cast<T>(negative ? static_cast<Unsigned>(Unsigned{0} - bits) : bits);
    } else {
        // An unsigned type takes no minus sign at all, so even "-0" is refused.
        if (negative || magnitude > std::numeric_limits<T>::max()) {
            return false;
        }
        value = static_cast<T>(magnitude);
    }
    return true;
}

// The form most numeric keys use: decimal or 0x hexadecimal, from 0 to 0xFFFFFFFF. Empty text
// fails in ParseInteger.
bool ParseNumber(std::string_view text, uint32_t& value) {
    return (text.empty() || text[0] != '-') && ParseInteger(text, value);
}

// Matches the exact lower-case words; for anything else value keeps what it had and the line is
// refused.
bool ParseSwitch(std::string_view text, bool& value) {
    if (text == "yes") {
        value = true;
        return true;
    }
    if (text == "no") {
        value = false;
        return true;
    }
    return false;
}

bool ParseTrigger(std::string_view text, ServerErrorTrigger& value) {
    if (text == "start") {
        value = ServerErrorTrigger::kStart;
        return true;
    }
    if (text == "line-request") {
        value = ServerErrorTrigger::kLineRequest;
        return true;
    }
    return false;
}

// Parsing in T makes the range check that of the property's own type: "300" fails as UINT8 and
// passes as UINT16. The cast through T's unsigned twin keeps a negative number from being
// sign-extended into the wider field.
template <typename T>
bool ScalarValue(std::string_view text, PropValue& value) {
    T number{};
    if (!ParseInteger(text, number)) {
        return false;
    }
    // The raw bits in the type's width: -3 as INT16 is 0xFFFD.
    value = {static_cast<std::make_unsigned_t<T>>(number), {}};
    return true;
}

// A property's TYPE word.
bool DataTypeOf(std::string_view word, uint16_t& type) {
    static const std::pair<std::string_view, uint16_t> kTypes[] = {
        {"i8", kTypeInt8},    {"u8", kTypeUint8},   {"i16", kTypeInt16},
        {"u16", kTypeUint16}, {"i32", kTypeInt32},  {"u32", kTypeUint32},
        {"i64", kTypeInt64},  {"u64", kTypeUint64}, {"str", kTypeString},
    };
    for (const auto& [name, code] : kTypes) {
        if (word == name) {
            type = code;
            return true;
        }
    }
    return false;
}

// One value of a property's type: a number of the type's width, or for a string the text.
bool ParseValue(uint16_t type, std::string_view text, PropValue& value) {
    switch (type) {
        case kTypeInt8:
            return ScalarValue<int8_t>(text, value);
        case kTypeUint8:
            return ScalarValue<uint8_t>(text, value);
        case kTypeInt16:
            return ScalarValue<int16_t>(text, value);
        case kTypeUint16:
            return ScalarValue<uint16_t>(text, value);
        case kTypeInt32:
            return ScalarValue<int32_t>(text, value);
        case kTypeUint32:
            return ScalarValue<uint32_t>(text, value);
        case kTypeInt64:
            return ScalarValue<int64_t>(text, value);
        case kTypeUint64:
            return ScalarValue<uint64_t>(text, value);
        default:
            break;
    }
    // Strings end up here, as DataTypeOf yields no type outside the cases above except the string.
    // The limit counts bytes: 254 and the NUL make 255, the most one length byte can hold. An
    // empty string is accepted.
    if (text.size() > kPropertyTextMax || text.find('\0') != std::string_view::npos) {
        return false;
    }
    value = {0, std::string(text)};
    return true;
}

// Blanks may stand anywhere, even between the two digits of a byte, so "0 1 23" gives 01 23. Empty
// text succeeds with no bytes. out is replaced only on success, and most bounds the bytes, not the
// digits.
bool ParseHexBytes(std::string_view text, std::vector<uint8_t>& out, size_t most = kEventDataMax) {
    std::string digits;
    for (const char c : text) {
        if (c == ' ' || c == '\t') {
            continue;
        }
        // The cast matters: std::isxdigit is undefined for a negative char, which a byte of 0x80
        // or more can be.
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return false;
        }
        digits.push_back(c);
    }
    // The size is checked before any byte is built, and an odd digit count is refused rather than
    // padded.
    if (digits.size() % 2 != 0 || digits.size() / 2 > most) {
        return false;
    }
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < digits.size(); i += 2) {
        uint8_t byte = 0;
        // The result needs no check, because both characters were found to be hexadecimal digits
        // above.
        std::from_chars(digits.data() + i, digits.data() + i + 2, byte, 16);
        bytes.push_back(byte);
    }
    out = std::move(bytes);
    return true;
}

// Pads to at least four digits for error messages: 0x600 becomes "0x0600". A full 32-bit value
// takes eight digits and still fits the buffer.
std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

// A key's setter: false with an empty why means "bad value"; a why explains another refusal.
template <typename Target>
struct Key {
    // The setter may leave the target half changed when it fails. That does no harm, because a
    // failed line ends the parse and the Parser's configuration is then not handed out.
    std::function<bool(std::string_view, Target&, std::string&)> set;
    // Set for keys whose lines add or change one element of a list; Parser::Set refuses a second
    // line of the others within a section.
    bool repeatable = false;
};

// Captures a pointer to the member, not an object, so the static tables can hold the setter and
// apply it to whichever section is being read.
template <typename Target>
Key<Target> Number(uint32_t Target::*field) {
    return {[field](std::string_view text, Target& target, std::string&) {
        return ParseNumber(text, target.*field);
    }};
}

// Like Number, but zero is a bad value. The field already holds the zero when the test fails,
// which is fine as the parse ends there.
template <typename Target>
Key<Target> Positive(uint32_t Target::*field) {
    return {[field](std::string_view text, Target& target, std::string&) {
        return ParseNumber(text, target.*field) && target.*field > 0;
    }};
}

template <typename Target>
Key<Target> Switch(bool Target::*field) {
    return {[field](std::string_view text, Target& target, std::string&) {
        return ParseSwitch(text, target.*field);
    }};
}

// The table is built on the first call and then shared. Its string_view keys point at literals,
// which last as long as the program; a key built at run time would not.
const std::map<std::string_view, Key<ServerConfig>>& ServerKeys() {
    static const std::map<std::string_view, Key<ServerConfig>> keys = {
        {"publish-delay-ms", Number(&ServerConfig::publishDelayMs)},
        {"publish", Switch(&ServerConfig::publish)},
        {"wake-clients", Switch(&ServerConfig::wakeClients)},
        {"server-error", Number(&ServerConfig::serverError)},
        {"server-error-at", {[](std::string_view text, ServerConfig& config, std::string&) {
             return ParseTrigger(text, config.serverErrorAt);
         }}},
        {"handshake-version", Number(&ServerConfig::handshakeVersion)},
        {"handshake-status", Number(&ServerConfig::handshakeStatus)},
        {"exit-after-ms", Number(&ServerConfig::exitAfterMs)},
        {"idle-exit-ms", Number(&ServerConfig::idleExitMs)},
        {"ack-timeout-ms", Number(&ServerConfig::ackTimeoutMs)},
        {"max-connections", Positive(&ServerConfig::maxConnections)},
        {"max-lines", Positive(&ServerConfig::maxLines)},
        {"handshake-wait-ms", Positive(&ServerConfig::handshakeWaitMs)},
        {"control-idle-ms", Number(&ServerConfig::controlIdleMs)},
    };
    return keys;
}

// The length limit counts the bytes of the text as given in the file.
bool SetModel(std::string_view text, CameraConfig& camera, std::string&) {
    if (text.empty() || text.size() > kModelNameMax || text.find('\0') != std::string_view::npos) {
        return false;
    }
    camera.model = std::string(text);
    return true;
}

// The length limit counts UTF-16 units after the conversion, so a character outside the basic
// plane uses two. Text that Utf8ToUtf16 refuses makes the line a bad value.
bool SetPort(std::string_view text, CameraConfig& camera, std::string&) {
    std::u16string port;
    if (!Utf8ToUtf16(text, port) || port.empty() || port.size() > kPortNameMax ||
        port.find(u'\0') != std::u16string::npos) {
        return false;
    }
    camera.port = std::move(port);
    return true;
}

// CODE TYPE VALUE. For "0x5001 u8 80" the code is 0x5001, the type u8 and the value 80. The ||
// order matters: each NextWord takes one word off rest, and what remains is the value, so a string
// may contain blanks.
bool SetProperty(std::string_view text, CameraConfig& camera, std::string& why) {
    std::string_view rest = text;
    const std::string_view codeText = NextWord(rest);
    PropertyDefinition property;
    if (!ParseInteger(codeText, property.code) || !DataTypeOf(NextWord(rest), property.dataType) ||
        !ParseValue(property.dataType, rest, property.current)) {
        return false;
    }
    // The current value doubles as the factory default until a property-default line sets another.
    property.factoryDefault = property.current;
    const auto same = [&](const PropertyDefinition& other) { return other.code == property.code; };
    // Codes must be unique, because the property-* lines and the checks in CloseCamera look a
    // property up by its code alone.
    if (std::any_of(camera.properties.begin(), camera.properties.end(), same)) {
        why = "repeated property " + Hex(property.code);
        return false;
    }
    camera.properties.push_back(std::move(property));
    return true;
}

// The property that a property-* line names by its first word, which a property line above it
// must have made; null with why set when there is none.
PropertyDefinition* NamedProperty(std::string_view& rest, CameraConfig& camera, std::string& why) {
    uint16_t code = 0;
    if (!ParseInteger(NextWord(rest), code)) {
        // why stays empty here, so Parser::Set reports a bad value: the first word is not a 16-bit
        // number.
        return nullptr;
    }
    // The result points into the vector, which the next property line may reallocate. The setters
    // use it at once and do not keep it.
    for (PropertyDefinition& property : camera.properties) {
        if (property.code == code) {
            return &property;
        }
    }
    why = "no property " + Hex(code) + " above";
    return nullptr;
}

// Whether the changed definition can be served; why names the property and the fault.
bool Served(const PropertyDefinition& property, std::string& why) {
    // The check returns its complaint as text, empty when it has none. The range, enumeration and
    // default setters each call this after their change, since those lines can come in any order
    // below the property line.
    const std::string fault = CheckPropertyDefinition(property);
    if (!fault.empty()) {
        why = "property " + Hex(property.code) + ": " + fault;
        return false;
    }
    return true;
}

// A property has a range or an enumeration, not both, and not two of one kind. The keys are
// repeatable for the sake of other properties, so the repeat must be caught here.
bool NoFormYet(const PropertyDefinition& property, std::string& why) {
    if (property.form != PropertyForm::kNone) {
        why = "property " + Hex(property.code) + " has a form already";
        return false;
    }
    return true;
}

// CODE MIN MAX STEP
bool SetPropertyRange(std::string_view text, CameraConfig& camera, std::string& why) {
    std::string_view rest = text;
    PropertyDefinition* property = NamedProperty(rest, camera, why);
    if (property == nullptr || !NoFormYet(*property, why)) {
        return false;
    }
    // This test has to come before the loop, as ParseValue would accept the bounds as plain text
    // for a string property.
    if (property->dataType == kTypeString) {
        why = "property " + Hex(property->code) + ": a range of strings";
        return false;
    }
    // A missing bound arrives as an empty word, which ParseValue refuses for a number, so fewer
    // than three values fail.
    for (PropValue* bound : {&property->minimum, &property->maximum, &property->step}) {
        if (!ParseValue(property->dataType, NextWord(rest), *bound)) {
            return false;
        }
    }
    // The form is set before Served runs, so that the check sees the definition as a range.
    property->form = PropertyForm::kRange;
    // Words left after the step make the line a bad value.
    return rest.empty() && Served(*property, why);
}

// CODE V1 V2 ...: blank-separated values (strings too, one word each).
bool SetPropertyEnumeration(std::string_view text, CameraConfig& camera, std::string& why) {
    std::string_view rest = text;
    PropertyDefinition* property = NamedProperty(rest, camera, why);
    if (property == nullptr || !NoFormYet(*property, why)) {
        return false;
    }
    // No values at all skip the loop; whether such an enumeration is acceptable is left to Served.
    while (!rest.empty()) {
        PropValue value;
        if (!ParseValue(property->dataType, NextWord(rest), value)) {
            return false;
        }
        property->enumeration.push_back(std::move(value));
    }
    property->form = PropertyForm::kEnumeration;
    return Served(*property, why);
}

// CODE yes|no
bool SetPropertySettable(std::string_view text, CameraConfig& camera, std::string& why) {
    std::string_view rest = text;
    PropertyDefinition* property = NamedProperty(rest, camera, why);
    // The whole rest must be the switch word, so "0x5001 yes no" is refused.
    return property != nullptr && ParseSwitch(rest, property->settable);
}

// CODE VALUE
bool SetPropertyDefault(std::string_view text, CameraConfig& camera, std::string& why) {
    std::string_view rest = text;
    PropertyDefinition* property = NamedProperty(rest, camera, why);
    // The value is parsed in the type the property line gave, so a default cannot change the type.
    return property != nullptr && ParseValue(property->dataType, rest, property->factoryDefault) &&
           Served(*property, why);
}

bool SetBackend(std::string_view text, CameraConfig& camera, std::string& why) {
    if (text == "virtual") {
        camera.backend = BackendKind::kVirtual;
        return true;
    }
    if (text == "device") {
        // Refuses the line while the file is being read, with a reason of its own instead of the
        // general "bad value" text.
        if (!DeviceBackendBuilt()) {
            why =
                "backend = device: this server is built without the device backend (a real "
                "camera needs the POSIX server)";
            return false;
        }
        camera.backend = BackendKind::kDevice;
        return true;
    }
    return false;
}

// Accepts 1 to 16777216 bytes.
bool SetChunk(std::string_view text, uint32_t& chunk) {
    return ParseNumber(text, chunk) && chunk > 0 && chunk <= kChunkMax;
}

// Empty text is refused, so an empty path in the finished configuration means that the key was not
// given. CloseCamera and LoadServerConfig rely on that.
bool SetPath(std::string_view text, std::string& path) {
    path = std::string(text);
    return !text.empty();
}

// INDEX VALUE. The index goes up to 0xFFFE, which keeps the count that covers it within 0xFFFF. An
// index may appear once per camera; the entries stay in file order.
bool SetDescriptor(std::string_view text, CameraConfig& camera, std::string& why) {
    std::string_view rest = text;
    const std::string_view indexText = NextWord(rest);
    DescriptorEntry entry;
    if (!ParseNumber(indexText, entry.index) || entry.index >= kDescriptorCountMax ||
        !ParseNumber(rest, entry.value) || entry.value >= kPresentBit) {
        return false;
    }
    const auto same = [&](const DescriptorEntry& other) { return other.index == entry.index; };
    if (std::any_of(camera.descriptors.begin(), camera.descriptors.end(), same)) {
        why = "repeated descriptor entry " + std::to_string(entry.index);
        return false;
    }
    camera.descriptors.push_back(entry);
    return true;
}

// Keys for virtual and for device cameras share this table, because the backend line may come
// after them. CloseCamera refuses the wrong mixture once all keys are known.
const std::map<std::string_view, Key<CameraConfig>>& CameraKeys() {
    static const std::map<std::string_view, Key<CameraConfig>> keys = {
        {"backend", {&SetBackend}},
        {"device-port", {[](std::string_view text, CameraConfig& camera, std::string&) {
             return SetPath(text, camera.devicePort);
         }}},
        {"device-driver", {[](std::string_view text, CameraConfig& camera, std::string&) {
             return SetPath(text, camera.deviceDriver);
         }}},
        {"device-timeout-ms", {[](std::string_view text, CameraConfig& camera, std::string&) {
             return ParseNumber(text, camera.deviceTimeoutMs) && camera.deviceTimeoutMs > 0;
         }}},
        {"model", {&SetModel}},
        {"port", {&SetPort}},
        {"port-kind", Number(&CameraConfig::portKind)},
        {"port-parameter", Number(&CameraConfig::portParameter)},
        {"storage", {[](std::string_view text, CameraConfig& camera, std::string&) {
             camera.storage = std::string(text);
             return !text.empty();
         }}},
        {"storage-read-only", Switch(&CameraConfig::storageReadOnly)},
        {"storage-scratch", Switch(&CameraConfig::storageScratch)},
        {"storage-discard", Switch(&CameraConfig::storageDiscard)},
        {"poll-ms", {[](std::string_view text, CameraConfig& camera, std::string&) {
             return ParseNumber(text, camera.pollMs) && camera.pollMs > 0;
         }}},
        {"property", {&SetProperty, true}},
        {"property-range", {&SetPropertyRange, true}},
        {"property-enum", {&SetPropertyEnumeration, true}},
        {"property-settable", {&SetPropertySettable, true}},
        {"property-default", {&SetPropertyDefault, true}},
        {"descriptor-count", {[](std::string_view text, CameraConfig& camera, std::string&) {
             return ParseNumber(text, camera.descriptorCount) &&
                    camera.descriptorCount <= kDescriptorCountMax;
         }}},
        {"descriptor", {&SetDescriptor, true}},
        {"open-result", Number(&CameraConfig::openResult)},
        {"open-delay-ms", Number(&CameraConfig::openDelayMs)},
        {"lines-fail", Number(&CameraConfig::linesFail)},
        {"session-open-result", Number(&CameraConfig::sessionOpenResult)},
        {"register-result", Number(&CameraConfig::registerResult)},
        {"close-result", Number(&CameraConfig::closeResult)},
        {"response-delay-ms", Number(&CameraConfig::responseDelayMs)},
        {"end-marker", Switch(&CameraConfig::endMarker)},
        {"event-reply-timeout-ms", Number(&CameraConfig::eventReplyTimeoutMs)},
        {"request-log", {[](std::string_view text, CameraConfig& camera, std::string&) {
             return SetPath(text, camera.requestLog);
         }}},
        {"status-record", {[](std::string_view text, CameraConfig& camera, std::string&) {
             std::vector<uint8_t> record;
             if (!ParseHexBytes(text, record, kStatusRecordSize)) {
                 return false;
             }
             // A shorter record is filled up with zeros: four bytes given become those four and 44
             // zeros. A longer one was already refused by the limit above.
             record.resize(kStatusRecordSize, 0);
             camera.statusRecord = std::move(record);
             return true;
         }}},
        {"push-file", {[](std::string_view text, CameraConfig& camera, std::string&) {
             return SetPath(text, camera.pushFile);
         }}},
        {"push-chunk", {[](std::string_view text, CameraConfig& camera, std::string&) {
             return SetChunk(text, camera.pushChunk);
         }}},
        {"pull-folder", {[](std::string_view text, CameraConfig& camera, std::string&) {
             return SetPath(text, camera.pullFolder);
         }}},
        {"pull-chunk", {[](std::string_view text, CameraConfig& camera, std::string&) {
             return SetChunk(text, camera.pullChunk);
         }}},
    };
    return keys;
}

// The length key is kept apart from the data and is not compared with it, so the two may differ.
const std::map<std::string_view, Key<EventScript>>& EventKeys() {
    static const std::map<std::string_view, Key<EventScript>> keys = {
        {"code", Number(&EventScript::code)},
        {"data", {[](std::string_view text, EventScript& event, std::string&) {
             return ParseHexBytes(text, event.data);
         }}},
        {"after-ms", Number(&EventScript::afterMs)},
        {"length", {[](std::string_view text, EventScript& event, std::string&) {
             uint32_t length = 0;
             if (!ParseNumber(text, length)) {
                 return false;
             }
             // Parsed into a local first, so the field is written only when the text was a number.
             event.length = length;
             return true;
         }}},
        {"repeat", {[](std::string_view text, EventScript& event, std::string&) {
             return ParseNumber(text, event.repeat) && event.repeat > 0;
         }}},
    };
    return keys;
}

// A vendor operation code: PTP's vendor range.
bool ParseVendorCode(std::string_view text, uint16_t& code) {
    // Shared by [vendor] and [steps]. ParseInteger has already refused anything above 0xFFFF,
    // since code is 16 bits wide.
    return ParseInteger(text, code) && code >= 0x9000 && code <= 0x9FFF;
}

// Up to five words, each a number or "size" (the count of data bytes answered).
bool ParseVendorParameters(std::string_view text, std::vector<VendorParameter>& out) {
    std::vector<VendorParameter> parameters;
    while (!text.empty()) {
        const std::string_view word = NextWord(text);
        VendorParameter parameter;
        parameter.dataSize = word == "size";
        // The count is tested before the word is added, so five words pass and a sixth fails.
        // "size 0x10" gives two parameters: one that stands for the data's size and one with the
        // value 16.
        if ((!parameter.dataSize && !ParseNumber(word, parameter.value)) ||
            parameters.size() == kVendorParametersMax) {
            return false;
        }
        parameters.push_back(parameter);
    }
    out = std::move(parameters);
    return true;
}

const std::map<std::string_view, Key<VendorScript>>& VendorKeys() {
    static const std::map<std::string_view, Key<VendorScript>> keys = {
        {"code", {[](std::string_view text, VendorScript& vendor, std::string&) {
             return ParseVendorCode(text, vendor.code);
         }}},
        {"result", Number(&VendorScript::result)},
        {"params", {[](std::string_view text, VendorScript& vendor, std::string&) {
             return ParseVendorParameters(text, vendor.parameters);
         }}},
        {"data", {[](std::string_view text, VendorScript& vendor, std::string&) {
             return ParseHexBytes(text, vendor.data, kVendorDataMax);
         }}},
        {"data-size", {[](std::string_view text, VendorScript& vendor, std::string&) {
             uint32_t size = 0;
             // The bound leaves room for the response header, so that answer and header together
             // stay within the longest message.
             if (!ParseNumber(text, size) || size > kAnswerDataMax) {
                 return false;
             }
             vendor.dataSize = size;
             return true;
         }}},
        {"clip", Switch(&VendorScript::clip)},
    };
    return keys;
}

bool ParseStepKind(std::string_view word, uint32_t& kind) {
    static const std::pair<std::string_view, uint32_t> kKinds[] = {
        {"read", kStepRead}, {"data", kStepData},         {"seek", kStepSeek},
        {"tell", kStepTell}, {"progress", kStepProgress},
    };
    for (const auto& [name, value] : kKinds) {
        if (word == name) {
            kind = value;
            return true;
        }
    }
    // A word that is no known name may still be a number, so a script can use step kinds that have
    // no name here.
    return ParseNumber(word, kind);
}

// KIND [P2 [P3]] [read=N] [data=HEX] [length=N] [size=N]
bool ParseStep(std::string_view text, StepScript& step) {
    // text is this function's own copy of the view, so taking words off it does not affect the
    // caller. "read 0 512 read=256 data=0102" gives the read kind, p2 0, p3 512, a read count of
    // 256 and the bytes 01 02.
    if (!ParseStepKind(NextWord(text), step.kind)) {
        return false;
    }
    size_t numbers = 0;
    while (!text.empty()) {
        const std::string_view word = NextWord(text);
        const size_t equals = word.find('=');
        if (equals == std::string_view::npos) {
            // The first plain number is p2 and the second p3, wherever they stand among the
            // name=value words. A third one fails on the count before it could overwrite p3.
            uint32_t& field = numbers == 0 ? step.p2 : step.p3;
            if (++numbers > 2 || !ParseNumber(word, field)) {
                return false;
            }
            continue;
        }
        const std::string_view name = word.substr(0, equals);
        const std::string_view value = word.substr(equals + 1);
        uint32_t number = 0;
        if (name == "data") {
            // The line is split at blanks first, so the hexadecimal digits have to be written
            // without spaces here, unlike in a data key.
            if (!ParseHexBytes(value, step.data, kVendorDataMax)) {
                return false;
            }
        } else if (name == "read" && ParseNumber(value, number)) {
            step.readCount = number;
        } else if (name == "length" && ParseNumber(value, number)) {
            step.length = number;
        } else if (name == "size" && ParseNumber(value, number) && number <= kMessageLimit) {
            step.size = number;
        } else {
            // Reached by an unknown name and also by a known one whose number is bad or too large.
            // A name given twice is not refused; the later value wins.
            return false;
        }
    }
    return true;
}

const std::map<std::string_view, Key<StepsScript>>& StepsKeys() {
    static const std::map<std::string_view, Key<StepsScript>> keys = {
        {"code", {[](std::string_view text, StepsScript& steps, std::string&) {
             return ParseVendorCode(text, steps.code);
         }}},
        {"step",
         {[](std::string_view text, StepsScript& steps, std::string&) {
              StepScript step;
              if (!ParseStep(text, step)) {
                  return false;
              }
              // Steps are kept in the order of their lines.
              steps.steps.push_back(std::move(step));
              return true;
          },
          true}},
        {"result", Number(&StepsScript::result)},
    };
    return keys;
}

// The values index kNames in ClosePart, so a new or moved section needs the same change there.
enum class Section { kServer, kCamera, kEvent, kVendor, kSteps };

// Sections that belong to the [camera] above them.
bool IsCameraPart(std::string_view header) {
    return header == "[event]" || header == "[vendor]" || header == "[steps]";
}

// The parse of one file: the sections seen so far and the keys of the open one.
class Parser {
  public:
    // The line must be trimmed and not empty, as front() is read at once; ParseServerConfig skips
    // blank lines and comments before it calls this.
    bool Line(std::string_view line, size_t number, std::string& error) {
        number_ = number;
        if (line.front() == '[') {
            // The old section is closed before the new one opens, because OpenSection overwrites
            // the section, its line and the seen keys that the closing checks need. An [event],
            // [vendor] or [steps] header leaves the camera open; any other header ends it.
            return CloseSection(!IsCameraPart(line), error) && OpenSection(line, error);
        }
        // Splits at the first equals sign only, so a value may contain more of them: "step = read
        // read=5" has the key "step" and the value "read read=5".
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            return Fail("expected key = value", error);
        }
        const std::string_view key = Trim(line.substr(0, equals));
        const std::string_view value = Trim(line.substr(equals + 1));
        switch (section_) {
            case Section::kServer:
                return Set(ServerKeys(), key, value, config_, error);
            case Section::kCamera:
                // back() is valid in these cases, because OpenSection appends the element before
                // it returns with the section open.
                return Set(CameraKeys(), key, value, config_.cameras.back(), error);
            case Section::kEvent:
                return Set(EventKeys(), key, value, config_.cameras.back().events.back(), error);
            case Section::kVendor:
                return Set(VendorKeys(), key, value, config_.cameras.back().vendor.back(), error);
            case Section::kSteps:
                return Set(StepsKeys(), key, value, config_.cameras.back().stepScripts.back(),
                           error);
        }
        return false;
    }

    bool Finish(ServerConfig& config, std::string& error) {
        // The last section and camera have no header after them to close them, so their checks run
        // here.
        if (!CloseSection(true, error)) {
            return false;
        }
        // Moves the result out, which leaves the parser spent; config is untouched when the checks
        // fail.
        config = std::move(config_);
        return true;
    }

  private:
    // Returns false so that a caller can report and give up in one return statement.
    bool Fail(const std::string& why, std::string& error) const {
        error = "line " + std::to_string(number_) + ": " + why;
        return false;
    }

    bool OpenSection(std::string_view header, std::string& error) {
        // Keys are unique per section, so each new [event] or [camera] may give its own code or
        // model again.
        seen_.clear();
        sectionLine_ = number_;
        if (header == "[server]") {
            section_ = Section::kServer;
        } else if (header == "[camera]") {
            section_ = Section::kCamera;
            cameraLine_ = number_;
            config_.cameras.emplace_back();
        } else if (IsCameraPart(header)) {
            // Zero means no camera is open: none has come yet, or a [server] header ended the last
            // one. Line numbers start at 1, so zero is free for this.
            if (cameraLine_ == 0) {
                return Fail(std::string(header) + " outside a [camera]", error);
            }
            CameraConfig& camera = config_.cameras.back();
            if (header == "[event]") {
                section_ = Section::kEvent;
                camera.events.emplace_back();
            } else if (header == "[vendor]") {
                section_ = Section::kVendor;
                camera.vendor.emplace_back();
            } else {
                section_ = Section::kSteps;
                camera.stepScripts.emplace_back();
            }
        } else {
            return Fail("unknown section " + std::string(header), error);
        }
        return true;
    }

    // Checks what a section needs once all its keys are known; a camera is checked once its last
    // event has been read too.
    bool CloseSection(bool cameraEnds, std::string& error) {
        // number_ is borrowed for the checks so that Fail names the header of the faulty section,
        // not the line that happened to close it. It is put back afterwards, for OpenSection
        // records it as the next header's line.
        const size_t current = number_;
        bool ok = true;
        if (section_ == Section::kEvent || section_ == Section::kVendor ||
            section_ == Section::kSteps) {
            number_ = sectionLine_;
            ok = ClosePart(error);
        }
        if (ok && cameraEnds && cameraLine_ != 0) {
            number_ = cameraLine_;
            ok = CloseCamera(error);
            // Marks the camera as closed, so that it is not checked a second time by a later
            // header or by Finish.
            cameraLine_ = 0;
        }
        number_ = current;
        return ok;
    }

    // A section that belongs to the camera: its code is required, and no two of a kind answer
    // the same code.
    bool ClosePart(std::string& error) {
        static const char* const kNames[] = {"", "", "[event]", "[vendor]", "[steps]"};
        const std::string name = kNames[static_cast<int>(section_)];
        // Asks whether the key was given instead of testing the field, because an [event] may have
        // the code 0.
        if (seen_.count("code") == 0) {
            return Fail(name + " needs a code", error);
        }
        const CameraConfig& camera = config_.cameras.back();
        if (section_ == Section::kVendor) {
            const VendorScript& vendor = camera.vendor.back();
            // data-size and data would both settle how much data is answered, so only one may be
            // given.
            if (vendor.dataSize && !vendor.data.empty()) {
                return Fail("[vendor] has both data and data-size", error);
            }
            const auto same = [&](const VendorScript& other) { return other.code == vendor.code; };
            // The list already contains this section itself, hence more than one and not any.
            // Events get no such check, so several may share a code.
            if (std::count_if(camera.vendor.begin(), camera.vendor.end(), same) > 1) {
                return Fail("another [vendor] answers " + Hex(vendor.code), error);
            }
        }
        if (section_ == Section::kSteps) {
            const uint16_t code = camera.stepScripts.back().code;
            const auto same = [&](const StepsScript& other) { return other.code == code; };
            if (std::count_if(camera.stepScripts.begin(), camera.stepScripts.end(), same) > 1) {
                return Fail("another [steps] answers " + Hex(code), error);
            }
        }
        return true;
    }

    bool CloseCamera(std::string& error) {
        CameraConfig& camera = config_.cameras.back();
        if (camera.backend == BackendKind::kVirtual) {
            if (!camera.devicePort.empty() || !camera.deviceDriver.empty()) {
                // Runs after the whole camera section has been read, so the order of the backend
                // line and the device keys does not matter.
                return Fail("device-port and device-driver are for backend = device", error);
            }
        } else if (!camera.storage.empty() || camera.storageReadOnly || camera.storageScratch) {
            return Fail("storage, storage-read-only and storage-scratch are for backend = virtual",
                        error);
        } else if (DetectsCameras(camera)) {
            if (!camera.model.empty() || !camera.port.empty()) {
                return Fail("without a device-port the models and ports are the detected cameras'",
                            error);
            }
            // A placeholder for each detected camera; the session names are theirs.
            camera.model = "detected";
            camera.port = u"detected";
        } else {
            DefaultDeviceNames(camera);
        }
        // Comes after the device defaults, so a device camera fails here only when no default
        // could fill the gap, for instance because its port is too long for a port name.
        if (camera.model.empty() || camera.port.empty()) {
            return Fail("[camera] needs a model and a port", error);
        }
        // Adds these three properties where the file did not define them; a property line with the
        // same code takes precedence.
        for (const auto& [code, value] : {std::pair{kPropMaxIncoming, kDefaultTransferLimit},
                                          std::pair{kPropMaxOutgoing, kDefaultTransferLimit},
                                          std::pair{kPropVersionAndFlags, 0x600u}}) {
            // The capture makes a copy under the same name, because a C++17 lambda cannot capture
            // a structured binding directly.
            const auto same = [code = code](const PropertyDefinition& p) { return p.code == code; };
            if (std::none_of(camera.properties.begin(), camera.properties.end(), same)) {
                PropertyDefinition property;
                property.code = code;
                property.dataType = kTypeUint32;
                property.current = {value, {}};
                property.factoryDefault = property.current;
                camera.properties.push_back(std::move(property));
            }
        }
        // Codes are unique by now, so the order is fully determined and a plain sort is enough. No
        // pointer from NamedProperty is still in use.
        std::sort(camera.properties.begin(), camera.properties.end(),
                  [](const PropertyDefinition& a, const PropertyDefinition& b) {
                      return a.code < b.code;
                  });
        // Stable, so events with the same delay stay in the order of the file.
        std::stable_sort(
            camera.events.begin(), camera.events.end(),
            [](const EventScript& a, const EventScript& b) { return a.afterMs < b.afterMs; });
        // Session names are compared in UTF-8 here; the server matches them in the system's
        // narrow text, which agrees for the names a configuration gives.
        const std::string name = SessionNameOf(camera.model, Utf8Port(camera.port));
        // A camera that stands for detected ones is left out: it carries placeholder names, and a
        // second such camera would clash with the first.
        if (!DetectsCameras(camera) && !sessionNames_.insert(name).second) {
            return Fail("another camera has the session name " + name, error);
        }
        return true;
    }

    // A device camera's model and port, where its section leaves them out: the driver (or the
    // one the port's kind implies) and the port itself, when they fit.
    static void DefaultDeviceNames(CameraConfig& camera) {
        // The driver's name comes first, then the kind of port. With no driver, "disk:/photos"
        // gives the model "Directory Browse" and the port "disk:/photos". Names given in the file
        // are kept.
        if (camera.model.empty()) {
            const std::string& port = camera.devicePort;
            camera.model = !camera.deviceDriver.empty()   ? camera.deviceDriver
                           : port.rfind("disk:", 0) == 0  ? "Directory Browse"
                           : port.rfind("ptpip:", 0) == 0 ? "PTP/IP Camera"
                                                          : "USB camera";
            if (camera.model.size() > kModelNameMax) {
                camera.model.resize(kModelNameMax);
            }
        }
        std::u16string port;
        // A port that does not convert or is too long leaves the field empty, and CloseCamera then
        // asks for a port.
        if (camera.port.empty() && Utf8ToUtf16(camera.devicePort, port) &&
            port.size() <= kPortNameMax) {
            camera.port = std::move(port);
        }
    }

    // Encodes UTF-16 as UTF-8. The unit 0x00E9 becomes C3 A9.
    static std::string Utf8Port(const std::u16string& port) {
        std::string text;
        for (size_t i = 0; i < port.size(); ++i) {
            uint32_t point = port[i];
            if (point >= 0xD800 && point < 0xDC00 && i + 1 < port.size()) {
                // Joins a surrogate pair and steps over its second unit. For D83D DCF7 that is
                // 0x10000 + 0xF400 + 0xF7 = 0x1F4F7, written below as F0 9F 93 B7.
                point = 0x10000 + ((point - 0xD800) << 10) + (port[++i] - 0xDC00);
            }
            if (point < 0x80) {
                text.push_back(static_cast<char>(point));
            } else if (point < 0x800) {
                text.push_back(static_cast<char>(0xC0 | (point >> 6)));
                text.push_back(static_cast<char>(0x80 | (point & 0x3F)));
            } else if (point < 0x10000) {
                text.push_back(static_cast<char>(0xE0 | (point >> 12)));
                text.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
                text.push_back(static_cast<char>(0x80 | (point & 0x3F)));
            } else {
                text.push_back(static_cast<char>(0xF0 | (point >> 18)));
                text.push_back(static_cast<char>(0x80 | ((point >> 12) & 0x3F)));
                text.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
                text.push_back(static_cast<char>(0x80 | (point & 0x3F)));
            }
        }
        return text;
    }

    // The one path by which a key's value reaches the configuration, whatever the section: look
    // the key up, check for a repeat, then call its setter.
    template <typename Target>
    bool Set(const std::map<std::string_view, Key<Target>>& keys, std::string_view key,
             std::string_view value, Target& target, std::string& error) {
        const auto found = keys.find(key);
        if (found == keys.end()) {
            return Fail("unknown key " + std::string(key), error);
        }
        // The key is recorded even when it is repeatable, since ClosePart looks in seen_ for the
        // code.
        if (!seen_.emplace(key).second && !found->second.repeatable) {
            return Fail("repeated key " + std::string(key), error);
        }
        std::string why;
        if (!found->second.set(value, target, why)) {
            // An empty why gives the general message with the key and value; otherwise the
            // setter's own reason is reported.
            return Fail(
                why.empty() ? "bad value for " + std::string(key) + ": " + std::string(value) : why,
                error);
        }
        return true;
    }

    // Built up here and given out by Finish alone, so a failed parse leaves the caller's
    // configuration as it was.
    ServerConfig config_;
    Section section_ = Section::kServer;
    std::set<std::string, std::less<>> seen_;
    // Kept for the whole file, unlike seen_, because session names must differ between cameras.
    std::set<std::string> sessionNames_;
    // The line that Fail reports; CloseSection points it at a header for a while.
    size_t number_ = 0;
    size_t sectionLine_ = 0;
    size_t cameraLine_ = 0;  // the header of the camera being read, 0 when none
};

}  // namespace

std::string SessionNameOf(const std::string& model, const std::string& narrowPort) {
    // The session name uses what follows the first backslash of the port: model "Cam" with port
    // "usb\one" gives "Cam_one", and a port without a backslash is used whole.
    const size_t backslash = narrowPort.find('\\');
    return model + "_" +
           (backslash == std::string::npos ? narrowPort : narrowPort.substr(backslash + 1));
}

// Empty text is valid and gives the defaults. The configuration holds copies of the values, so the
// text need not outlive the call.
bool ParseServerConfig(std::string_view text, ServerConfig& config, std::string& error) {
    Parser parser;
    size_t lineNumber = 0;
    while (!text.empty()) {
        // Blank lines and comments are counted too, so that the number in an error matches the
        // line in the file.
        ++lineNumber;
        const size_t end = text.find('\n');
        const std::string_view line = Trim(text.substr(0, end));
        // A last line without a newline takes all that is left, which ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // A comment must begin its line: a # further on is part of the value.
        if (line.empty() || line[0] == '#' || line[0] == ';') {
            continue;
        }
        if (!parser.Line(line, lineNumber, error)) {
            return false;
        }
    }
    return parser.Finish(config, error);
}

bool LoadServerConfig(const std::string& path, bool required, ServerConfig& config,
                      std::string& error) {
    // Only a regular file is read: a folder would read as an empty file, a FIFO would wait for a
    // writer for ever.
    std::error_code failure;
    // This overload reports through failure instead of throwing. If the status cannot be learned,
    // the type is neither a folder nor an existing file, and the open below decides.
    const std::filesystem::file_status status = std::filesystem::status(path, failure);
    // A missing file is an error only when it is required; otherwise the defaults stand in. A
    // required one goes on and fails at the open with "cannot read".
    if (status.type() == std::filesystem::file_type::not_found && !required) {
        config = ServerConfig{};
        return true;
    }
    if (std::filesystem::is_directory(status)) {
        error = path + " is a folder, not a configuration file";
        return false;
    }
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        error = path + " is not a regular file";
        return false;
    }
    // Binary mode hands over the bytes unchanged; Trim removes the carriage returns.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot read " + path;
        return false;
    }
    std::ostringstream text;
    text << file.rdbuf();
    ServerConfig parsed;
    if (!ParseServerConfig(text.str(), parsed, error)) {
        error = path + ", " + error;
        return false;
    }
    // Relative paths count from the configuration file's folder, not from the working directory:
    // "photos" in /etc/zv/server.conf becomes /etc/zv/photos. When path has no folder part, the
    // folder is empty and the names stay as they are.
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    for (CameraConfig& camera : parsed.cameras) {
        constexpr std::string_view kDisk = "disk:";
        // Only a disk: port holds a path, so the prefix is taken off, the rest resolved and the
        // prefix put back. Other ports are left alone.
        if (camera.devicePort.rfind(kDisk, 0) == 0 &&
            std::filesystem::path(camera.devicePort.substr(kDisk.size())).is_relative()) {
            camera.devicePort =
                std::string(kDisk) + (folder / camera.devicePort.substr(kDisk.size())).string();
        }
        for (std::string* named :
             {&camera.storage, &camera.requestLog, &camera.pushFile, &camera.pullFolder}) {
            // An empty name means that the key was not given; joining it would turn it into the
            // folder itself.
            if (!named->empty() && std::filesystem::path(*named).is_relative()) {
                *named = (folder / *named).string();
            }
        }
    }
    // The last step, so every failure above leaves the caller's config unchanged.
    config = std::move(parsed);
    return true;
}

}  // namespace zv::server
