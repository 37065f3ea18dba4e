/*
 * Converts UTF-16 text to the system's ANSI code page in two passes, one to measure and one to
 * write, and changes the caller's string only on success.
 */
#include "platform/text.h"
#include "platform/win32/windows_shim.h"

#include <climits>
#include <new>

namespace zv::platform {

bool WideToNarrow(std::u16string_view text, std::string& narrow) {
    // WideCharToMultiByte fails on a length of zero, so empty text is answered here.
    if (text.empty()) {
        narrow.clear();
        return true;
    }
    if (text.size() > static_cast<size_t>(INT_MAX)) {
        return false;
    }
    const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
    const int units = static_cast<int>(text.size());
    // With no output room the call only counts bytes; the explicit length means no terminator is
    // included.
    const int bytes = ::WideCharToMultiByte(CP_ACP, 0, wide, units, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) {
        return false;
    }
    try {
        std::string out(static_cast<size_t>(bytes), '\0');
        if (::WideCharToMultiByte(CP_ACP, 0, wide, units, out.data(), bytes, nullptr, nullptr) !=
            bytes) {
            return false;
        }
        narrow = std::move(out);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace zv::platform
