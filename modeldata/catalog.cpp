/*
 * Turns the text of a model-data file into a Catalog whose answers are already encoded as bytes,
 * and looks models, properties and answers up in it. ParseCatalog hands the text to Parser line by
 * line; each line becomes tokens, and its first word picks the statement. The fields of a property
 * gather in a pending draft, since a later line may still add to it. The next model or property
 * statement, or End after the last line, encodes that draft and moves it into the catalog's latest
 * model. The first fault stops the parse with a message and a line number.
 */
#include "catalog.h"

#include <algorithm>
#include <optional>

namespace zv::modeldata {
namespace {

constexpr size_t kMaxModelNameLength = 63;
constexpr size_t kMaxStringLength = 255;  // a string's length is one byte
// The length byte comes on top of this, so a non-empty string takes 261 bytes in a description.
// With at most 255 characters, the area ends in at least five zero bytes.
constexpr size_t kStringAreaSize = 260;   // a string's area inside a description
constexpr size_t kMaxKeyLength = 8;
constexpr size_t kMaxEnumCount = 0xFFFF;  // the enumeration count is a u16

constexpr uint8_t kFormNone = 0;
constexpr uint8_t kFormRange = 1;
constexpr uint8_t kFormEnumeration = 2;

constexpr uint16_t kStringType = 0xFFFF;
constexpr uint16_t kArrayFlag = 0x4000;

// ---- Data types ----

struct TypeInfo {
    const char* name;
    uint16_t code;
    // The size of one element in bytes, for an array type too. ReadValue multiplies it by 8 to get
    // the width that a number must fit.
    uint32_t elementSize;
    bool isSigned;
};

// An array type has the code of its element type plus kArrayFlag: UINT16 is 0x0004 and AUINT16 is
// 0x4004. The codes go into descriptions as they stand here.
constexpr TypeInfo kTypes[] = {
    {"INT8", 0x0001, 1, true},      {"UINT8", 0x0002, 1, false},     {"INT16", 0x0003, 2, true},
    {"UINT16", 0x0004, 2, false},   {"INT32", 0x0005, 4, true},      {"UINT32", 0x0006, 4, false},
    {"INT64", 0x0007, 8, true},     {"UINT64", 0x0008, 8, false},    {"INT128", 0x0009, 16, true},
    {"UINT128", 0x000A, 16, false}, {"AINT8", 0x4001, 1, true},      {"AUINT8", 0x4002, 1, false},
    {"AINT16", 0x4003, 2, true},    {"AUINT16", 0x4004, 2, false},   {"AINT32", 0x4005, 4, true},
    {"AUINT32", 0x4006, 4, false},  {"AINT64", 0x4007, 8, true},     {"AUINT64", 0x4008, 8, false},
    {"AINT128", 0x4009, 16, true},  {"AUINT128", 0x400A, 16, false}, {"STR", kStringType, 1, false},
};

bool IsString(const TypeInfo& type) {
    return type.code == kStringType;
}
bool IsArray(const TypeInfo& type) {
    // 0xFFFF has the array bit set as well, so strings must be ruled out before the flag is
    // tested.
    return !IsString(type) && (type.code & kArrayFlag) != 0;
}

// Converts ASCII letters alone and ignores the locale, so keywords compare the same everywhere and
// bytes from 0x80 up stay as they are.
char Upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return Upper(x) == Upper(y); });
}

// The result points into the constant table, so a PendingProperty can keep it without owning it.
// An unknown name gives nullptr.
const TypeInfo* FindType(std::string_view name) {
    for (const TypeInfo& type : kTypes) {
        if (EqualNoCase(name, type.name)) {
            return &type;
        }
    }
    return nullptr;
}

// ---- Tokens ----

enum class TokenKind { kWord, kString, kOpen, kClose };

// The text of a string token has its quotes and escapes removed. The kind is therefore what tells
// the quoted "5" from the word 5.
struct Token {
    TokenKind kind;
    std::string text;
};

