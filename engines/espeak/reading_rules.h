// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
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
    // Where in a spoken segment's text a further reading of the rules
    // starts (3月25日: サンガツ, then ニジューゴニチ), by byte: each is a
    // word of its own for the accent.
    std::vector<size_t> wordStarts = {};
};

// text: NFKC-normalised, so full-width digits, letters and symbols are
// already their ASCII forms and half-width kana full-width.
std::vector<Segment> segments(std::u32string_view text);

// An integer in katakana with 万, 億 and 兆: 12345 -> イチマンニセンサンビャクヨンジュウゴ.
// Numbers from 10^16 on are read digit by digit.
std::string integer(uint64_t n);

// n with the counter that `after` starts with, whose sound often changes the
// number's last sound and its own: 3本 サンボン, 1匹 イッピキ, 一日中
// イチニチジュウ. `before` is the text before the number: 1日 is the first
// of a month only after one. *used is set to the code points of `after` the
// counter took; 0, with n read alone, when `after` starts with none.
std::string counted(uint64_t n, std::u32string_view before, std::u32string_view after, size_t* used);

// 何 (how many) with the counter that `after` starts with: 何本 ナンボン.
// Empty, with *used 0, when `after` starts with none.
std::string howMany(std::u32string_view after, size_t* used);

// Long vowels written with ウ as espeak-ng says them, drawn out: ヨウカ
// ヨーカ, ジュウ ジュー. espeak-ng reads the ウ as a vowel of its own.
std::string longVowels(std::string_view katakana);

// The text as the rules and MeCab should see it: iteration marks written
// out (こゝろ こころ) and emoji taken away. A mark whose place in text is
// true in kept stays: it is part of a word MeCab knows as written (いすゞ).
std::u32string prepared(std::u32string_view text, const std::vector<bool>& kept = {});

// A word MeCab reads one way whatever its neighbours, though they settle
// which of two readings it has: 辛い is カライ beside カレー, else ツライ.
// written is the word as MeCab cut it (辛く), reading MeCab's reading of it
// and clause the text it stands in. The reading to say, and its accent
// nucleus (-1: the dictionary's); nothing when it is no such word.
struct Settled {
    std::string reading;
    int nucleus = -1;
};
std::optional<Settled> homograph(std::string_view written, std::string_view reading, std::string_view clause);

std::string utf8(std::u32string_view text);

} // namespace reading_rules
