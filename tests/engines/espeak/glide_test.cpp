// SPDX-License-Identifier: GPL-3.0-or-later
// The glide over the accent's steps: on signals whose pitch is known, with
// the same pitch tracker as the library's WAV tests; and the words it
// expects against those the real espeak-ng announces.
#include "accent_phrases.h"
#include "bundled_folder.h"
#include "glide.h"
#include "japanese_reading.h"
#include "wav_analysis.h"

#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr int rate = 22050;

double semitonesOf(double hz) { return 12 * std::log2(hz); }

// A voice-like pulse train: each period a decaying resonance at 700 Hz, so
// that the tracker sees a voice, at hz[i] over the i-th stretch of
// lengths[i] samples; the phase runs on across a change, as espeak-ng's does.
std::vector<int16_t> pulses(const std::vector<double>& hz, const std::vector<size_t>& lengths)
{
    std::vector<int16_t> out;
    double phase = 1;
    double sinceStart = 0;
    for (size_t part = 0; part < hz.size(); ++part)
        for (size_t i = 0; i < lengths[part]; ++i) {
            phase += hz[part] / rate;
            if (phase >= 1) {
                phase -= 1;
                sinceStart = 0;
            }
            const double t = sinceStart / rate;
            out.push_back(static_cast<int16_t>(9000 * std::exp(-t * 300) * std::sin(2 * std::numbers::pi * 700 * t)));
            sinceStart += 1;
        }
    return out;
}

// Runs samples through a glide in buffers of `buffer`, each word announced
// with the buffer it starts in, as espeak-ng does.
std::vector<int16_t> glided(Glide& glide, const std::vector<int16_t>& samples, const std::vector<double>& pitches,
                            const std::vector<int64_t>& wordStarts, size_t buffer)
{
    glide.start(rate, pitches);
    std::vector<int16_t> out;
    size_t next = 0;
    for (size_t at = 0; at < samples.size(); at += buffer) {
        const size_t count = std::min(buffer, samples.size() - at);
        while (next < wordStarts.size() && wordStarts[next] < static_cast<int64_t>(at + count))
            glide.word(wordStarts[next++]);
        glide.take(samples.data() + at, count, out);
    }
    glide.finish(out);
    return out;
}

std::vector<float> floats(const std::vector<int16_t>& samples)
{
    std::vector<float> out;
    for (const int16_t s : samples)
        out.push_back(static_cast<float>(s) / 32768.0f);
    return out;
}

double medianHz(const std::vector<double>& track, size_t from, size_t to)
{
    return voicedPercentile({track.begin() + long(from), track.begin() + long(to)}, 0.5);
}

} // namespace

// Where no word changes pitch, the sound passes through untouched, whatever
// the buffers: sample for sample, and nothing held back at the end.
TEST(Glide, LevelWordsPassThroughUnchanged)
{
    const std::vector<int16_t> level = pulses({120, 120, 120}, {4000, 3000, 5000});
    for (const size_t buffer : {size_t{1}, size_t{441}, size_t{1081}, level.size()}) {
        Glide glide;
        EXPECT_EQ(glided(glide, level, {10, 10, 10}, {0, 4000, 7000}, buffer), level) << "buffers of " << buffer;
        EXPECT_TRUE(glide.matched());
    }
}