bool IsControl(char c) {
    // Where char is signed, bytes from 0x80 up are negative and would pass as less than 0x20; the
    // cast keeps UTF-8 text from being refused as control characters.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Brackets end a word without a blank before them, so [1 2] gives four tokens: the open bracket,
// 1, 2 and the close bracket.
bool EndsToken(char c) {
    return IsBlank(c) || c == '#' || c == '[' || c == ']' || c == '"';
}

// Splits one line into words, quoted strings and brackets; '#' outside a string
// starts a comment.
bool Tokenize(std::string_view line, std::vector<Token>& tokens, std::string& message) {
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (IsBlank(c)) {
            ++i;
        } else if (c == '#') {
            break;
        } else if (c == '[' || c == ']') {
            tokens.push_back({c == '[' ? TokenKind::kOpen : TokenKind::kClose, std::string(1, c)});
            ++i;
        } else if (c == '"') {
            std::string text;
            bool closed = false;
            // The loop header has no increment because the body takes one character per round, or
            // two for an escape. The characters # [ ] are plain text in here.
            for (++i; i < line.size();) {
                char d = line[i++];
                if (d == '"') {
                    closed = true;
                    break;
                }
                if (d == '\\') {
                    // The length is tested first, so a backslash at the end of the line does not
                    // read past it. A valid escape keeps just its second character: "a\"b" becomes
                    // a"b.
                    if (i == line.size() || (line[i] != '"' && line[i] != '\\')) {
                        message = "a backslash in a string must be followed by \" or \\";
                        return false;
                    }
                    d = line[i++];
                } else if (IsControl(d)) {
                    // A tab counts as a control character here, although it separates tokens
                    // outside a string.
                    message = "a control character in a string";
                    return false;
                }
                text.push_back(d);
            }
            if (!closed) {
                message = "a string without its closing quote";
                return false;
            }
            // This refuses a word, a second string or an opening bracket directly after the
            // closing quote, so "a"b is a fault and not two tokens.
            if (i < line.size() && !IsBlank(line[i]) && line[i] != '#' && line[i] != ']') {
                message = "a string must be followed by a blank";
                return false;
            }
            tokens.push_back({TokenKind::kString, std::move(text)});
        } else if (IsControl(c)) {
            message = "a control character";
            return false;
        } else {
            // The branches above have dealt with every character that ends a word, so the word has
            // at least one character and the outer loop moves on.
            const size_t start = i;
            while (i < line.size() && !EndsToken(line[i])) {
                if (IsControl(line[i])) {
                    message = "a control character";
                    return false;
                }
                ++i;
            }
            tokens.push_back({TokenKind::kWord, std::string(line.substr(start, i - start))});
        }
    }
    return true;
}

// ---- Numbers ----

// A number of up to 128 bits with its sign.
struct Number {
    // The number is kept as a sign and a magnitude, not in two's complement. Fits can then judge
    // it against a type's range before AppendNumber converts it.
    bool negative = false;
    uint64_t low = 0;
    uint64_t high = 0;
};

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = Upper(c);
    return (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
}

// Decimal numbers of up to 64 bits, hexadecimal ones (0x...) of up to 128, an
// optional '-'.
bool ParseNumber(std::string_view word, Number& number) {
    number = Number{};
    if (!word.empty() && word[0] == '-') {
        number.negative = true;
        word.remove_prefix(1);
    }
    if (word.empty()) {
        return false;
    }
    // A bare 0x fails the size test and falls to the decimal branch, which refuses it at the x.
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
        for (const char c : word.substr(2)) {
            const int digit = HexDigit(c);
            // If the top four bits of high are taken, the next shift would push a digit out.
            // Leading zeros take no room, so the limit is on the value and not on the number of
            // digits.
            if (digit < 0 || (number.high >> 60) != 0) {
                return false;
            }
            // The top digit of low must move into high before the next line shifts it out of low.
            number.high = (number.high << 4) | (number.low >> 60);
            number.low = (number.low << 4) | static_cast<uint64_t>(digit);
        }
    } else {
        for (const char c : word) {
            if (c < '0' || c > '9') {
                return false;
            }
            const auto digit = static_cast<uint64_t>(c - '0');
            // The test comes before the multiplication, which would wrap. With low at
            // 1844674407370955161, digit 5 passes and gives 2^64 - 1, while digit 6 lowers the
            // bound to 1844674407370955160 and is refused.
            if (number.low > (UINT64_MAX - digit) / 10) {
                return false;
            }
            number.low = number.low * 10 + digit;
        }
    }
    // Without this, -0 would keep its sign and Fits would refuse it for unsigned types.
    if (number.low == 0 && number.high == 0) {
        number.negative = false;
    }
    return true;
}

