// SPDX-License-Identifier: GPL-3.0-or-later
#include "code_page_932.h"

#include "code_page_932_fold.h"
#include "utf8.h"

#include <cstdint>

namespace code_page_932 {

namespace {

// utf8 as UTF-16; a byte that starts no well-formed character becomes
// U+FFFD, which code page 932 writes as one "?".
std::u16string utf16(std::string_view bytes)
{
    std::u16string text;
    text.reserve(bytes.size());
    for (size_t at = 0; at < bytes.size();) {
        const utf8::Character character = utf8::next(bytes, at);
        const uint32_t code = character.code;
        if (code >= 0x10000) {
            text += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            text += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3ff));
        } else {
            text += static_cast<char16_t>(code);
        }
        at += character.bytes;
    }
    return text;
}

} // namespace

char16_t fold(char16_t unit)
{
    switch (unit) {
    case u'\u301C': return u'\uFF5E'; // WAVE DASH: the full-width tilde
    case u'\u2212': return u'\uFF0D'; // MINUS SIGN: the full-width hyphen-minus
    case u'\u2016': return u'\u2225'; // DOUBLE VERTICAL LINE: PARALLEL TO
    case u'\u00A2': return u'\uFFE0'; // CENT SIGN
    case u'\u00A3': return u'\uFFE1'; // POUND SIGN
    case u'\u00AC': return u'\uFFE2'; // NOT SIGN
    case u'\u00A5': return u'\uFFE5'; // YEN SIGN: glibc would write a backslash
    case u'\u2014': return u'\u2015'; // EM DASH: the horizontal bar, 932's dash
    case u'\u203E': return u'\uFFE3'; // OVERLINE: the full-width macron; glibc would write a tilde
    // Windows gives these the bytes 0x80, 0xA0 and 0xFD to 0xFF, which
    // glibc leaves unmapped: a C1 control and private-use characters,
    // without a form on either.
    case u'\u0080':
    case u'\uF8F0':
    case u'\uF8F1':
    case u'\uF8F2':
    case u'\uF8F3': return u'\uFFFD';
    default: return unit;
    }
}

std::string encode(std::string_view utf8) { return encode(utf16(utf8)); }

std::string decode(std::string_view bytes, Invalid invalid)
{
    Decoder decoder;
    std::string utf8;
    decoder.decode(bytes, invalid, true, utf8);
    return utf8;
}

} // namespace code_page_932
