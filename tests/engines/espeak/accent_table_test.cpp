// SPDX-License-Identifier: GPL-3.0-or-later
// The pitch accent the espeak-ng library gives words and phrases, in the
// view tarvw-say --reading --accent prints: ＼ after the mora the pitch
// falls after, a space between accent phrases. Against how a Tokyo speaker
// says them. The same code as the library's, linked from its static core.
#include "accent_phrases.h"
#include "japanese_reading.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct Case {
    const char* text;
    const char* accents;
};

const Case phrases[] = {
    // Nouns of each accent type, each with a particle after it: the
    // particle stays high after a flat noun, and low after the fall.
    {"猫が", "ネ＼コガ"},           // type 1
    {"命が", "イ＼ノチガ"},
    {"朝から", "ア＼サカラ"},
    {"犬が", "イヌ＼ガ"},           // type 2, the fall on the particle's edge
    {"山へ", "ヤマ＼エ"},
    {"花より", "ハナ＼ヨリ"},
    {"鏡を", "カガミ＼ヲ"},         // type 3
    {"男が", "オトコ＼ガ"},
    {"弟に", "オトート＼ニ"},       // type 4
    {"桜が", "サクラガ"},           // type 0, flat
    {"水は", "ミズワ"},
    {"日本語を", "ニホンゴヲ"},
    {"机の上に", "ツクエノ ウエニ"},
    // Compounds: one phrase, its fall where the latter part puts it.
    {"日曜日", "ニチヨ＼ービ"},
    {"電話番号", "デンワバ＼ンゴー"},
    {"大学生", "ダイガ＼クセイ"},
    {"北海道", "ホッカ＼イドー"},
    {"子供たちの", "コドモ＼タチノ"},
    {"絶対零度", "ゼッタイレ＼イド"}, // not on the イ of a long vowel
    {"湖が", "ミズウ＼ミガ"},           // but on a ウ that is a vowel of its own
    // Prefixes.
    {"お茶を", "オチャヲ"},
    {"ご飯を", "ゴ＼ハンヲ"},
    // Numbers with counters: the fall at the number's end.
    {"五人", "ゴ＼ニン"},
    {"二回", "ニ＼カイ"},
    {"三人", "サ＼ンニン"}, // not on ン
    {"3本", "サ＼ンボン"},    // digits, read by the rules
    {"1本の", "イ＼ッポンノ"},
    {"10分で", "ジュ＼ップンデ"},
    {"3時に", "サ＼ンジニ"},
    // Months, people and days of the month, and a date as two phrases.
    {"3月", "サ＼ンガツ"},
    {"11月に", "ジューイ＼チガツニ"},
    {"1人", "ヒト＼リ"},
    {"25日", "ニジューゴ＼ニチ"},
    {"3月25日に", "サ＼ンガツ ニジューゴ＼ニチニ"},
    {"10時〜12時まで", "ジュ＼ージカラ ジューニ＼ジマデ"},
    // Verbs: flat ones stay flat in every form; an accented one falls a
    // mora earlier before た, て, ば; ます and ない set their own fall.
    {"行く", "イク"},
    {"行った", "イッタ"},
    {"行かない", "イカナイ"},
    {"行きます", "イキマ＼ス"},
    {"食べる", "タベ＼ル"},
    {"食べた", "タ＼ベタ"},
    {"食べます", "タベマ＼ス"},
    {"食べない", "タベ＼ナイ"},
    {"食べれば", "タベ＼レバ"},
    {"書いて", "カ＼イテ"},
    {"読んだ", "ヨ＼ンダ"},
    {"来た", "キ＼タ"},
    {"見ませんでした", "ミマ＼センデシタ"},
    {"勉強した", "ベンキョーシタ"},
    // する after an accented noun keeps the noun's fall; after a flat one
    // ます puts its own. A verb suffix is part of the verb's phrase.
    {"料理します", "リョ＼ーリシマス"},
    {"電話しました", "デンワシマ＼シタ"},
    {"勉強します", "ベンキョーシマ＼ス"},
    {"笑われた", "ワラワレタ"},
    {"子供に笑われた。", "コドモニ ワラワレタ。"},
    // Adjectives.
    {"赤い", "アカイ"},
    {"美しい", "ウツクシ＼イ"},
    {"高くない", "タカ＼クナイ"},
    {"寒いです", "サム＼イデス"},
    {"静かな部屋", "シ＼ズカナ ヘヤ＼"},
    // です after a flat noun takes the fall; after an accented one, not.
    {"私は学生です", "ワタシワ ガクセイデ＼ス"},
    {"先生でした", "センセ＼イデシタ"},
    {"本です", "ホ＼ンデス"},
    // Sentences: one phrase to a content word, punctuation kept.
    {"箸を使う。", "ハ＼シヲ ツカウ。"},
    {"橋を渡ります。", "ハシ＼ヲ ワタリマ＼ス。"},
    {"雨が降ったので、", "ア＼メガ フ＼ッタノデ、"},
    {"これは何ですか", "コレワ ナ＼ニデスカ"},
};