// Whether the number fits a value of `bits` bits (8 to 128) of the given
// signedness.
bool Fits(const Number& number, uint32_t bits, bool isSigned) {
    if (!isSigned) {
        if (number.negative) {
            return false;
        }
        if (bits == 128) {
            return true;
        }
        // The test for 64 must come before the shift, because shifting a 64-bit value by 64 is
        // undefined.
        return number.high == 0 && (bits == 64 || (number.low >> bits) == 0);
    }
    // Magnitudes up to 2^(bits-1) - 1, or 2^(bits-1) for a negative number.
    const uint32_t top = bits - 1;
    if (bits == 128) {
        const uint64_t limit = uint64_t{1} << 63;
        return number.negative ? (number.high < limit || (number.high == limit && number.low == 0))
                               : number.high < limit;
    }
    if (number.high != 0) {
        return false;
    }
    // For INT8, top is 7 and the limit 128: -128 and 127 fit, 128 does not. Hexadecimal is judged
    // by magnitude too, so 0xFF does not fit an INT8 and must be written -1.
    const uint64_t limit = uint64_t{1} << top;
    return number.negative ? number.low <= limit : number.low < limit;
}

// Appends the number's two's-complement bytes, little-endian.
void AppendNumber(const Number& number, uint32_t size, std::vector<uint8_t>& out) {
    uint64_t low = number.low;
    uint64_t high = number.high;
    if (number.negative) {
        // Negation inverts both halves and adds one; the one carries into high just when low wraps
        // to 0. For -1, low becomes all ones without a carry, and high becomes ~0, also all ones.
        low = ~low + 1;
        high = ~high + (low == 0 ? 1 : 0);
    }
    // Dropping the upper bytes loses nothing, because ReadValue has checked the number with Fits
    // for this size. As an INT16, -2 gives FE FF.
    for (uint32_t i = 0; i < size; ++i) {
        const uint64_t word = i < 8 ? low : high;
        out.push_back(static_cast<uint8_t>(word >> (8 * (i % 8))));
    }
}

void AppendU16(uint16_t value, std::vector<uint8_t>& out) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void AppendU32(uint32_t value, std::vector<uint8_t>& out) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

// ---- Values ----

// One value of a property's type: the elements of a scalar (one) or an array,
// or a text.
struct Value {
    // The number of elements, not bytes: 1 for a scalar, 0 for an empty array. It is written in
    // front of an array's elements.
    uint32_t count = 0;
    std::vector<uint8_t> elements;
    std::string text;
};

// Writes the form used for a property's value. The text "Ab" gives 02 41 62 00, where the length
// leaves out the closing zero; the AUINT16 array [1 2] gives 02 00 00 00 01 00 02 00. The length
// fits its byte because ReadValue refuses texts over 255 characters.
void AppendPacked(const TypeInfo& type, const Value& value, std::vector<uint8_t>& out) {
    if (IsString(type)) {
        out.push_back(static_cast<uint8_t>(value.text.size()));
        out.insert(out.end(), value.text.begin(), value.text.end());
        out.push_back(0);
        return;
    }
    if (IsArray(type)) {
        AppendU32(value.count, out);
    }
    out.insert(out.end(), value.elements.begin(), value.elements.end());
}

// Inside a description a string is its length byte and, unless it is empty, a
// 260-byte area.
void AppendDescribed(const TypeInfo& type, const Value& value, std::vector<uint8_t>& out) {
    if (!IsString(type)) {
        AppendPacked(type, value, out);
        return;
    }
    out.push_back(static_cast<uint8_t>(value.text.size()));
    if (!value.text.empty()) {
        out.insert(out.end(), value.text.begin(), value.text.end());
        out.insert(out.end(), kStringAreaSize - value.text.size(), 0);
    }
}

