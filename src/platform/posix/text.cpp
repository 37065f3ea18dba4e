/*
 * Converts UTF-16 text to UTF-8. The loop joins surrogate pairs into one code point and hands each
 * code point to AppendUtf8, which picks the length of one to four bytes.
 */
#include "platform/text.h"

#include <new>

namespace zv::platform {
namespace {

// The first byte carries the length and the top bits, each later byte six more bits. 0x20AC takes
// the three-byte branch and gives E2 82 AC. The caller must keep surrogates out.
void AppendUtf8(char32_t code, std::string& out) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

bool IsHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

bool WideToNarrow(std::u16string_view text, std::string& narrow) {
    try {
        std::string out;
        // Exact for ASCII, a lower starting size for other text, which lets the string grow.
        out.reserve(text.size());
        for (size_t i = 0; i < text.size(); ++i) {
            const char16_t unit = text[i];
            if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
                // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600.
                const char32_t code = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                                      (text[i + 1] - 0xDC00);
                AppendUtf8(code, out);
                ++i;
            } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
                // A surrogate without its partner has no valid UTF-8 form; the unit after it is
                // still converted normally.
                out.push_back('?');
            } else {
                AppendUtf8(unit, out);
            }
        }
        // Assigned only once the whole text is converted, so narrow keeps its old value when
        // memory runs out.
        narrow = std::move(out);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace zv::platform