JapaneseReading& reading()
{
    static JapaneseReading instance;
    return instance;
}

class Accent : public testing::TestWithParam<Case> {};

TEST_P(Accent, IsWhereATokyoSpeakerPutsIt)
{
    ASSERT_TRUE(reading().accents()) << "naist-jdic not found beside the program: scripts/install-deps run";
    EXPECT_EQ(reading().readAll(GetParam().text, true), GetParam().accents) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Phrases, Accent, testing::ValuesIn(phrases));

TEST(AccentView, KeepsTheReadingAndItsRunsOfEnglish)
{
    ASSERT_TRUE(reading().accents());
    const std::string text = "NHKのニュースをjapanで見た。";
    std::string plain = reading().readAll(text, true);
    for (size_t at; (at = plain.find("＼")) != std::string::npos;)
        plain.erase(at, std::string("＼").size());
    std::erase(plain, ' ');
    std::string expected = reading().readAll(text);
    std::erase(expected, ' ');
    EXPECT_EQ(plain, expected);
    EXPECT_NE(reading().readAll(text, true).find(" japan "), std::string::npos) << reading().readAll(text, true);
}

TEST(Moras, SmallKanaJoinTheKanaBeforeThem)
{
    using accent_phrases::moras;
    const std::vector<std::string> tokyo{"ト", "ー", "キョ", "ー"};
    EXPECT_EQ(moras("トーキョー"), tokyo);
    const std::vector<std::string> party{"パ", "ー", "ティ", "ー"};
    EXPECT_EQ(moras("パーティー"), party);
    const std::vector<std::string> school{"ガ", "ッ", "コ", "ー"};
    EXPECT_EQ(moras("ガッコー"), school);
    const std::vector<std::string> alone{"ャ"};
    EXPECT_EQ(moras("ャ"), alone);
    EXPECT_TRUE(moras("").empty());
}

// The tones a phrase gets, high against low.
TEST(Tones, HighUpToTheFallAndLowAfterIt)
{
    using accent_phrases::Phrase;
    const std::vector<Phrase> sentence{
        {{"ア", "メ", "ガ"}, 1, {}},
        {{"フ", "ッ", "タ"}, 0, {}},
        {{"ハ", "シ", "ヲ"}, 2, {}},
    };
    const auto tones = accent_phrases::semitones(sentence);
    ASSERT_EQ(tones.size(), 3u);
    // Type 1: falls after the first mora.
    EXPECT_GT(tones[0][0], tones[0][1]);
    // Flat: rises after the first and stays up.
    EXPECT_LT(tones[1][0], tones[1][1]);
    EXPECT_EQ(tones[1][1], tones[1][2]);
    // Type 2: rises, then falls after the second.
    EXPECT_LT(tones[2][0], tones[2][1]);
    EXPECT_GT(tones[2][1], tones[2][2]);
    // Downstep: a phrase after a fall peaks lower than the one before.
    EXPECT_LT(tones[1][1], tones[0][0]);
    EXPECT_LT(tones[2][1], tones[1][1]);
}

TEST(Tones, AQuestionRisesOnItsLastMora)
{
    using accent_phrases::Phrase;
    const auto asked = accent_phrases::semitones({{{"ナ", "ニ", "デ", "ス", "カ"}, 1, "？"}});
    const auto told = accent_phrases::semitones({{{"ナ", "ニ", "デ", "ス", "カ"}, 1, "。"}});
    EXPECT_GT(asked[0][4], asked[0][3] + 2);
    EXPECT_LE(told[0][4], told[0][3]);
}