// Reads one value of the type from tokens[next...], advancing next.
bool ReadValue(const TypeInfo& type, const std::vector<Token>& tokens, size_t& next, Value& value,
               std::string& message) {
    // Clearing the value first matters because readNumber appends. A range in an alternative reads
    // into fields that were copied from the base and may still hold its bytes.
    value = Value{};
    if (next >= tokens.size()) {
        message = "a value is missing";
        return false;
    }
    // Scalars and array elements share this check. It appends the bytes to the value and counts
    // the element, so count and elements stay in step.
    const auto readNumber = [&](const Token& token) {
        Number number;
        if (token.kind != TokenKind::kWord || !ParseNumber(token.text, number)) {
            message = "'" + token.text + "' is not a number";
            return false;
        }
        if (!Fits(number, type.elementSize * 8, type.isSigned)) {
            message = token.text + " does not fit the property's type";
            return false;
        }
        AppendNumber(number, type.elementSize, value.elements);
        ++value.count;
        return true;
    };
    const Token& first = tokens[next++];
    if (IsString(type)) {
        if (first.kind != TokenKind::kString) {
            message = "a string value must be quoted";
            return false;
        }
        if (first.text.size() > kMaxStringLength) {
            message = "a string is longer than 255 characters";
            return false;
        }
        value.count = 1;
        value.text = first.text;
        return true;
    }
    if (!IsArray(type)) {
        return readNumber(first);
    }
    if (first.kind != TokenKind::kOpen) {
        message = "an array value must be written in [ ]";
        return false;
    }
    // A second opening bracket inside the array ends up in readNumber and is refused as no number.
    // An immediate closing bracket gives an empty array with count 0.
    while (next < tokens.size() && tokens[next].kind != TokenKind::kClose) {
        if (!readNumber(tokens[next++])) {
            return false;
        }
    }
    // The loop ends at a closing bracket or at the end of the tokens, and this tells the two
    // apart. The closing bracket is then stepped over, so that an enum can read its next array.
    if (next == tokens.size()) {
        message = "an array without its closing ]";
        return false;
    }
    ++next;
    return true;
}

// ---- Properties under construction ----

// The fields of one answer as the data file gives them.
struct Draft {
    // The flags tell a field that was left out from one given as 0 or as an empty string.
    bool hasDefault = false;
    bool hasCurrent = false;
    bool hasValue = false;
    Value factoryDefault;
    Value current;
    Value value;
    uint8_t form = kFormNone;
    Value minimum;
    Value maximum;
    Value step;
    std::vector<Value> enumeration;
};

struct PendingProperty {
    // The line of the property statement. A fault found on completion is reported here, not at the
    // later line that set off the completion.
    uint32_t line = 0;
    uint16_t code = 0;
    const TypeInfo* type = nullptr;
    uint8_t getSet = 0;
    Draft base;
    // Each key with its draft, in file order. Once there is an entry, field statements go to the
    // last one and the base no longer changes.
    std::vector<std::pair<std::vector<uint32_t>, Draft>> alternatives;
    // The statements given so far in the current draft (base or latest
    // alternative).
    std::vector<std::string> given;
};

// A default yields a description and a value statement yields a packed value; a draft may have
// both. A UINT8 property with code 0x1234, access get and default 5 is described as 34 12 02 00 00
// 05 05 00: code, type, access, default, current, form. With range 0 10 1 the last byte becomes
// 01, followed by 00 0A 01.
bool Encode(const PendingProperty& pending, const Draft& draft, Answer& answer,
            std::string& message) {
    const TypeInfo& type = *pending.type;
    // A current value or a form can be stored only inside a description, which cannot be built
    // without a default.
    const bool describes = draft.hasCurrent || draft.form != kFormNone;
    if (describes && !draft.hasDefault) {
        message = "a description needs a default";
        return false;
    }
    if (!draft.hasDefault && !draft.hasValue) {
        message = "a property needs a default (a description) or a value";
        return false;
    }
    answer = Answer{};
    if (draft.hasDefault) {
        std::vector<uint8_t>& out = answer.description;
        AppendU16(pending.code, out);
        AppendU16(type.code, out);
        out.push_back(pending.getSet);
        AppendDescribed(type, draft.factoryDefault, out);
        // A property without a current statement reports its default as the current value.
        AppendDescribed(type, draft.hasCurrent ? draft.current : draft.factoryDefault, out);
        out.push_back(draft.form);
        if (draft.form == kFormRange) {
            AppendDescribed(type, draft.minimum, out);
            AppendDescribed(type, draft.maximum, out);
            AppendDescribed(type, draft.step, out);
        } else if (draft.form == kFormEnumeration) {
            // FieldStatement stops at kMaxEnumCount values, so the cast cannot cut the count.
            AppendU16(static_cast<uint16_t>(draft.enumeration.size()), out);
            for (const Value& value : draft.enumeration) {
                AppendDescribed(type, value, out);
            }
        }
        // Finish keeps the size as a 32-bit number, so a larger description could not be recorded.
        if (out.size() > UINT32_MAX) {
            message = "the description is too large";
            return false;
        }
        answer.hasDescription = true;
    }
    if (draft.hasValue) {
        AppendPacked(type, draft.value, answer.value);
        answer.hasValue = true;
    }
    return true;
}

