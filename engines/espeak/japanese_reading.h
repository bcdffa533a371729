// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "accent_phrases.h"
#include "kanji_numerals.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct mecab_t;

// Turns the library's text, decoded to UTF-8 (text_pieces), into the
// katakana espeak-ng reads.
// Half-width kana and full-width letters are normalised first (NFKC);
// numbers, dates, times, money, symbols and Latin capitals are read by
// reading_rules; MeCab gives every other word's pronunciation (the particle
// は as ワ). espeak-ng alone reads a kanji as "Chinese letter" and a digit
// string one way only.
class JapaneseReading {
public:
    // accents: look for the accent dictionary; without it the runs carry
    // no accent phrases and are said flat.
    explicit JapaneseReading(bool accents = true);
    ~JapaneseReading();
    JapaneseReading(const JapaneseReading&) = delete;
    JapaneseReading& operator=(const JapaneseReading&) = delete;

    // False when MeCab or its dictionary, or ICU's normalisation data,
    // could not be loaded; read() then hands Japanese words back as they are.
    bool ready() const { return tagger_ != nullptr && error_.empty(); }
    const std::string& error() const { return error_; }

    // One stretch of a piece's reading, and the language to say it in.
    struct Run {
        std::string text;
        bool english = false;
        // A Japanese run's accent phrases, when the dictionary carries
        // accents; the same moras as text.
        std::vector<accent_phrases::Phrase> phrases;
    };
    // The reading of one piece of UTF-8 text (see text_pieces): katakana,
    // and Latin words that are not acronyms as English runs of their own.
    // espeak-ng's Japanese voice would spell such a word letter by letter.
    std::vector<Run> readRuns(std::string_view utf8);
    // The same as one line: runs apart by a space, white space as single
    // spaces.
    std::string read(std::string_view utf8);

    // The whole text read piece by piece, as the speech thread hands it to
    // espeak-ng, on one line; with accents, as accent phrases marked with
    // ＼ after each fall (accent_phrases::marked).
    std::string readAll(std::string_view utf8, bool accents = false);

    // The dictionary carries accents (open-jtalk's naist-jdic was found).
    bool accents() const { return accentTagger_ != nullptr; }
    // Why the accent dictionary there could not be loaded; empty when it
    // was, or when there is none.
    const std::string& accentError() const { return accentError_; }

private:
    std::string normalised(std::string_view utf8);
    // Which code points of utf8 are iteration marks in a word MeCab knows
    // as written (いすゞ), to be left as they are.
    std::vector<bool> knownMarks(const std::string& utf8);
    std::string mecabReading(const std::string& utf8, std::vector<accent_phrases::Word>* words);
    // The kanji numeral at utf8[start, start + length) with its counter,
    // and in *end where they end; nothing when it is no number to read.
    std::optional<std::string> numeralReading(const std::string& utf8, size_t start, size_t length, size_t* end);

    std::string accentError_; // before accentTagger_, which sets it
    mecab_t* tagger_;       // IPADIC: the readings
    mecab_t* accentTagger_; // naist-jdic: the accents; null without it
    const void* nfkc_; // icu::Normalizer2, owned by ICU
    KanjiNumerals numerals_;
    // How far the sentence's melody has sunk by the end of the last piece,
    // when that piece ended in 、 and the sentence goes on.
    double lowered_ = 0;
    std::string error_;
};
