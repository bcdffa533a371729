// SPDX-License-Identifier: GPL-3.0-or-later
// Code page 932 through Windows' own converters, asked for 932 by number
// rather than the system's ANSI code page.
#include "code_page_932.h"

#include "code_page_932_fold.h"
#include "utf16_win32.h"

#include <windows.h>

namespace code_page_932 {

using text_encoding::toUtf8;

std::string encode(std::u16string_view text)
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
        units += static_cast<wchar_t>(none ? u'?' : fold(unit));
    }
    if (units.empty())
        return {};

    // WC_NO_BEST_FIT_CHARS: no look-alike stands in for a character 932
    // lacks; it becomes the "?".
    const int count = static_cast<int>(units.size());
    const int size = WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, units.data(), count, nullptr, 0, "?", nullptr);
    if (size <= 0)
        return std::string(units.size(), '?');
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, units.data(), count, bytes.data(), size, "?", nullptr);
    return bytes;
}

// Windows converts without any state to keep.
Decoder::Decoder() = default;
Decoder::~Decoder() = default;

namespace {

// bytes as UTF-16, or nothing if one of them starts no character.
std::wstring strictly(std::string_view bytes)
{
    const int length = static_cast<int>(bytes.size());
    const int units = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, bytes.data(), length, nullptr, 0);
    if (units <= 0)
        return {};
    std::wstring wide(static_cast<size_t>(units), L'\0');
    MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, bytes.data(), length, wide.data(), units);
    return wide;
}

} // namespace

size_t Decoder::decode(std::string_view bytes, Invalid invalid, bool last, std::string& utf8)
{
    // Where the stretch ends (short of a lead byte cut off, unless last),
    // and whether it holds a byte Windows decodes and glibc does not.
    size_t end = 0;
    bool windowsOnly = false;
    while (end < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[end]);
        windowsOnly = windowsOnly || isWindowsOnlyByte(byte);
        const size_t width = isLeadByte(byte) ? 2 : 1;
        if (end + width > bytes.size()) {
            if (last)
                end = bytes.size();
            break;
        }
        end += width;
    }
    if (end == 0)
        return 0;

    // The common case in one call; else one character at a time, so that
    // a byte that starts none costs only itself, as it does with iconv.
    if (!windowsOnly) {
        const std::wstring wide = strictly(bytes.substr(0, end));
        if (!wide.empty()) {
            utf8 += toUtf8(wide);
            return end;
        }
    }
    std::wstring wide;
    for (size_t at = 0; at < end;) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        const size_t width = isLeadByte(byte) && at + 2 <= end ? 2 : 1;
        const std::wstring one = isWindowsOnlyByte(byte) ? std::wstring() : strictly(bytes.substr(at, width));
        if (!one.empty()) {
            wide += one;
            at += width;
            continue;
        }
        utf8 += toUtf8(wide);
        wide.clear();
        if (invalid == Invalid::replace)
            utf8 += replacement;
        ++at;
    }
    utf8 += toUtf8(wide);
    return end;
}

} // namespace code_page_932