// A step up or down between two words becomes a glide: no 5 ms frame moves
// by a semitone, the pitch passes through the middle of the step, each
// word keeps its own pitch away from the step, and the sound keeps its
// length to the sample. Steps of the accent's sizes, both ways, at both
// voices' pitches.
TEST(Glide, AStepBecomesAGlide)
{
    const struct {
        double from, to;
    } steps[] = {{140, 100}, {100, 140}, {220, 160}, {150, 130}, {130, 150}, {120, 85}};
    for (const auto& [from, to] : steps) {
        const size_t before = rate / 4, after = rate / 4;
        const std::vector<int16_t> stepped = pulses({from, to}, {before, after});
        Glide glide;
        const std::vector<int16_t> out = glided(glide, stepped, {semitonesOf(from), semitonesOf(to)},
                                                {0, static_cast<int64_t>(before)}, 1081);
        const std::string name = std::to_string(from) + " Hz to " + std::to_string(to) + " Hz";
        EXPECT_EQ(out.size(), stepped.size()) << name;

        const std::vector<double> track = pitchTrack(floats(out), rate, 5);
        EXPECT_LT(jumpShare(track), 0.1) << name;

        // It passes through the middle half of the step, where a step
        // would leap over it.
        const double size = semitonesBetween(from, to);
        EXPECT_TRUE(std::any_of(track.begin(), track.end(), [&](double hz) {
            const double reached = hz > 0 ? semitonesBetween(from, hz) / size : 0;
            return reached > 0.25 && reached < 0.75;
        })) << name;
        EXPECT_NEAR(semitonesBetween(from, medianHz(track, 5, 20)), 0, 0.3) << name;
        EXPECT_NEAR(semitonesBetween(to, medianHz(track, track.size() - 20, track.size() - 5)), 0, 0.3) << name;
    }
}

// The glide's shift: none before a word's start, the whole step back to
// the word before's pitch at the start, none again when the glide's time is
// up: longer for a larger step, and longer for a rise than a fall of the
// same size from 4 semitones.
TEST(Glide, TheShiftRampsAfterTheStep)
{
    EXPECT_LT(Glide::glideMs(-2), Glide::glideMs(-6));
    EXPECT_LT(Glide::glideMs(2), Glide::glideMs(6));
    EXPECT_GT(Glide::glideMs(6), Glide::glideMs(-6));
    EXPECT_NEAR(Glide::glideMs(-6), 135, 1);
    Glide glide;
    glide.start(rate, {10, 4, 4, 9});
    const double fall = rate * Glide::glideMs(-6) / 1000, rise = rate * Glide::glideMs(5) / 1000;
    const std::vector<int64_t> words{0, 20000, 23000, 23000 + static_cast<int64_t>(fall / 2)};
    for (const int64_t w : words)
        glide.word(w);
    const auto late = static_cast<double>(words.back());
    const struct {
        double at, shift;
    } table[] = {
        {0, 0},
        {19999.999, 0},
        {20000, 6},
        {20000 + fall / 2, 3},
        {20000 + fall, 0},
        {22999.999, 0},
        {late, -5},
        {late + rise / 2, -2.5},
        {late + rise, 0},
    };
    for (const auto& [at, shift] : table)
        EXPECT_NEAR(glide.shiftAt(at), shift, 1e-4) << "at sample " << at;
}

namespace {

// A voice at hz(t) whose period holds two pulses, the second, ringing at
// 300 Hz against the first's 700, an eighth of a period after the first,
// their balance given over time: where the
// balance moves, the loudest sample of a period moves from one part of it
// to the other, as it does in espeak-ng's vowels.
std::vector<int16_t> twoPulses(double seconds, const std::function<double(double)>& hz,
                                   const std::function<double(double)>& balance)
{
    std::vector<int16_t> out(static_cast<size_t>(seconds * rate));
    double phase = 1, sinceStart = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / rate;
        phase += hz(t) / rate;
        if (phase >= 1) {
            phase -= 1;
            sinceStart = 0;
        }
        const double u = sinceStart / rate, b = balance(t), late = u - 0.12 / hz(t);
        double v = (1 - b) * std::exp(-u * 300) * std::sin(2 * std::numbers::pi * 700 * u);
        if (late > 0)
            v += b * std::exp(-late * 200) * std::sin(2 * std::numbers::pi * 300 * late);
        out[i] = static_cast<int16_t>(9000 * v);
        sinceStart += 1;
    }
    return out;
}

// A voice that is never quiet: harmonics of hz(t), the phase running on.
std::vector<int16_t> steadyVoice(double seconds, const std::function<double(double)>& hz)
{
    std::vector<int16_t> out(static_cast<size_t>(seconds * rate));
    double phase = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        double v = 0;
        for (int h = 1; h <= 6; ++h)
            v += std::sin(h * phase) / h;
        out[i] = static_cast<int16_t>(6000 * v);
        phase += 2 * std::numbers::pi * hz(double(i) / rate) / rate;
    }
    return out;
}

