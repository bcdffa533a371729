// SPDX-License-Identifier: GPL-3.0-or-later
#include "code_page_932.h"

#include <windows.h>

namespace {
bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// One character (one unit, or a surrogate pair) in 932, or "?" when it has
// no form there. WC_NO_BEST_FIT_CHARS: no look-alike stands in for it.
void appendCharacter(std::string& bytes, const wchar_t* unit, int length)
{
    char out[8];
    BOOL defaulted = FALSE;
    const int size = WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, unit, length, out, sizeof out, "?", &defaulted);
    if (size <= 0 || defaulted)
        bytes += '?';
    else
        bytes.append(out, static_cast<size_t>(size));
}
} // namespace

std::string toCodePage932(std::u16string_view text)
{
    std::string bytes;
    bytes.reserve(text.size() * 2);
    for (size_t at = 0; at < text.size();) {
        const bool pair = isHighSurrogate(text[at]) && at + 1 < text.size() && isLowSurrogate(text[at + 1]);
        if (pair || isHighSurrogate(text[at]) || isLowSurrogate(text[at])) {
            bytes += '?';
            at += pair ? 2 : 1;
            continue;
        }
        const wchar_t unit = static_cast<wchar_t>(foldFor932(text[at]));
        if (unit < 0x80)
            bytes += unit == 0 ? '?' : static_cast<char>(unit);
        else
            appendCharacter(bytes, &unit, 1);
        ++at;
    }
    return bytes;
}
