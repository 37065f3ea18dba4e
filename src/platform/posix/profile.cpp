// Settings (private profile) files read with the rules of the Windows profile functions.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/module.h"

namespace zv::platform {
namespace {

// What the profile functions count as blanks around names and values: the C locale's white
// space and the end-of-file character 0x1A.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == '\x1A';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) {
            return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

bool ReadWholeFile(const char* file, std::string& contents) {
    if (file == nullptr) {
        return false;
    }
    std::FILE* stream = std::fopen(file, "rb");
    if (stream == nullptr) {
        return false;
    }
    char chunk[4096];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, stream)) > 0) {
        contents.append(chunk, got);
    }
    const bool ok = std::ferror(stream) == 0;
    std::fclose(stream);
    return ok;
}

// The value of key in section, with surrounding blanks and one pair of matching quotes removed.
// Lines end at a line feed or a carriage return; a section name ends at the line's last ']'.
// Keys before the first section header belong to a section with the empty name. Only the first
// section of a name is searched, and in it the first line of the key; a line without '=' names a
// key without a value, which reads as absent.
std::optional<std::string> FindValue(const std::string& contents, std::string_view section,
                                     std::string_view key) {
    std::string_view rest = contents;
    if (rest.starts_with("\xEF\xBB\xBF")) {
        rest.remove_prefix(3);
    }
    bool inSection = section.empty();
    bool searched = inSection;
    while (!rest.empty()) {
        const size_t end = rest.find_first_of("\r\n");
        const std::string_view line = Trim(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.empty() || line.front() == ';') {
            continue;
        }
        if (line.front() == '[') {
            const size_t close = line.rfind(']');
            if (close != std::string_view::npos) {
                if (searched) {
                    return std::nullopt;
                }
                inSection = EqualNoCase(Trim(line.substr(1, close - 1)), section);
                searched = inSection;
            }
            continue;
        }
        const size_t equals = line.find('=');
        if (!inSection || !EqualNoCase(Trim(line.substr(0, equals)), key)) {
            continue;
        }
        if (equals == std::string_view::npos) {
            return std::nullopt;
        }
        std::string_view value = Trim(line.substr(equals + 1));
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        return std::string(value);
    }
    return std::nullopt;
}

uint32_t CopyOut(std::string_view text, char* buffer, uint32_t size) {
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    const size_t count = text.size() < size ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), count);
    buffer[count] = '\0';
    return static_cast<uint32_t>(count);
}

}  // namespace

uint32_t ReadProfileString(const char* section, const char* key, const char* defaultValue,
                           char* buffer, uint32_t size, const char* file) {
    std::string contents;
    if (section != nullptr && key != nullptr && ReadWholeFile(file, contents)) {
        if (const auto value = FindValue(contents, section, key)) {
            return CopyOut(*value, buffer, size);
        }
    }
    // The default loses its trailing spaces (not other blanks), but never its first character.
    std::string_view fallback = defaultValue != nullptr ? defaultValue : "";
    while (fallback.size() > 1 && fallback.back() == ' ') {
        fallback.remove_suffix(1);
    }
    return CopyOut(fallback, buffer, size);
}

uint32_t ReadProfileInt(const char* section, const char* key, int32_t defaultValue,
                        const char* file) {
    // The value is read into 30 characters, as the system does, then taken as a number: blanks
    // and control characters skipped, an optional sign, a base prefix "0b", "0o" or "0x" (lower
    // case only; decimal otherwise), then the digits of that base up to the first other character.
    // The value wraps modulo 2^32; no digits give 0.
    char text[30];
    if (ReadProfileString(section, key, "", text, sizeof text, file) == 0) {
        return static_cast<uint32_t>(defaultValue);
    }
    const char* next = text;
    while (*next != '\0' && static_cast<unsigned char>(*next) <= ' ') {
        ++next;
    }
    const bool negative = *next == '-';
    if (*next == '-' || *next == '+') {
        ++next;
    }
    uint32_t base = 10;
    if (next[0] == '0' && (next[1] == 'b' || next[1] == 'o' || next[1] == 'x')) {
        base = next[1] == 'b' ? 2u : next[1] == 'o' ? 8u : 16u;
        next += 2;
    }
    uint32_t value = 0;
    for (;; ++next) {
        const char c = *next;
        const uint32_t digit = (c >= '0' && c <= '9')   ? static_cast<uint32_t>(c - '0')
                               : (c >= 'a' && c <= 'z') ? static_cast<uint32_t>(c - 'a' + 10)
                               : (c >= 'A' && c <= 'Z') ? static_cast<uint32_t>(c - 'A' + 10)
                                                        : 99u;
        if (digit >= base) {
            break;
        }
        value = value * base + digit;
    }
    return negative ? 0u - value : value;
}

}  // namespace zv::platform