// The samples where each period of a steady voice peaks: the largest
// sample within a third of a period either side.
std::vector<size_t> periodPeaks(const std::vector<int16_t>& x, double period)
{
    std::vector<size_t> peaks;
    const auto reach = static_cast<size_t>(period / 3);
    for (size_t i = reach; i + reach < x.size(); ++i)
        if (x[i] > 0 && *std::max_element(x.begin() + long(i - reach), x.begin() + long(i + reach + 1)) == x[i] &&
            (peaks.empty() || i - peaks.back() > reach))
            peaks.push_back(i);
    return peaks;
}

} // namespace

// Where the loudest part of a period moves from one pulse to the other,
// the glide still cuts each period at the same place in it: the first
// pulse of each period comes a period after the one before, the period
// moving smoothly with the glide. Each period was cut at its loudest
// sample, now at one pulse and now at the other, and came out that much
// long or short (the ragged periods of espeak-ng's vowels, heard as
// roughness, and seen as jumps of several semitones at a voice's edges).
TEST(Glide, CutsEveryPeriodAtTheSamePlaceWhereTheLoudestPartMoves)
{
    const auto hz = [](double t) { return t < 0.25 ? 140.0 : 105.0; };
    // The balance swings about even, ten times a second.
    const auto balance = [](double t) { return 0.5 + 0.15 * std::sin(2 * std::numbers::pi * 10 * t); };
    const std::vector<int16_t> in = twoPulses(0.6, hz, balance);
    Glide glide;
    const std::vector<int16_t> out =
        glided(glide, in, {semitonesOf(140), semitonesOf(105)}, {0, static_cast<int64_t>(rate / 4)}, 1081);
    ASSERT_EQ(out.size(), in.size());
    // The first pulse of each period: where the output is most like the
    // first pulse's own ring, alone.
    const auto ring = static_cast<size_t>(rate / 700.0 * 2);
    std::vector<double> like(out.size(), 0);
    for (size_t i = 0; i + ring < out.size(); ++i)
        for (size_t u = 0; u < ring; ++u)
            like[i] += out[i + u] * std::exp(-double(u) / rate * 300) * std::sin(2 * std::numbers::pi * 700 * double(u) / rate);
    std::vector<double> starts;
    for (size_t at = rate / 10; at + rate / 50 < out.size();) {
        const size_t span = static_cast<size_t>(rate / 100.0 * 0.6);
        const auto best = std::max_element(like.begin() + long(at), like.begin() + long(at + span)) - like.begin();
        starts.push_back(static_cast<double>(best));
        at = static_cast<size_t>(best) + static_cast<size_t>(rate / 160.0);
    }
    size_t broken = 0;
    for (size_t k = 2; k < starts.size(); ++k) {
        const double a = starts[k - 1] - starts[k - 2], b = starts[k] - starts[k - 1];
        if (std::abs(std::log2(b / a)) * 12 > 1)
            ++broken;
    }
    EXPECT_GT(starts.size(), 50u);
    EXPECT_EQ(broken, 0u) << "of " << starts.size() << " periods";
}

// A voice never quiet enough after a glide to cross back to the original
// unheard: its periods come back to the original's a little at a time, and
// no period where it crosses back is more than 3 % off the voice's own.
// Crossing back a fraction of a period off made one period that much short
// or long, a jump of a semitone or more in a 5 ms frame.
TEST(Glide, ComesBackToTheOriginalWithoutABrokenPeriod)
{
    for (const double low : {100.0, 93.0, 117.0}) {
        const auto hz = [low](double t) { return t < 0.2 ? 140.0 : low; };
        const std::vector<int16_t> in = steadyVoice(1.0, hz);
        Glide glide;
        const std::vector<int16_t> out =
            glided(glide, in, {semitonesOf(140), semitonesOf(low)}, {0, static_cast<int64_t>(rate / 5)}, 1081);
        ASSERT_EQ(out.size(), in.size());
        const double period = rate / low;
        const std::vector<size_t> peaks = periodPeaks(out, period);
        // From the end of the glide on.
        const double end = rate / 5 + rate * Glide::glideMs(semitonesBetween(140, low)) / 1000 + 2 * period;
        size_t checked = 0;
        for (size_t k = 1; k < peaks.size(); ++k) {
            if (static_cast<double>(peaks[k - 1]) < end)
                continue;
            ++checked;
            const double length = static_cast<double>(peaks[k] - peaks[k - 1]);
            EXPECT_NEAR(length / period, 1, 0.03) << low << " Hz, the period from sample " << peaks[k - 1];
        }
        EXPECT_GT(checked, 50u) << low << " Hz";
        // And it is the original's sound again, sample for sample, at the end.
        EXPECT_TRUE(std::equal(out.end() - rate / 10, out.end(), in.end() - rate / 10)) << low << " Hz";
    }
}

