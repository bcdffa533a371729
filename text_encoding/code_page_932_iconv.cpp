// SPDX-License-Identifier: GPL-3.0-or-later
// Code page 932 through glibc's iconv, which has it as "CP932".
#include "code_page_932.h"

#include "code_page_932_fold.h"

#include <bit>
#include <cerrno>
#include <iconv.h>

namespace code_page_932 {

namespace {
const iconv_t unavailable = reinterpret_cast<iconv_t>(-1);
}

constexpr const char* utf16 = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

ModulesKept::ModulesKept()
{
    const iconv_t converter = iconv_open("CP932", utf16);
    encoder_ = converter == unavailable ? nullptr : converter;
}

ModulesKept::~ModulesKept()
{
    if (encoder_)
        iconv_close(static_cast<iconv_t>(encoder_));
}

std::string encode(std::u16string_view text)
{
    const iconv_t converter = iconv_open("CP932", utf16);
    if (converter == unavailable)
        return std::string(text.size(), '?');

    std::u16string units(text);
    for (char16_t& unit : units)
        unit = fold(unit);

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
        at = count - inLeft / sizeof(char16_t);
        if (result != static_cast<size_t>(-1) || reason == E2BIG)
            continue;
        // No form in 932, or a lone surrogate: one "?" for the whole
        // character, as the Windows converter writes it.
        bytes += '?';
        const bool pair = isHighSurrogate(units[at]) && at + 1 < count && isLowSurrogate(units[at + 1]);
        at += pair ? 2 : 1;
    }
    iconv_close(converter);
    for (char& byte : bytes)
        if (byte == '\0')
            byte = '?';
    return bytes;
}

// state_ is the open iconv_t, or nullptr where iconv lacks code page 932:
// every byte above 0x7f is then invalid.
Decoder::Decoder()
{
    const iconv_t converter = iconv_open("UTF-8", "CP932");
    state_ = converter == unavailable ? nullptr : converter;
}

Decoder::~Decoder()
{
    if (state_)
        iconv_close(static_cast<iconv_t>(state_));
}

size_t Decoder::decode(std::string_view bytes, Invalid invalid, bool last, std::string& utf8)
{
    utf8.reserve(utf8.size() + bytes.size() + bytes.size() / 2);
    if (!state_) {
        for (const char byte : bytes) {
            if (static_cast<unsigned char>(byte) < 0x80)
                utf8 += byte;
            else if (invalid == Invalid::replace)
                utf8 += replacement;
        }
        return bytes.size();
    }
    const auto converter = static_cast<iconv_t>(state_);
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    // iconv's prototype wants char**, even though it only reads the input.
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char buffer[4096];
    while (inLeft > 0) {
        char* out = buffer;
        size_t outLeft = sizeof buffer;
        const size_t result = iconv(converter, &in, &inLeft, &out, &outLeft);
        const int reason = errno;
        utf8.append(buffer, static_cast<size_t>(out - buffer));
        if (result != static_cast<size_t>(-1) || reason == E2BIG)
            continue;
        // A lead byte whose second byte is in the next stretch.
        if (reason == EINVAL && !last)
            break;
        // Not a character of the code page (EILSEQ), or a lead byte at the
        // very end (EINVAL): that byte alone, and go on.
        if (invalid == Invalid::replace)
            utf8 += replacement;
        ++in;
        --inLeft;
    }
    return bytes.size() - inLeft;
}

} // namespace code_page_932
