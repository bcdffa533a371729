// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What MeCab leaves as it is: its dictionary has no reading for digits,
// Latin letters or most symbols, and it reads a counter such as 月 on its
// own (ツキ). These rules read them first, so MeCab only sees Japanese words.
namespace reading_rules {

struct Segment {
    enum Kind {
        japanese, // for MeCab
        spoken,   // already katakana
        latin,    // a Latin word, for espeak-ng's English
    };
    Kind kind;
    std::string text; // UTF-8
};

// text: NFKC-normalised, so full-width digits, letters and symbols are
// already their ASCII forms and half-width kana full-width.
std::vector<Segment> segments(std::u32string_view text);

// An integer in katakana with 万, 億 and 兆: 12345 -> イチマンニセンサンビャクヨンジュウゴ.
// Numbers from 10^16 on are read digit by digit.
std::string integer(uint64_t n);

} // namespace reading_rules