// A word espeak-ng announces that was not expected means the pitches would
// be put on the wrong words: from there on nothing glides.
TEST(Glide, AnUnexpectedWordStopsTheGlides)
{
    const std::vector<int16_t> level = pulses({120}, {30000});
    Glide glide;
    const std::vector<int16_t> out = glided(glide, level, {10, 10}, {0, 5000, 20000}, 1081);
    EXPECT_FALSE(glide.matched());
    EXPECT_EQ(out, level);
    glide.start(rate, {10, 4});
    glide.word(0);
    glide.word(10000);
    glide.word(15000);
    EXPECT_FALSE(glide.matched());
    EXPECT_NE(glide.shiftAt(10000), 0) << "the step announced before stays";
}

namespace {
std::vector<int64_t>* announced = nullptr;

int countWords(short*, int, espeak_EVENT* events)
{
    for (const espeak_EVENT* e = events; e->type != espeakEVENT_LIST_TERMINATED; ++e)
        if (e->type == espeakEVENT_WORD && e->length > 0)
            announced->push_back(e->sample);
    return 0;
}
} // namespace

// The words the accented text holds, as the glide counts them, are the
// words the real espeak-ng announces: commands, phonemes in [[ ]] (a
// devoiced mora, the closure of ッ), spaces and marks within a run. Each
// sentence is read as the library reads it, and said by the Japanese voice.
TEST(Glide, ItExpectsTheWordsEspeakAnnounces)
{
    espeak_ng_InitializePath(nullptr);
    espeak_ng_ERROR_CONTEXT context = nullptr;
    ASSERT_EQ(espeak_ng_Initialize(&context), ENS_OK);
    ASSERT_EQ(espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, 20, nullptr), ENS_OK);
    espeak_SetSynthCallback(countWords);
    ASSERT_EQ(espeak_SetVoiceByName("ja+m3"), EE_OK);
    JapaneseReading reading;
    ASSERT_TRUE(reading.ready());
    ASSERT_TRUE(reading.accents()) << "no accent dictionary beside the library";
    const char* const sentences[] = {
        "雨が降ったので、傘を持って駅まで歩きました。",
        "学生です。",
        "毎朝走ります。",
        "一匹の猫が葉っぱの上で寝ている。",
        "駅までは遠いですか？",
        "この道をまっすぐ行くと、右側に大きな公園があります。",
        "東京・大阪・名古屋",
        "3月25日に、料理します。",
        "はい",
        "ＮＨＫのニュースを見た。",
        "きっと、明日は晴れるでしょう",
    };
    for (const char* sentence : sentences)
        for (const JapaneseReading::Run& run : reading.readRuns(sentence)) {
            if (run.english || run.phrases.empty())
                continue;
            const accent_phrases::EspeakText said = accent_phrases::espeakText(run.phrases, 50, 175);
            std::vector<int64_t> words;
            announced = &words;
            espeak_Synth(said.text.c_str(), said.text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8 | espeakPHONEMES,
                         nullptr, nullptr);
            announced = nullptr;
            std::string starts;
            for (const int64_t w : words)
                starts += " " + std::to_string(w);
            EXPECT_EQ(words.size(), said.wordPitches.size()) << sentence << ": " << run.text << "; words at" << starts;
        }
}

