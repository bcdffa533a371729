// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Tokyo pitch accent. A sentence falls into accent phrases: a content word
// with the particles and auxiliaries after it, or a compound of nouns. Each
// phrase has at most one fall, after its accent nucleus: its first mora is
// low unless the nucleus is on it, the moras up to the nucleus are high and
// those after it low. Words that differ only there (雨 ア＼メ, 飴 アメ) are
// told apart by nothing else.
namespace accent_phrases {

// One word as the accent dictionary gives it.
struct Word {
    std::string spoken;      // katakana; else said as it is, with no accent
    std::string pos;         // 名詞, 動詞, 助詞, 記号, ...
    std::string pos1;        // 接尾, 数, 非自立, ...
    int nucleus = -1;        // the mora the fall comes after; 0 none; -1 unknown
    std::string chain = "*"; // how it joins the word before: C1..C5, or 名詞%F2@1/動詞%F5
    std::string base = {};   // the dictionary form: する, ...
};

struct Phrase {
    std::vector<std::string> moras;
    int nucleus = 0;   // 1-based; 0: no fall (heiban)
    std::string after; // punctuation or space said after it, as it is
    // In the first phrase of a stretch: how far, in semitones, the voice
    // has already sunk in the sentence before it (a clause before 、 that
    // was said on its own); 0 at a sentence's start.
    double lowered = 0;
};

// The moras of katakana: a small ャ, ュ, ョ, ァ, ィ, ゥ, ェ, ォ or ヮ belongs
// to the kana before it; ン, ッ and ー are moras of their own.
std::vector<std::string> moras(std::string_view katakana);

// The words of a stretch of text, in order, as accent phrases.
std::vector<Phrase> phrases(const std::vector<Word>& words);

// The fall of a number read with its counter (サンボン, ゴニン, ジュップン):
// on the number's last mora for the counters that put it there, which are
// most of them; 0 for a number without one of those counters.
int countedNucleus(std::string_view reading);

// The phrases as a reader sees them: ＼ after each nucleus, a space between
// phrases: 箸が橋を渡る as "ハ＼シガ ハシ＼ヲ ワタル".
std::string marked(const std::vector<Phrase>& phrases);

// Each mora's pitch in semitones above the speaker's base: the high and
// low tones of each phrase, each phrase lower than the one before by its
// length (lower still after a fall), the falls smaller as the voice sinks,
// the last mora of a sentence lowest.
std::vector<std::vector<double>> semitones(const std::vector<Phrase>& phrases);

// How far the voice has sunk after the phrases, for the stretch that goes
// on the same sentence: the first phrase's lowered then; 0 after a
// sentence's end.
double loweredAfter(const std::vector<Phrase>& phrases);

// The phrases as espeak-ng text, with pitch commands embedded where the
// pitch changes, and the pitch and rate to set before it is spoken.
// basePitch is espeak-ng's pitch parameter (0..99) the speaker is set to;
// the tones keep to that range. The first mora's pitch is not a command but
// the parameter: a command before the first word delays the first sound.
// espeak-ng lengthens a word that a command cuts short, the first word's
// consonant most: that word goes at a faster rate, and a command sets rate
// (words a minute) back with the first pitch change. Where espeak-ng's own
// reading of a kana is wrong for Tokyo speech (a devoiced vowel, the
// closure of ッ before the p-row) the text holds espeak-ng phonemes in
// [[ ]]: it is to be synthesised with phoneme input on (espeakPHONEMES).
// wordPitches: the pitch of each word espeak-ng will announce in the
// text, in semitones on espeak-ng's pitch scale, in order, for Glide.
struct EspeakText {
    std::string text;
    int pitch;
    int rate;
    std::vector<double> wordPitches;
};
EspeakText espeakText(const std::vector<Phrase>& phrases, int basePitch, int rate);

} // namespace accent_phrases
