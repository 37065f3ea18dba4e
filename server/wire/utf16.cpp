/*
 * Converts text between UTF-8 and UTF-16, one code point at a time. Utf8ToUtf16 is strict and
 * rejects the whole text at the first malformed sequence; TextToUtf16 builds on it and falls back
 * to one unit per byte. Utf16ToUtf8 accepts whatever it is given. No state is kept between calls.
 */
#include "wire/utf16.h"

#include <cstdint>

namespace zv::server {

// The units collect in a local string, so out is touched only once the whole text has passed.
bool Utf8ToUtf16(std::string_view text, std::u16string& out) {
    std::u16string result;
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t extra = 0;
        uint32_t point = 0;
        // The lowest code point that needs this sequence length; a smaller one was encoded with
        // too many bytes.
        uint32_t smallest = 0;
        if (lead < 0x80) {
            point = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            point = lead & 0x1F;
            smallest = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            point = lead & 0x0F;
            smallest = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            point = lead & 0x07;
            smallest = 0x10000;
        } else {
            return false;
        }
        // The sequence needs extra + 1 bytes: a three-byte lead with 2 bytes left gives 2 >= 2 and
        // fails. The loop condition keeps i below size, so the subtraction cannot wrap.
        if (extra >= text.size() - i) {
            return false;
        }
        for (size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            point = (point << 6) | (next & 0x3F);
        }
        // C0 80 decodes to 0, below 0x80, and is refused. Surrogate values are refused too, since
        // they are not characters by themselves.
        if (point < smallest || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
            return false;
        }
        if (point >= 0x10000) {
            // U+1F600 leaves 0xF600, which splits into 0x3D and 0x200 and gives D83D DE00.
            point -= 0x10000;
            result.push_back(static_cast<char16_t>(0xD800 + (point >> 10)));
            result.push_back(static_cast<char16_t>(0xDC00 + (point & 0x3FF)));
        } else {
            result.push_back(static_cast<char16_t>(point));
        }
        i += extra + 1;
    }
    out = std::move(result);
    return true;
}

std::u16string TextToUtf16(std::string_view text) {
    std::u16string units;
    if (!Utf8ToUtf16(text, units)) {
        units.clear();
        for (const char byte : text) {
            // Going through unsigned char stops sign extension: byte 0xE9 becomes 0x00E9, not
            // 0xFFE9.
            units.push_back(static_cast<unsigned char>(byte));
        }
    }
    return units;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t point = text[i];
        if (point >= 0xD800 && point <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            point = 0x10000 + ((point - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            // The low half is used up here, so the loop must step past it as well.
            ++i;
        } else if (point >= 0xD800 && point <= 0xDFFF) {
            point = '?';
        }
        if (point < 0x80) {
            out.push_back(static_cast<char>(point));
        } else if (point < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (point >> 6)));
            out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
        } else if (point < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (point >> 12)));
            out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (point >> 18)));
            out.push_back(static_cast<char>(0x80 | ((point >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
        }
    }
    return out;
}

}  // namespace zv::server
