// A strict reader of JSON documents for the tests: it accepts exactly the grammar of RFC 8259
// (no trailing commas, no comments), so that a test can both check that vxcam's --json output is
// well-formed and look at its fields.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vxcam::test {

// One JSON value of whichever kind, with its parts filled according to kind: boolean for kBool,
// text for kString and kNumber, items for kArray, members for kObject. A default-made value is
// null, which the reader relies on, as it does not set the kind when it meets the word null.
struct JsonValue {
    enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = Kind::kNull;
    bool boolean = false;
    std::string text;  // a string's contents, or a number as written
    std::vector<JsonValue> items;
    std::map<std::string, JsonValue> members;

    // An absent key gives one shared null value instead of throwing, so lookups can be chained:
    // value["a"]["b"] is null when "a" is missing. A member that is present with the value null
    // looks the same.
    [[nodiscard]] const JsonValue& operator[](const std::string& key) const {
        static const JsonValue missing;
        const auto found = members.find(key);
        return found == members.end() ? missing : found->second;
    }
    // Unlike the lookup by key, an index past the end throws std::out_of_range.
    [[nodiscard]] const JsonValue& operator[](size_t index) const { return items.at(index); }
};

// A recursive descent reader: at_ is the next byte to look at, and the helpers move it forward
// past what they accept. Value steps over blanks between tokens but not before or after the value
// itself, which Parse does. After a failure the position and the partly filled value are of no
// use.
class JsonReader {
  public:
    // Parses the whole of text (blanks around the value allowed); false when it is not one
    // well-formed JSON value.
    [[nodiscard]] static bool Parse(const std::string& text, JsonValue& value) {
        JsonReader reader(text);
        reader.Blanks();
        if (!reader.Value(value, 0)) {
            return false;
        }
        reader.Blanks();
        // Text left over after the value makes the document malformed, such as the 1 in "01",
        // where Number stops after the leading zero.
        return reader.at_ == text.size();
    }

  private:
    explicit JsonReader(const std::string& text) : text_(text) {}

    void Blanks() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' ||
                                      text_[at_] == '\n' || text_[at_] == '\r')) {
            ++at_;
        }
    }
    // Moves on only when the next byte is c, so a caller can try one alternative after another
    // without stepping back.
    bool Take(char c) {
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    bool Word(const char* word) {
        const std::string w = word;
        if (text_.compare(at_, w.size(), w) == 0) {
            at_ += w.size();
            return true;
        }
        return false;
    }
    static bool Digit(char c) { return c >= '0' && c <= '9'; }
    // Demands at least one digit; the position tells whether any was read.
    bool Digits() {
        const size_t start = at_;
        while (at_ < text_.size() && Digit(text_[at_])) {
            ++at_;
        }
        return at_ > start;
    }

    // Appends the unescaped contents to out, which the callers pass in empty. Running out of text
    // before the closing quote is a failure.
    bool String(std::string& out) {
        if (!Take('"')) {
            return false;
        }
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"') {
                return true;
            }
            // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative
            // there and be refused as a control character.
            if (static_cast<unsigned char>(c) < 0x20) {
                return false;
            }
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (at_ == text_.size()) {
                return false;
            }
            const char e = text_[at_++];
            const std::string simple = "\"\\/bfnrt";
            // Matches simple position by position: n is at index 5 there, and so is the newline
            // here.
            const std::string meant = "\"\\/\b\f\n\r\t";
            if (const size_t k = simple.find(e); k != std::string::npos) {
                out.push_back(meant[k]);
            } else if (e == 'u' && at_ + 4 <= text_.size()) {
                const unsigned long code = std::stoul(text_.substr(at_, 4), nullptr, 16);
                at_ += 4;
                // Only ASCII escapes are decoded; any other code becomes '?', so a test cannot
                // compare such characters.
                out.push_back(code < 0x80 ? static_cast<char>(code) : '?');
            } else {
                return false;
            }
        }
        return false;
    }

    bool Number(std::string& out) {
        const size_t start = at_;
        (void)Take('-');
        // A leading zero stands alone, so for "01" just the 0 is taken and the caller then fails
        // on the 1.
        if (!Take('0') && !Digits()) {
            return false;
        }
        if (Take('.') && !Digits()) {
            return false;
        }
        if (Take('e') || Take('E')) {
            if (!Take('+')) {
                (void)Take('-');
            }
            if (!Digits()) {
                return false;
            }
        }
        // Kept as written rather than converted, so a test sees the exact digits, without
        // rounding.
        out = text_.substr(start, at_ - start);
        return true;
    }

    bool Value(JsonValue& value, int depth) {
        // The outermost value has depth 0, so values down to depth 64 are read and deeper ones
        // refused, which bounds the recursion. The check on at_ also guards the read of text_[at_]
        // below.
        if (depth > 64 || at_ >= text_.size()) {
            return false;
        }
        const char c = text_[at_];
        if (c == '{') {
            value.kind = JsonValue::Kind::kObject;
            ++at_;
            Blanks();
            // The empty object is handled apart because the loop below demands a member after each
            // comma; that is also what refuses {"a":1,}.
            if (Take('}')) {
                return true;
            }
            do {
                Blanks();
                std::string key;
                if (!String(key)) {
                    return false;
                }
                Blanks();
                if (!Take(':')) {
                    return false;
                }
                Blanks();
                if (!Value(value.members[key], depth + 1)) {
                    return false;
                }
                Blanks();
            } while (Take(','));
            return Take('}');
        }
        if (c == '[') {
            value.kind = JsonValue::Kind::kArray;
            ++at_;
            Blanks();
            if (Take(']')) {
                return true;
            }
            do {
                Blanks();
                value.items.emplace_back();
                // The reference to the last item stays valid during the call, as the recursion
                // adds to the item's own lists and not to this one.
                if (!Value(value.items.back(), depth + 1)) {
                    return false;
                }
                Blanks();
            } while (Take(','));
            return Take(']');
        }
        if (c == '"') {
            value.kind = JsonValue::Kind::kString;
            return String(value.text);
        }
        if (Word("true") || Word("false")) {
            value.kind = JsonValue::Kind::kBool;
            // Four bytes back from the end is the t of "true" but the a of "false".
            value.boolean = text_[at_ - 4] == 't';
            return true;
        }
        if (Word("null")) {
            return true;
        }
        // Whatever is left must be a number; a stray character, such as the ] in [1,], fails in
        // Number.
        value.kind = JsonValue::Kind::kNumber;
        return Number(value.text);
    }

    const std::string& text_;
    size_t at_ = 0;
};

}  // namespace vxcam::test