// Encodes the base and then each alternative. The two sizes end up as the largest over all these
// answers, so a buffer of that size holds whichever one Select returns.
bool Finish(const PendingProperty& pending, Property& property, std::string& message) {
    property = Property{};
    property.code = pending.code;
    if (!Encode(pending, pending.base, property.base, message)) {
        return false;
    }
    const auto grow = [&property](const Answer& answer) {
        property.descriptionSize =
            std::max(property.descriptionSize, static_cast<uint32_t>(answer.description.size()));
        property.valueSize =
            std::max(property.valueSize, static_cast<uint32_t>(answer.value.size()));
    };
    grow(property.base);
    for (const auto& [key, draft] : pending.alternatives) {
        Alternative alternative;
        alternative.key = key;
        if (!Encode(pending, draft, alternative.answer, message)) {
            message = "alternative: " + message;
            return false;
        }
        // Callers thus get the same parts whichever answer is selected. An alternative starts as a
        // copy of the base and cannot drop a part, so it fails here by adding one, such as a
        // default where the base has just a value.
        if (alternative.answer.hasDescription != property.base.hasDescription ||
            alternative.answer.hasValue != property.base.hasValue) {
            message = "an alternative must answer what the base answer does";
            return false;
        }
        grow(alternative.answer);
        property.alternatives.push_back(std::move(alternative));
    }
    return true;
}

// ---- The parser ----

class Parser {
  public:
    explicit Parser(Catalog& catalog) : catalog_(catalog) {}

    // Reads one line, given without its line ending. Blank lines and pure comments are accepted
    // and change nothing. Words other than model and property need a property to belong to.
    bool Line(uint32_t number, std::string_view text, std::string& message) {
        line_ = number;
        fault_line_ = number;
        std::vector<Token> tokens;
        if (!Tokenize(text, tokens, message)) {
            return false;
        }
        if (tokens.empty()) {
            return true;
        }
        if (tokens[0].kind != TokenKind::kWord) {
            message = "a line must begin with a keyword";
            return false;
        }
        const std::string& keyword = tokens[0].text;
        if (EqualNoCase(keyword, "model")) {
            return ModelStatement(tokens, message);
        }
        if (EqualNoCase(keyword, "property")) {
            return PropertyStatement(tokens, message);
        }
        if (!pending_) {
            message = "'" + keyword + "' outside a property";
            return false;
        }
        if (EqualNoCase(keyword, "when")) {
            return WhenStatement(tokens, message);
        }
        return FieldStatement(tokens, message);
    }

    // Completes the last property; false with message on a fault.
    bool End(std::string& message) { return FinishPending(message); }

    // The line of the last fault: the line being read, or the line of the property that could
    // not be completed.
    [[nodiscard]] uint32_t fault_line() const { return fault_line_; }

  private:
    // Does nothing when no property is pending, so the callers need not check. PropertyStatement
    // accepts a property only after a model, so there is a latest model to add to.
    bool FinishPending(std::string& message) {
        if (!pending_) {
            return true;
        }
        Property property;
        if (!Finish(*pending_, property, message)) {
            fault_line_ = pending_->line;
            return false;
        }
        catalog_.models.back().properties.push_back(std::move(property));
        pending_.reset();
        return true;
    }

    bool ModelStatement(const std::vector<Token>& tokens, std::string& message) {
        if (tokens.size() != 2 || tokens[1].kind != TokenKind::kString) {
            message = "model takes one quoted name";
            return false;
        }
        const std::string& name = tokens[1].text;
        if (name.empty() || name.size() > kMaxModelNameLength) {
            message = "a model name has 1 to 63 characters";
            return false;
        }
        // The comparison is exact, so names that differ in case are two models, although keywords
        // and type names ignore case.
        if (catalog_.Find(name) != nullptr) {
            message = "model \"" + name + "\" appears twice";
            return false;
        }
        // The pending property belongs to the model before this one. It must be stored before the
        // new model is added, or it would land in the new one.
        if (!FinishPending(message)) {
            return false;
        }
        catalog_.models.push_back(Model{name, {}});
        return true;
    }

