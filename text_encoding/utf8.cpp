// SPDX-License-Identifier: GPL-3.0-or-later
#include "utf8.h"

#include <cstdint>

namespace utf8 {

Character next(std::string_view text, size_t at)
{
    // A width of 0 marks a byte that cannot lead: a continuation byte 0x80 to 0xBF, or one named
    // below.
    const auto lead = static_cast<unsigned char>(text[at]);
    // 0xC0 and 0xC1 could only start overlong forms, 0xF5 and up values past U+10FFFF.
    const size_t width = lead < 0x80 ? 1 : lead >= 0xc2 && lead <= 0xdf ? 2 : lead >= 0xe0 && lead <= 0xef ? 3
        : lead >= 0xf0 && lead <= 0xf4                                      ? 4
                                                                            : 0;
    uint32_t code = width == 1 ? lead : width == 2 ? lead & 0x1fu : width == 3 ? lead & 0x0fu : lead & 0x07u;
    // A sequence that runs past the end of text is not whole.
    bool whole = width != 0 && at + width <= text.size();
    for (size_t i = 1; whole && i < width; ++i) {
        const auto byte = static_cast<unsigned char>(text[at + i]);
        whole = (byte & 0xc0) == 0x80;
        code = code << 6 | (byte & 0x3fu);
    }
    // least rejects overlong forms: E0 80 80 decodes to 0, below 0x800. Two-byte overlongs are
    // already excluded because a lead below 0xC2 gets width 0.
    const uint32_t least = width == 3 ? 0x800 : width == 4 ? 0x10000 : 0;
    // Any failure consumes one byte only, so the next call starts again at the following byte.
    if (!whole || code < least || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
        return {U'\uFFFD', 1, false};
    return {static_cast<char32_t>(code), width, true};
}

} // namespace utf8
