// Conversions between the server's text (UTF-8) and the UTF-16 that PTP strings and the source
// records carry.
#pragma once

#include <string>
#include <string_view>

namespace zv::server {

// UTF-8 to UTF-16; false (out unchanged) for text that is not well-formed UTF-8.
[[nodiscard]] bool Utf8ToUtf16(std::string_view text, std::u16string& out);
// Like Utf8ToUtf16, except that text which is not well-formed UTF-8 (a file name in another
// encoding) becomes one unit per byte.
[[nodiscard]] std::u16string TextToUtf16(std::string_view text);
// UTF-16 to UTF-8, an unpaired surrogate becoming '?'.
[[nodiscard]] std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace zv::server