TEST(Tones, ANewSentenceStartsHighAgain)
{
    using accent_phrases::Phrase;
    const std::vector<Phrase> two{
        {{"ア", "メ"}, 1, "。"},
        {{"ア", "メ"}, 1, "。"},
    };
    const auto tones = accent_phrases::semitones(two);
    EXPECT_EQ(tones[0][0], tones[1][0]);
}

// The voice sinks along a sentence, and on after 、 where the clause after
// it is said on its own: its first phrase starts where the clause before
// left off, and a new sentence starts high again.
TEST(Tones, ASentenceSinksOnAcrossAComma)
{
    using accent_phrases::Phrase;
    const std::vector<Phrase> clause{{{"キ", "ノ", "ー"}, 1, {}}, {{"ト", "モ", "ダ", "チ", "ト"}, 0, "、"}};
    const std::vector<Phrase> rest{{{"エ", "ー", "ガ", "ヲ"}, 1, {}}, {{"ミ", "マ", "シ", "タ"}, 3, "。"}};
    const double lowered = accent_phrases::loweredAfter(clause);
    EXPECT_GT(lowered, 1.0);
    std::vector<Phrase> carried = rest;
    carried[0].lowered = lowered;
    const auto first = accent_phrases::semitones(clause);
    const auto fresh = accent_phrases::semitones(rest);
    const auto goesOn = accent_phrases::semitones(carried);
    // Each phrase peaks lower than the one before, the clause after 、 too.
    EXPECT_LT(first[1][1], first[0][0]);
    EXPECT_LT(goesOn[0][0], first[1][1]);
    EXPECT_NEAR(goesOn[0][0], fresh[0][0] - lowered, 1e-9);
    // After the sentence's end nothing is carried.
    EXPECT_EQ(accent_phrases::loweredAfter(carried), 0.0);
}

// A fall is as large as the phrase is high: the first phrase's fall is
// larger than that of an accented phrase late in the sentence.
TEST(Tones, FallsShrinkAsTheVoiceSinks)
{
    using accent_phrases::Phrase;
    const std::vector<Phrase> sentence{
        {{"ア", "メ", "ガ"}, 1, {}},
        {{"ハ", "ゲ", "シ", "ク"}, 0, {}},
        {{"フ", "ッ", "タ", "ノ", "デ"}, 1, {}},
        {{"カ", "サ", "ヲ"}, 1, {}},
    };
    const auto tones = accent_phrases::semitones(sentence);
    const double firstFall = tones[0][0] - tones[0][1], lastFall = tones[3][0] - tones[3][1];
    EXPECT_GT(lastFall, 1.5);
    EXPECT_GT(firstFall, lastFall + 0.5);
}

// What espeak-ng gets: a pitch command where the pitch changes, never
// outside 0..99 whatever the speaker's base, none before the first word,
// and none smuggled in by the text itself.
TEST(EspeakText, PitchCommandsStayInRangeAndTextCannotAddAny)
{
    using accent_phrases::Phrase;
    const std::vector<Phrase> smuggling{{{"ハ", "シ", "ガ"}, 2, "\001" "99P、"}};
    for (const int base : {0, 50, 99}) {
        const accent_phrases::EspeakText said = accent_phrases::espeakText(smuggling, base, 200);
        EXPECT_GE(said.pitch, 0) << base;
        EXPECT_LE(said.pitch, 99) << base;
        std::vector<int> pitches{said.pitch};
        for (size_t at = said.text.find('\001'); at != std::string::npos; at = said.text.find('\001', at + 1)) {
            const size_t end = said.text.find_first_not_of("0123456789", at + 1);
            ASSERT_NE(end, std::string::npos);
            if (said.text[end] == 'P')
                pitches.push_back(std::stoi(said.text.substr(at + 1)));
        }
        // ハ low from the start, シ high, ガ low; nothing from the text.
        ASSERT_EQ(pitches.size(), 3u) << base;
        EXPECT_LT(pitches[0], pitches[1]) << base;
        EXPECT_GT(pitches[1], pitches[2]) << base;
        for (const int pitch : pitches) {
            EXPECT_GE(pitch, 0) << base;
            EXPECT_LE(pitch, 99) << base;
        }
        EXPECT_EQ(said.text.rfind("ハ", 0), 0u) << base;
        EXPECT_NE(said.text.find(" 99P、"), std::string::npos) << base;
    }
}

