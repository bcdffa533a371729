// SPDX-License-Identifier: GPL-3.0-or-later
#include "ansi_text.h"

#if defined(_WIN32)
#include <windows.h>

std::string toAnsiCodePage(const QString& text)
{
    // On Windows, wchar_t is 16 bits, so QString's UTF-16 units can be passed as they are.
    const auto* wide = reinterpret_cast<const wchar_t*>(text.utf16());
    // A first call with no output buffer returns the byte count needed. A failure returns 0, which
    // leaves the string empty.
    const int size = WideCharToMultiByte(CP_ACP, 0, wide, int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(size > 0 ? size : 0, '\0');
    WideCharToMultiByte(CP_ACP, 0, wide, int(text.size()), bytes.data(), size, nullptr, nullptr);
    for (char& byte : bytes)
        if (byte == '\0')
            byte = '?';
    return bytes;
}

#else
#include <QSysInfo>

#include <cerrno>
#include <iconv.h>

namespace {
bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
} // namespace

std::string toAnsiCodePage(const QString& text)
{
    // The byte order is named explicitly, matching the units in memory; plain "UTF-16" would look
    // for a byte-order mark.
    static const char* const utf16 = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? "UTF-16LE" : "UTF-16BE";
    const iconv_t converter = iconv_open("CP932", utf16);
    // Without a converter, each UTF-16 unit becomes one "?".
    if (converter == reinterpret_cast<iconv_t>(-1))
        return std::string(text.size(), '?');

    std::string bytes;
    // Code page 932 uses at most two bytes per character.
    bytes.reserve(static_cast<size_t>(text.size()) * 2);
    const auto* const units = reinterpret_cast<const char16_t*>(text.utf16());
    const auto count = static_cast<size_t>(text.size());
    size_t at = 0;
    char buffer[4096];
    while (at < count) {
        // iconv's prototype wants char**, even though it only reads the input.
        char* in = const_cast<char*>(reinterpret_cast<const char*>(units + at));
        size_t inLeft = (count - at) * sizeof(char16_t);
        char* out = buffer;
        size_t outLeft = sizeof buffer;
        // Converts into a 4096-byte buffer. E2BIG only means the buffer filled up: its bytes are
        // kept and the loop resumes where iconv stopped.
        const size_t result = iconv(converter, &in, &inLeft, &out, &outLeft);
        const int reason = errno;
        bytes.append(buffer, static_cast<size_t>(out - buffer));
        // Recomputed from the input bytes left. For example, 10 units with 6 bytes left gives at =
        // 7.
        at = count - inLeft / sizeof(char16_t);
        if (result != static_cast<size_t>(-1) || reason == E2BIG)
            continue;
        // No form in 932, or a lone surrogate: one "?" for the whole
        // character, as the Windows converter writes it.
        bytes += '?';
        // A valid pair, such as D83D DE00 for U+1F600, is skipped as one character behind its
        // single "?".
        const bool pair = isHighSurrogate(units[at]) && at + 1 < count && isLowSurrogate(units[at + 1]);
        at += pair ? 2 : 1;
    }
    iconv_close(converter);
    for (char& byte : bytes)
        if (byte == '\0')
            byte = '?';
    return bytes;
}
#endif