namespace {
struct Synthesised {
    std::vector<int16_t> samples;
    std::vector<int64_t> words;
};
Synthesised* synthesised = nullptr;

int keepAll(short* samples, int count, espeak_EVENT* events)
{
    for (const espeak_EVENT* e = events; e->type != espeakEVENT_LIST_TERMINATED; ++e)
        if (e->type == espeakEVENT_WORD && e->length > 0)
            synthesised->words.push_back(e->sample);
    if (samples && count > 0)
        synthesised->samples.insert(synthesised->samples.end(), samples, samples + count);
    return 0;
}
} // namespace

// On the real espeak-ng's sound, the glide moves the pitch by its shift and
// by nothing else: frame by frame, the glided sound's pitch is the sound's
// own moved by the shift at the frame's middle, within a semitone and a
// half, in all but one frame in twenty. Where the glide took the first
// periods it measured two for one, it laid a stretch out two periods at a
// time, an octave down (私は毎朝、 by the second voice: 18 frames of 142).
// Each clause as the library reads and says it, by both voices, with the
// library's own voice files.
TEST(Glide, OnEspeaksSoundItMovesThePitchByItsShiftAlone)
{
    const std::filesystem::path data = bundledPath("espeak-ng-data", [](const std::filesystem::path& folder) {
        return std::filesystem::exists(folder / "voices" / "tarvw");
    });
    ASSERT_FALSE(data.empty()) << "no espeak-ng-data beside the library";
    espeak_ng_InitializePath(data.c_str());
    espeak_ng_ERROR_CONTEXT context = nullptr;
    ASSERT_EQ(espeak_ng_Initialize(&context), ENS_OK);
    ASSERT_EQ(espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, 20, nullptr), ENS_OK);
    espeak_SetSynthCallback(keepAll);
    JapaneseReading reading;
    ASSERT_TRUE(reading.accents()) << "no accent dictionary beside the library";
    // Pieces as the library says them, a clause at a time.
    const char* const sentences[] = {
        "私は毎朝、", "公園を散歩します。", "昨日、", "友達と一緒に映画を見に行きました。",
        "来月から新しい仕事を始めることになりました。", "駅の近くに新しい図書館ができました。",
    };
    for (const char* voice : {"tarvw/ja-0", "tarvw/ja-1"}) {
        ASSERT_EQ(espeak_SetVoiceByName(voice), EE_OK);
        for (const char* sentence : sentences)
            for (const JapaneseReading::Run& run : reading.readRuns(sentence)) {
                if (run.english || run.phrases.empty())
                    continue;
                const accent_phrases::EspeakText said = accent_phrases::espeakText(run.phrases, 50, 206);
                espeak_SetParameter(espeakPITCH, said.pitch, 0);
                espeak_SetParameter(espeakRATE, said.rate, 0);
                espeak_SetParameter(espeakRANGE, 20, 0);
                Synthesised sound;
                synthesised = &sound;
                espeak_Synth(said.text.c_str(), said.text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8 | espeakPHONEMES,
                             nullptr, nullptr);
                synthesised = nullptr;
                Glide glide;
                const std::vector<int16_t> out = glided(glide, sound.samples, said.wordPitches, sound.words, 441);
                ASSERT_TRUE(glide.matched()) << sentence;
                const std::vector<double> own = pitchTrack(floats(sound.samples), rate, 5);
                const std::vector<double> moved = pitchTrack(floats(out), rate, 5);
                size_t both = 0, off = 0;
                const double window = rate * 0.030, hop = rate * 0.005;
                for (size_t f = 0; f < std::min(own.size(), moved.size()); ++f) {
                    if (own[f] == 0 || moved[f] == 0)
                        continue;
                    ++both;
                    const double shift = glide.shiftAt(static_cast<double>(f) * hop + window / 2);
                    if (std::abs(semitonesBetween(own[f], moved[f]) - shift) > 1.5)
                        ++off;
                }
                ASSERT_GT(both, 50u) << voice << ", " << sentence;
                EXPECT_LE(double(off), 0.05 * double(both)) << voice << ", " << sentence << ": " << off << " of " << both
                                                           << " frames off the shift";
            }
    }
}
