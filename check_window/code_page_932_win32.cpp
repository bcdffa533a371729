// SPDX-License-Identifier: GPL-3.0-or-later
#include "code_page_932.h"

#include <windows.h>

namespace {
bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
} // namespace

std::string toCodePage932(std::u16string_view text)
{
    // Whatever becomes one "?" in any case becomes it here already: a
    // surrogate pair (932 has nothing beyond the BMP) or a lone half, and
    // U+0000. Every unit left then stands for one character, which Windows
    // converts on its own.
    std::wstring units;
    units.reserve(text.size());
    for (size_t at = 0; at < text.size(); ++at) {
        const char16_t unit = text[at];
        if (isHighSurrogate(unit) && at + 1 < text.size() && isLowSurrogate(text[at + 1]))
            ++at;
        const bool none = unit == 0 || isHighSurrogate(unit) || isLowSurrogate(unit);
        units += static_cast<wchar_t>(none ? u'?' : foldFor932(unit));
    }
    if (units.empty())
        return {};

    // Code page 932 by number, not the system's ANSI code page: the library
    // takes 932 whatever the user's Windows uses. WC_NO_BEST_FIT_CHARS: no
    // look-alike stands in for a character 932 lacks; it becomes the "?".
    const int count = static_cast<int>(units.size());
    const int size = WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, units.data(), count, nullptr, 0, "?", nullptr);
    if (size <= 0)
        return std::string(units.size(), '?');
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, units.data(), count, bytes.data(), size, "?", nullptr);
    return bytes;
}
