// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "accent_phrases.h"

#include <string>
#include <string_view>
#include <vector>

struct mecab_t;

// open-jtalk's naist-jdic, the dictionary that carries each word's accent:
// found beside the library, checked, opened, and its words' features read.
// IPADIC's reading of the words is japanese_reading's.
namespace accent_dictionary {

// Null and no error when there is no dictionary; null and why when the one
// there cannot be loaded, so that a broken dictionary is not called absent.
mecab_t* open(std::string& error);

// One of a word's comma-separated features: in IPADIC and naist-jdic alike
// field 0 is the part of speech, 1 its subclass and 8 the pronunciation;
// naist-jdic adds 9, accent/moras, and 10, how the word joins the one
// before it.
std::string_view field(std::string_view features, int wanted);

// The word, said as spoken, with the part of speech and the accent its
// features give.
accent_phrases::Word word(std::string_view features, std::string spoken);

// A word's reading with the vowel back where IPADIC drew it out and
// naist-jdic's accent falls on it: a mora that carries the fall is no
// second half of a long vowel (湖 ミズウ＼ミ, not ミズーミ).
std::string ownVowelAtFall(const std::string& reading, std::string_view accentFeatures);

// A word as the accent dictionary cut it, by its place in the text.
struct Cut {
    size_t begin, end;
    std::string features;
};
std::vector<Cut> cuts(mecab_t* tagger, const std::string& utf8);

} // namespace accent_dictionary
