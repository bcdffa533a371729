// SPDX-License-Identifier: GPL-3.0-or-later
// What the espeak-ng library's voice sounds like, in its own WAV files:
// accents told apart, questions, devoicing, the closure before the p-row,
// a melody that glides and sinks, and the same melody whatever was said
// before.
#include "espeak_wav_fixture.h"
#include "wav_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

namespace {

// How far a word's pitch falls from its start to its end: the median of
// its first voiced sixth against that of its last, within the first and the
// last mora of the three-mora words below.
double fallInSemitones(const Wav& wav)
{
    std::vector<double> voiced = pitchTrack(wav.channel.at(0), wav.rate);
    std::erase(voiced, 0.0);
    if (voiced.size() < 12)
        return 0;
    const auto sixth = static_cast<long>(voiced.size() / 6);
    auto median = [](std::vector<double> values) {
        std::nth_element(values.begin(), values.begin() + long(values.size() / 2), values.end());
        return values[values.size() / 2];
    };
    const double start = median({voiced.begin(), voiced.begin() + sixth});
    const double end = median({voiced.end() - sixth, voiced.end()});
    return semitonesBetween(end, start);
}

// Words told apart by their accent alone: the first of each pair falls
// after its first mora (鮭 サ＼ケ), its partner does not (酒 サケ, 居間
// イマ＼). Both characters' voices, at their default pitch and the
// bottom and top of the bar.
TEST_F(EspeakWav, WordsThatDifferOnlyByAccentSoundApart)
{
    const std::pair<const char*, const char*> pairs[] = {
        {"鮭が", "酒が"}, {"今が", "居間が"}, {"秋が", "空きが"}, {"海が", "膿が"}};
    open();
    struct Said {
        int chr;
        int32_t pitch;
        const char* falls;
        const char* partner;
    };
    std::vector<Said> said;
    for (const int chr : {0, 1})
        for (const int32_t pitch : {16549, 0, 32767})
            for (const auto& [falls, partner] : pairs)
                said.push_back({chr, pitch, falls, partner});
    for (const Said& s : said) {
        engine.SetPitch(s.chr, s.pitch);
        engine.Speech(s.chr, codePage932(s.falls).c_str());
        engine.Speech(s.chr, codePage932(s.partner).c_str());
    }
    ASSERT_TRUE(waitUntil([&] { return fs::exists(wavFile(2 * said.size(), said.back().chr)); }, 120s));
    for (size_t i = 0; i < said.size(); ++i) {
        const Said& s = said[i];
        const double falls = fallInSemitones(Wav::read(wavFile(2 * i + 1, s.chr)));
        const double partner = fallInSemitones(Wav::read(wavFile(2 * i + 2, s.chr)));
        EXPECT_GE(falls - partner, 2.0) << s.falls << " against " << s.partner << ", character " << s.chr
                                        << ", pitch " << s.pitch << ": falls " << falls << " st, partner " << partner << " st";
    }
}

// A question rises at its end where the same words told fall.
TEST_F(EspeakWav, AQuestionEndsHigherThanAStatement)
{
    open();
    engine.Speech(0, codePage932("駅までは遠いですか？").c_str());
    engine.Speech(0, codePage932("駅までは遠いですか。").c_str());
    ASSERT_TRUE(waitUntil([&] { return fs::exists(folder / "0002-c0.wav"); }, 60s));
    const double asked = fallInSemitones(Wav::read(folder / "0001-c0.wav"));
    const double told = fallInSemitones(Wav::read(folder / "0002-c0.wav"));
    EXPECT_GE(told - asked, 2.0) << "the question falls " << asked << " st from start to end, the statement " << told;
}

// A sentence moves: from its 10th to its 90th percentile of pitch, at least
// four semitones, where a flat voice stays within one.
TEST_F(EspeakWav, ASentenceSpansFourSemitonesAtLeast)
{
    open();
    engine.Speech(0, codePage932("昨日は友達と駅前の新しい喫茶店でコーヒーを飲みました。").c_str());
    engine.Speech(1, codePage932("来週の日曜日に、家族で山へ行く予定です。").c_str());
    ASSERT_TRUE(waitUntil([&] { return fs::exists(folder / "0002-c1.wav"); }, 60s));
    for (const char* name : {"0001-c0.wav", "0002-c1.wav"}) {
        const Wav wav = Wav::read(folder / name);
        const std::vector<double> track = pitchTrack(wav.channel.at(0), wav.rate);
        const double low = voicedPercentile(track, 0.1), high = voicedPercentile(track, 0.9);
        ASSERT_GT(low, 0) << name;
        EXPECT_GE(semitonesBetween(low, high), 4.0) << name << ": " << low << " to " << high << " Hz";
    }
}

// Tokyo speech devoices the す of です and ます at a sentence's end: its
// last 120 ms are mostly breath, where a sentence ending in a voiced mora
// stays voiced to its end. Both voices.
TEST_F(EspeakWav, PoliteEndingsEndInBreathNotVoice)
{
    struct Said {
        const char* text;
        bool devoiced;
    };
    const Said said[] = {
        {"学生です。", true},
        {"毎朝走ります。", true},
        {"これは私の本です。", true},
        {"これは私の本だよ。", false},
        {"毎朝走りました。", false},
    };
    std::vector<std::string> texts;
    for (const Said& s : said)
        texts.emplace_back(s.text);
    const auto heard = spokenByBoth(texts);
    ASSERT_FALSE(heard.empty());
    for (const int chr : {0, 1})
        for (size_t i = 0; i < std::size(said); ++i) {
            const Wav& wav = heard[static_cast<size_t>(chr)][i];
            const std::vector<double> track = pitchTrack(wav.channel.at(0), wav.rate, 5);
            const double voiced = voicedShare(lastOfTheSound(track, loudness(wav.channel.at(0), wav.rate), 120));
            if (said[i].devoiced)
                EXPECT_LE(voiced, 0.6) << said[i].text << ", character " << chr;
            else
                EXPECT_GE(voiced, 0.75) << said[i].text << ", character " << chr;
        }
}

// ッ before the p-row is a closure: silence, then the p's release, not a
// breath of [h] running into it.
TEST_F(EspeakWav, TheClosureBeforeThePRowIsSilent)
{
    const char* const words[] = {"一匹", "葉っぱ", "六百", "はっぴょう"};
    open();
    for (const char* word : words)
        engine.Speech(0, codePage932(word).c_str());
    ASSERT_TRUE(waitUntil([&] { return fs::exists(folder / "0004-c0.wav"); }, 60s));
    for (size_t i = 0; i < std::size(words); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%04zu-c0.wav", i + 1);
        const Wav wav = Wav::read(folder / name);
        EXPECT_GE(longestInnerSilenceMs(loudness(wav.channel.at(0), wav.rate)), 40) << words[i];
    }
}

// The manual's five sentences of two clauses or more, that its melody
// figures are measured on.
const char* const manualSentences[] = {
    "明日は朝から雨が降るそうです。",
    "駅の近くに新しい図書館ができました。",
    "昨日、友達と一緒に映画を見に行きました。",
    "この道をまっすぐ行くと、右側に大きな公園があります。",
    "私は毎朝、公園を散歩します。",
};

// Declination: over sentences of two clauses or more, the last third of
// each peaks at least 3 semitones under its first third on average, the
// clause after 、 going on lower though it is synthesised on its own.
// Both voices.
TEST_F(EspeakWav, ASentenceEndsLowerThanItStarts)
{
    const size_t count = std::size(manualSentences);
    const auto heard = spokenByBoth({std::begin(manualSentences), std::end(manualSentences)});
    ASSERT_FALSE(heard.empty());
    for (const int chr : {0, 1}) {
        double sum = 0;
        for (size_t i = 0; i < count; ++i) {
            const Wav& wav = heard[static_cast<size_t>(chr)][i];
            sum += peakDeclination(pitchTrack(wav.channel.at(0), wav.rate, 5));
        }
        EXPECT_GE(sum / double(count), 3.0) << "character " << chr;
    }
}

// The sentences of two clauses or more that the manual's melody figures
// are measured on glide too: under a quarter of all pitch movement in
// jumps of over a semitone between 5 ms frames, for each character. The
// first character's were 28 %, half of it the last frame before a
// consonant (the tracker's), the rest the glide's ragged periods.
TEST_F(EspeakWav, TheManualsSentencesGlide)
{
    const size_t count = std::size(manualSentences);
    const auto heard = spokenByBoth({std::begin(manualSentences), std::end(manualSentences)});
    ASSERT_FALSE(heard.empty());
    for (const int chr : {0, 1}) {
        double jumps = 0;
        for (size_t i = 0; i < count; ++i) {
            const Wav& wav = heard[static_cast<size_t>(chr)][i];
            jumps += jumpShare(pitchTrack(wav.channel.at(0), wav.rate, 5));
        }
        EXPECT_LT(jumps / double(count), 0.25) << "character " << chr;
    }
}

// The melody glides and sinks, on everyday sentences of their own: under a
// quarter of all pitch movement is made in jumps of over a semitone between
// 5 ms frames (a step the tracker lost counted as one jump), and the last
// third of a sentence peaks at least 3 semitones under its first on
// average. Both voices.
TEST_F(EspeakWav, TheMelodyGlidesAndSinks)
{
    const char* const sentences[] = {
        "週末は家族と海へ行く予定です。",
        "この店のラーメンはとても美味しいと評判です。",
        "電車が遅れたので、会議に少し遅刻しました。",
        "窓を開けると、涼しい風が入ってきた。",
        "来月から新しい仕事を始めることになりました。",
        "駅前の本屋で、面白い小説を見つけました。",
    };
    const size_t count = std::size(sentences);
    const auto heard = spokenByBoth({std::begin(sentences), std::end(sentences)});
    ASSERT_FALSE(heard.empty());
    for (const int chr : {0, 1}) {
        double jumps = 0, declination = 0;
        for (size_t i = 0; i < count; ++i) {
            const Wav& wav = heard[static_cast<size_t>(chr)][i];
            const std::vector<double> track = pitchTrack(wav.channel.at(0), wav.rate, 5);
            jumps += jumpShare(track);
            declination += peakDeclination(track);
        }
        EXPECT_LT(jumps / double(count), 0.25) << "character " << chr;
        EXPECT_GE(declination / double(count), 3.0) << "character " << chr;
    }
}

// The stretches of sound between pauses of 10 ms or more, each as its own
// pitch track: a pause a few ms longer does not shift what follows it
// against the tracker's frames.
std::vector<std::vector<double>> stretchTracks(const Wav& wav)
{
    const std::vector<float>& x = wav.channel.at(0);
    const auto silent = [](float sample) { return std::abs(sample) < 2.0f / 32768; };
    const auto pause = static_cast<size_t>(wav.rate / 100), shortest = static_cast<size_t>(wav.rate / 20);
    std::vector<std::vector<double>> tracks;
    for (size_t i = 0; i < x.size();) {
        while (i < x.size() && silent(x[i]))
            ++i;
        const size_t start = i;
        size_t end = i;
        for (size_t quiet = 0; i < x.size() && quiet < pause; ++i) {
            quiet = silent(x[i]) ? quiet + 1 : 0;
            if (quiet == 0)
                end = i + 1;
        }
        if (end - start >= shortest)
            tracks.push_back(pitchTrack({x.begin() + long(start), x.begin() + long(end)}, wav.rate, 5));
    }
    return tracks;
}

// What a character says does not depend on what was said before it: a
// sentence said first, then again after texts at the top and the bottom of
// the pitch bar, by the other character and with an English run, has the
// same melody, frame for frame, in every stretch between its pauses: within
// a quarter of a semitone, and a fiftieth on average, where a pitch that
// wanders from one utterance to the next (espeak-ng's flutter) is a
// semitone off in places, a tenth on average, and voiced in other frames.
TEST_F(EspeakWav, ASentenceSoundsTheSameWhateverWasSaidBefore)
{
    const std::string sentence = "電車が遅れたので、会議に少し遅刻しました。";
    struct Said {
        int chr;
        int32_t pitch;
        const char* text;
    };
    const Said between[] = {
        {0, 32767, "鮭が"},
        {1, 0, "駅までは遠いですか？"},
        {0, 16549, "NHKのニュースをHello worldで見た。"},
        {1, 16549, "これは私の本だよ。"},
        {0, 8000, "はい、そうです。"},
        {0, 16549, "いいえ"},
    };
    open();
    engine.Speech(0, codePage932(sentence).c_str());
    engine.Speech(1, codePage932(sentence).c_str());
    for (const Said& s : between) {
        engine.SetPitch(s.chr, s.pitch);
        engine.Speech(s.chr, codePage932(s.text).c_str());
    }
    engine.SetPitch(1, 16549);
    engine.Speech(0, codePage932(sentence).c_str());
    engine.Speech(1, codePage932(sentence).c_str());
    const size_t last = 2 + std::size(between) + 2;
    ASSERT_TRUE(waitUntil([&] { return fs::exists(wavFile(last, 1)); }, 120s));
    for (const int chr : {0, 1}) {
        const auto first = stretchTracks(Wav::read(wavFile(size_t(chr) + 1, chr)));
        const auto again = stretchTracks(Wav::read(wavFile(last - 1 + size_t(chr), chr)));
        ASSERT_EQ(first.size(), again.size()) << "character " << chr << ": stretches between pauses";
        double largest = 0, sum = 0;
        size_t frames = 0, voicedInOne = 0;
        for (size_t k = 0; k < first.size(); ++k) {
            for (size_t f = 0; f < std::min(first[k].size(), again[k].size()); ++f) {
                const double a = first[k][f], b = again[k][f];
                if ((a > 0) != (b > 0))
                    ++voicedInOne;
                if (a > 0 && b > 0) {
                    const double d = std::abs(semitonesBetween(a, b));
                    largest = std::max(largest, d);
                    sum += d;
                    ++frames;
                }
            }
        }
        ASSERT_GT(frames, 100u) << "character " << chr;
        EXPECT_LE(largest, 0.25) << "character " << chr;
        EXPECT_LE(sum / double(frames), 0.02) << "character " << chr;
        EXPECT_LE(voicedInOne, 2u) << "character " << chr;
    }
}

} // namespace
