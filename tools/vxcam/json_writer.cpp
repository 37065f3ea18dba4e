/*
 * Builds JSON text by appending to one string, with a stack that tells for each open object or
 * array whether it is still empty. A value or key first passes through BeforeValue, which decides
 * on the comma; texts and keys then go through JsonQuote. The caller must close what it opens in
 * matching order, since the End methods pop the stack without a check.
 */
#include "json_writer.h"

#include <cstdio>

namespace vxcam {
namespace {

// The length of the UTF-8 sequence at text[i], 0 when it is not well-formed.
size_t Utf8Length(const std::string& text, size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // 0xC0 and 0xC1 could start only overlong forms, and bytes from 0xF5 on would lie above
    // U+10FFFF, so neither range is a valid lead.
    size_t length = lead < 0x80                   ? 1
                    : lead >= 0xC2 && lead < 0xE0 ? 2
                    : lead >= 0xE0 && lead < 0xF0 ? 3
                    : lead >= 0xF0 && lead < 0xF5 ? 4
                                                  : 0;
    if (length == 0 || i + length > text.size()) {
        return 0;
    }
    for (size_t k = 1; k < length; ++k) {
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
            return 0;
        }
    }
    return length;
}

}  // namespace

std::string JsonQuote(const std::string& text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        // char may be signed; without the cast a byte such as 0xC3 would be negative and pass for
        // a control character.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (u < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
            out += escaped;
        } else if (u >= 0x80) {
            const size_t length = Utf8Length(text, i);
            if (length == 0) {
                // These three bytes are U+FFFD in UTF-8. Only one input byte is skipped, so in
                // "\xC3" followed by 'A' the 'A' survives.
                out += "\xEF\xBF\xBD";
                ++i;
                continue;
            }
            out += text.substr(i, length);
            i += length;
            continue;
        } else {
            out += c;
        }
        ++i;
    }
    return out + "\"";
}

void JsonWriter::BeforeValue() {
    // Key has already placed the comma, so the value after it adds none.
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    // At the top level nothing is open and no comma is due. Inside an array, 1 and then 2 give
    // "[1,2": the first clears the flag, the second finds it cleared.
    if (!first_.empty()) {
        if (!first_.back()) {
            text_ += ",";
        }
        first_.back() = false;
    }
}

JsonWriter& JsonWriter::BeginObject() {
    BeforeValue();
    text_ += "{";
    first_.push_back(true);
    return *this;
}

JsonWriter& JsonWriter::EndObject() {
    text_ += "}";
    first_.pop_back();
    return *this;
}

JsonWriter& JsonWriter::BeginArray() {
    BeforeValue();
    text_ += "[";
    first_.push_back(true);
    return *this;
}

JsonWriter& JsonWriter::EndArray() {
    text_ += "]";
    first_.pop_back();
    return *this;
}

JsonWriter& JsonWriter::Key(const std::string& key) {
    BeforeValue();
    text_ += JsonQuote(key) + ":";
    afterKey_ = true;
    return *this;
}

JsonWriter& JsonWriter::String(const std::string& text) {
    BeforeValue();
    text_ += JsonQuote(text);
    return *this;
}

JsonWriter& JsonWriter::Number(uint64_t value) {
    BeforeValue();
    text_ += std::to_string(value);
    return *this;
}

JsonWriter& JsonWriter::Number(int64_t value) {
    BeforeValue();
    text_ += std::to_string(value);
    return *this;
}

JsonWriter& JsonWriter::Raw(const std::string& json) {
    BeforeValue();
    text_ += json;
    return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
    BeforeValue();
    text_ += value ? "true" : "false";
    return *this;
}

}  // namespace vxcam