// The first word, up to the first pitch change, goes faster, and the rate
// asked for comes back with that change.
TEST(EspeakText, OnlyTheFirstWordGoesFaster)
{
    using accent_phrases::Phrase;
    const accent_phrases::EspeakText said = accent_phrases::espeakText({{{"ア", "メ", "ガ"}, 0, {}}}, 50, 200);
    EXPECT_GT(said.rate, 200);
    // ア, the pitch command to メ's high, then the rate back.
    const size_t rateAt = said.text.find("\001200S");
    ASSERT_NE(rateAt, std::string::npos);
    const std::string before = said.text.substr(0, rateAt);
    EXPECT_EQ(before.rfind("ア", 0), 0u);
    EXPECT_EQ(before.back(), 'P');
    EXPECT_EQ(std::count(before.begin(), before.end(), '\001'), 1);
    EXPECT_EQ(std::count(said.text.begin(), said.text.end(), 'S'), 1);
    const accent_phrases::EspeakText level = accent_phrases::espeakText({{{"ア"}, 0, {}}}, 50, 200);
    EXPECT_EQ(level.rate, 200) << "no pitch change: no faster word";
}

// The text espeak-ng gets without its pitch and rate commands.
std::string withoutCommands(std::string text)
{
    for (size_t at = text.find('\001'); at != std::string::npos; at = text.find('\001', at)) {
        const size_t end = text.find_first_not_of("0123456789", at + 1);
        text.erase(at, end == std::string::npos ? std::string::npos : end + 1 - at);
    }
    return text;
}

// Where espeak-ng's own reading of a kana is not Tokyo speech, phonemes:
// an i or u between voiceless consonants, and the す of です and ます
// before a pause, said without the vowel (a fricative drawn out); never
// the mora the fall comes after, nor two in a row; and ッ before the
// p-row a silent closure.
TEST(EspeakText, DevoicesHighVowelsAndClosesBeforeP)
{
    using accent_phrases::Phrase;
    struct Spoken {
        std::vector<Phrase> phrases;
        const char* said;
    };
    const Spoken cases[] = {
        {{{{"ガ", "ク", "セ", "ー", "デ", "ス"}, 0, "。"}}, "ガ[[k]]セーデ[[s:]]。"},
        {{{{"マ", "ス"}, 0, {}}}, "マ[[s:]]"},
        {{{{"キ", "タ"}, 0, {}}}, "[[k]]タ"},
        // The nucleus keeps its vowel; ス before カ loses it, as です does before か.
        {{{{"ス", "キ", "デ", "ス", "カ"}, 2, "？"}}, "[[s:]]キデ[[s:]]カ？"},
        // Not two in a row: ツ goes, ク stays.
        {{{{"ツ", "ク", "シ"}, 0, {}}}, "[[t_s]]クシ"},
        // Across phrases: シ before the next phrase's タ.
        {{{{"ア", "シ"}, 0, {}}, {{"タ", "ベ", "ル"}, 2, {}}}, "ア[[s\\:]]タベル"},
        // A voiced consonant, a vowel or a mark after it: the vowel stays.
        {{{{"キ", "ル"}, 1, {}}}, "キル"},
        {{{{"ア", "キ", "ア", "ジ"}, 0, {}}}, "アキアジ"},
        {{{{"ツ", "ク", "エ"}, 0, "、"}, {{"カ", "ス"}, 1, "。"}}, "[[t_s]]クエ、カス。"},
        {{{{"ハ", "ッ", "ピ", "ー"}, 1, {}}}, "ハ[[_]]ピー"},
        {{{{"イ", "ッ", "ピ", "キ"}, 1, {}}}, "イ[[_]][[p]]キ"},
        {{{{"ハ", "ッ"}, 0, {}}, {{"パ"}, 0, {}}}, "ハ[[_]]パ"},
        {{{{"イ", "ッ", "カ", "イ"}, 1, {}}}, "イッカイ"},
    };
    for (const Spoken& c : cases)
        EXPECT_EQ(withoutCommands(accent_phrases::espeakText(c.phrases, 50, 200).text), c.said) << c.said;
}

// With phoneme input on, [[ starts phonemes: the text's own marks never do.
TEST(EspeakText, TextCannotStartPhonemes)
{
    using accent_phrases::Phrase;
    const std::string said = accent_phrases::espeakText({{{"ア", "メ"}, 1, "[[k]]、"}}, 50, 200).text;
    EXPECT_EQ(said.find('['), std::string::npos) << said;
}

} // namespace
