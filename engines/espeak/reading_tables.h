// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <span>
#include <string_view>
#include <utility>

// What a Japanese reader says for each digit, letter, counter, bracketed
// word, unit and part of an address, and which neighbours settle a
// homograph: tables a reader can check against a grammar or a dictionary,
// apart from the scanner (reading_rules.cpp) and the number words
// (number_words.cpp) that look them up.
namespace reading_rules::tables {

extern const std::array<const char*, 10> digitNames;
// Digit by digit, as a telephone number is said: the one-mora digits drawn out.
extern const std::array<const char*, 10> spelledDigits;
// The thousands and hundreds of a number below 10000, with their sound changes.
extern const std::array<const char*, 10> thousands;
extern const std::array<const char*, 10> hundreds;
extern const std::array<const char*, 26> letterNames;
// Longer all-capital words are more often words than letters (NASA, UNESCO).
constexpr size_t longestAcronym = 5;

// A counter as a grammar lists it: how 1 to 10 are said with it. In each
// form a | parts the number's sound from the counter's; a form without one
// is a word of its own, said only for that number alone (11人 is
// ジュウイチニン, not ジュウヒトリ). Larger numbers take the form of their
// last digit or ten; after 百 only k and p sounds geminate (ヒャッポン,
// ヒャクサツ); after 千 and 万 the counter sounds as after 3.
struct Counter {
    std::u32string_view written; // the ways it is written, apart by |
    std::string_view forms;      // 1 to 10; empty: words only
    std::string_view words = {}; // whole numbers said as words: 20ハタチ
    bool span = false;           // 間 after it reads カン, and 中 ジュウ: 三日間, 一日中
    bool beforeNumber = false;   // only where a number follows: 3分の1
    std::u32string_view notBefore = {}; // no counter before these: 1足す1
};
extern const std::span<const Counter> counters;

// The first of a month, not one day: only after a month (12月1日, 来月の一日).
constexpr std::u32string_view dayCounter = U"日";

// The name of a currency sign, or null.
const char* currencyName(char32_t c);

// Something written and what a reader says for it.
using Said = std::pair<std::u32string_view, std::string_view>;

// A word in brackets that stands for a longer one, as a reader says it:
// the weekday after a date, the kind of a company before its name, a
// laugh after a joke. NFKC has already turned ㈱ into (株).
extern const std::span<const Said> bracketed;

// Units of measure in Latin letters after a number (NFKC has turned ㎞
// into km), said as their Japanese names. Only where no further letter
// follows: 3min is no 3m.
extern const std::span<const Said> units;

// How the parts of a web or mail address are said. A Japanese reader says
// the symbols by name and the well-known parts as words or letters.
extern const std::span<const Said> addressSymbols;
extern const std::span<const Said> addressWords;
// The last part of a host name that makes a bare one an address: example.com.
extern const std::span<const std::u32string_view> topLevelNames;

// Hepburn syllables as latin:kana, apart by spaces, for the part of a mail
// address before @, which is most often a Japanese name (taro.yamada).
extern const std::string_view romaji;

// Each word, the start of the reading MeCab gives it whatever the context,
// the other reading's start, and the neighbours that call for the other
// (apart by |, found anywhere in the clause). Tested both ways in the
// reading table.
struct Homograph {
    std::string_view written; // the word, or its stem before its kana ending
    std::string_view plain;   // MeCab's usual reading, or its start
    std::string_view other;
    int plainNucleus, otherNucleus; // -1: the dictionary's
    std::string_view neighbours;
};
extern const std::span<const Homograph> homographs;

} // namespace reading_rules::tables