    bool PropertyStatement(const std::vector<Token>& tokens, std::string& message) {
        if (catalog_.models.empty()) {
            message = "a property before the first model";
            return false;
        }
        // This has to come before the duplicate check below: a property enters the catalog on
        // completion, so a repeat of the one just before would otherwise go unnoticed.
        if (!FinishPending(message)) {
            return false;
        }
        if (tokens.size() < 3 || tokens.size() > 4 || tokens[1].kind != TokenKind::kWord ||
            tokens[2].kind != TokenKind::kWord ||
            (tokens.size() == 4 && tokens[3].kind != TokenKind::kWord)) {
            message = "property takes a code, a type and optionally get or getset";
            return false;
        }
        Number code;
        if (!ParseNumber(tokens[1].text, code) || !Fits(code, 16, false)) {
            message = "'" + tokens[1].text + "' is not a property code (0 to 0xFFFF)";
            return false;
        }
        PendingProperty pending;
        pending.line = line_;
        pending.code = static_cast<uint16_t>(code.low);
        pending.type = FindType(tokens[2].text);
        if (pending.type == nullptr) {
            message = "unknown data type '" + tokens[2].text + "'";
            return false;
        }
        // Without an access word getSet stays 0, the same as for get.
        if (tokens.size() == 4) {
            if (EqualNoCase(tokens[3].text, "getset")) {
                pending.getSet = 1;
            } else if (!EqualNoCase(tokens[3].text, "get")) {
                message = "access is get or getset, not '" + tokens[3].text + "'";
                return false;
            }
        }
        if (catalog_.models.back().Find(pending.code) != nullptr) {
            message = "property " + tokens[1].text + " appears twice in the model";
            return false;
        }
        pending_ = std::move(pending);
        return true;
    }

    bool WhenStatement(const std::vector<Token>& tokens, std::string& message) {
        // The count includes the keyword itself, hence the one added to the key length.
        if (tokens.size() < 2 || tokens.size() > kMaxKeyLength + 1) {
            message = "when takes 1 to 8 dependent values";
            return false;
        }
        std::vector<uint32_t> key;
        for (size_t i = 1; i < tokens.size(); ++i) {
            Number number;
            if (tokens[i].kind != TokenKind::kWord || !ParseNumber(tokens[i].text, number) ||
                !Fits(number, 32, false) || number.low == 0) {
                message = "'" + tokens[i].text + "' is not a dependent value (1 to 0xFFFFFFFF)";
                return false;
            }
            key.push_back(static_cast<uint32_t>(number.low));
        }
        for (const auto& alternative : pending_->alternatives) {
            if (alternative.first == key) {
                message = "the same when appears twice";
                return false;
            }
        }
        // The alternative starts with everything the base has, so it states just what differs.
        // Clearing the list of given statements lets it state those fields again.
        pending_->alternatives.emplace_back(std::move(key), pending_->base);
        pending_->given.clear();
        return true;
    }

