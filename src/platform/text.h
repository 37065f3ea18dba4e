// Conversion of wide (UTF-16) text to the narrow text the rest of the library uses.
#pragma once

#include <string>
#include <string_view>

namespace zv::platform {

// Converts every unit of text (embedded NULs included; the caller cuts the text where it ends).
// Win32: the system's ANSI code page, characters it lacks becoming its default character.
// POSIX: UTF-8, an unpaired surrogate becoming '?'.
// Returns false when the conversion fails (out of memory); narrow is then unchanged.
[[nodiscard]] bool WideToNarrow(std::u16string_view text, std::string& narrow);

}  // namespace zv::platform
