// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string_view>

// What the platforms' own converters disagree on, settled once for both.
namespace code_page_932 {

// The few characters that glibc's CP932 and Windows' code page 932 map
// differently, folded to the code page's own forms first, so both agree.
char16_t fold(char16_t unit);

// The one-byte values Windows decodes (to a C1 control and private-use
// characters) and glibc does not: starts of no character on either.
constexpr bool isWindowsOnlyByte(unsigned char byte) { return byte == 0x80 || byte == 0xa0 || byte >= 0xfd; }

inline constexpr std::string_view replacement = "\xef\xbf\xbd"; // U+FFFD in UTF-8

constexpr bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

} // namespace code_page_932