    bool FieldStatement(const std::vector<Token>& tokens, std::string& message) {
        PendingProperty& pending = *pending_;
        const TypeInfo& type = *pending.type;
        // Fields go to the latest when, or to the base before the first one. Base fields must
        // therefore stand above every when of the property.
        Draft& draft =
            pending.alternatives.empty() ? pending.base : pending.alternatives.back().second;
        std::string keyword = tokens[0].text;
        std::transform(keyword.begin(), keyword.end(), keyword.begin(),
                       [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
        const bool isForm = keyword == "range" || keyword == "enum";
        if (!isForm && keyword != "default" && keyword != "current" && keyword != "value") {
            message = "unknown keyword '" + tokens[0].text + "'";
            return false;
        }
        // A range and an enumeration are one field: the form.
        const std::string field = isForm ? "form" : keyword;
        if (std::find(pending.given.begin(), pending.given.end(), field) != pending.given.end()) {
            message =
                isForm ? "a property has one range or one enum" : "'" + keyword + "' given twice";
            return false;
        }
        size_t next = 1;
        if (keyword == "default" || keyword == "current" || keyword == "value") {
            Value value;
            if (!ReadValue(type, tokens, next, value, message)) {
                return false;
            }
            if (keyword == "default") {
                draft.factoryDefault = std::move(value);
                draft.hasDefault = true;
            } else if (keyword == "current") {
                draft.current = std::move(value);
                draft.hasCurrent = true;
            } else {
                draft.value = std::move(value);
                draft.hasValue = true;
            }
        } else if (keyword == "range") {
            if (IsString(type) || IsArray(type)) {
                message = "a range needs a scalar type";
                return false;
            }
            // The values are read in the order minimum, maximum, step, and the first fault ends
            // the chain with its own message.
            if (!ReadValue(type, tokens, next, draft.minimum, message) ||
                !ReadValue(type, tokens, next, draft.maximum, message) ||
                !ReadValue(type, tokens, next, draft.step, message)) {
                return false;
            }
            draft.form = kFormRange;
            draft.enumeration.clear();
        } else {
            // An alternative may have inherited the base's enumeration; without this its values
            // would be added to the old ones instead of replacing them.
            draft.enumeration.clear();
            // Each successful ReadValue takes at least one token, so the loop ends. For an array
            // type each bracketed group is one value.
            while (next < tokens.size()) {
                if (draft.enumeration.size() == kMaxEnumCount) {
                    message = "an enumeration has at most 65535 values";
                    return false;
                }
                Value value;
                if (!ReadValue(type, tokens, next, value, message)) {
                    return false;
                }
                draft.enumeration.push_back(std::move(value));
            }
            if (draft.enumeration.empty()) {
                message = "enum needs at least one value";
                return false;
            }
            draft.form = kFormEnumeration;
        }
        // Catches surplus tokens after a single value or a range, as in default 5 6 for a scalar.
        // An enum has used up its tokens by now.
        if (next != tokens.size()) {
            message = "unexpected '" + tokens[next].text + "' after " + keyword;
            return false;
        }
        pending.given.push_back(field);
        return true;
    }

    Catalog& catalog_;
    uint32_t line_ = 0;
    uint32_t fault_line_ = 0;
    // The property whose statements are still being read. It is not in the catalog until
    // FinishPending succeeds.
    std::optional<PendingProperty> pending_;
};

}  // namespace

// A key matches when the list begins with it: key 2 5 matches the list 2 5 7 0, but not 2 0. The
// first match in file order wins, so with keys 1 and 1 2 the list 1 2 0 selects whichever stands
// first. A null list or no match gives the base. The reference is to an answer inside this
// property, not to a copy.
const Answer& Property::Select(const uint32_t* dependentValues) const {
    if (dependentValues == nullptr) {
        return base;
    }
    for (const Alternative& alternative : alternatives) {
        // Keys hold no 0, so the comparison stops at the list's end at the latest.
        size_t i = 0;
        while (i < alternative.key.size() && dependentValues[i] == alternative.key[i]) {
            ++i;
        }
        if (i == alternative.key.size()) {
            return alternative.answer;
        }
    }
    return base;
}

const Property* Model::Find(uint16_t code) const {
    for (const Property& property : properties) {
        if (property.code == code) {
            return &property;
        }
    }
    return nullptr;
}

const Model* Catalog::Find(std::string_view name) const {
    for (const Model& model : models) {
        if (model.name == name) {
            return &model;
        }
    }
    return nullptr;
}

// Discards what the catalog held before. After a fault in a line, the catalog keeps the models and
// properties completed up to then, so the result must be checked before it is used. A text without
// statements succeeds and gives an empty catalog.
bool ParseCatalog(std::string_view text, Catalog& catalog, ParseError& error) {
    catalog = Catalog{};
    error = ParseError{};
    if (text.size() > kMaxDataFileSize) {
        error.message = "the data file is larger than 16 MiB";
        return false;
    }
    // Skips a UTF-8 byte order mark, which would otherwise become part of the first word and make
    // its keyword unknown.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    }
    Parser parser(catalog);
    uint32_t number = 0;
    while (!text.empty()) {
        // Blank and comment lines count too, so the numbers agree with those in an editor,
        // starting at 1.
        ++number;
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line may lack its newline; then the rest of the text is taken and the loop
        // ends.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Removes the carriage return of a Windows line ending, which Tokenize would refuse as a
        // control character. One elsewhere in a line is still a fault.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (!parser.Line(number, line, error.message)) {
            error.line = parser.fault_line();
            return false;
        }
    }
    // No statement follows the last property to complete it, so without this call it would be
    // missing from the catalog and its faults would go unreported.
    if (!parser.End(error.message)) {
        error.line = parser.fault_line();
        return false;
    }
    return true;
}

}  // namespace zv::modeldata
