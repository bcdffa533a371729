// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string_view>

// UTF-8 read a character at a time, well-formed as Unicode defines it: no
// overlong form, no surrogate, nothing past U+10FFFF. Everything that must
// tell a character from a byte that starts none reads it here, so that the
// window's text, the library's words in a report and the trace agree on
// which bytes are text.
namespace utf8 {

struct Character {
    char32_t code = 0; // U+FFFD where the bytes at the place start no character
    size_t bytes = 1;  // what it takes: one byte where they start none
    bool wellFormed = false;
};

// The character at byte `at` of text (at < text.size()).
Character next(std::string_view text, size_t at);

} // namespace utf8
