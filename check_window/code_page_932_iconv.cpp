// SPDX-License-Identifier: GPL-3.0-or-later
#include "code_page_932.h"

#include <bit>
#include <cerrno>
#include <iconv.h>

namespace {
bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
} // namespace

std::string toCodePage932(std::u16string_view text)
{
    // The converter reads the char16_t array's own memory, so it is told this machine's byte
    // order.
    constexpr const char* utf16 = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
    const iconv_t converter = iconv_open("CP932", utf16);
    // Without a converter, each UTF-16 unit becomes one "?", so a surrogate pair gives two here
    // rather than one.
    if (converter == reinterpret_cast<iconv_t>(-1))
        return std::string(text.size(), '?');

    // Folding works on a copy because the view is read-only, and iconv then reads from this copy.
    std::u16string units(text);
    for (char16_t& unit : units)
        unit = foldFor932(unit);

    std::string bytes;
    bytes.reserve(units.size() * 2);
    const size_t count = units.size();
    size_t at = 0;
    char buffer[4096];
    while (at < count) {
        // iconv's prototype wants char**, even though it only reads the input.
        char* in = reinterpret_cast<char*>(units.data() + at);
        size_t inLeft = (count - at) * sizeof(char16_t);
        char* out = buffer;
        size_t outLeft = sizeof buffer;
        const size_t result = iconv(converter, &in, &inLeft, &out, &outLeft);
        const int reason = errno;
        bytes.append(buffer, static_cast<size_t>(out - buffer));
        // The position is recomputed from the bytes iconv left unread: with 10 units and 6 bytes
        // left, at becomes 7.
        at = count - inLeft / sizeof(char16_t);
        // E2BIG only means the buffer is full, so the loop calls again from at; any other error
        // stops iconv at the unit it cannot convert.
        if (result != static_cast<size_t>(-1) || reason == E2BIG)
            continue;
        // No form in 932, or a lone surrogate: one "?" for the whole
        // character, as the Windows converter writes it.
        bytes += '?';
        // A lone high surrogate, or one at the end, skips one unit.
        const bool pair = isHighSurrogate(units[at]) && at + 1 < count && isLowSurrogate(units[at + 1]);
        at += pair ? 2 : 1;
    }
    iconv_close(converter);
    // U+0000 converts to a zero byte, which would end c_str() early.
    for (char& byte : bytes)
        if (byte == '\0')
            byte = '?';
    return bytes;
}
