// SPDX-License-Identifier: GPL-3.0-or-later
// The pitch tracker the sound tests judge the voice by, on signals whose
// pitch is known: where it errs, a figure about the voice is one about the
// tracker.
#include "wav_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr int rate = 22050;
constexpr int hopMs = 5;

// A harmonic sound, its pitch and the amplitude of each harmonic given
// over time (seconds): the phase runs on as the pitch moves.
std::vector<float> harmonics(double seconds, const std::function<double(double)>& hz,
                             const std::function<std::vector<double>(double)>& amplitudes)
{
    std::vector<float> out(static_cast<size_t>(seconds * rate));
    double phase = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / rate;
        const std::vector<double> a = amplitudes(t);
        double sum = 0;
        for (size_t h = 0; h < a.size(); ++h)
            sum += a[h] * std::sin(double(h + 1) * phase);
        out[i] = static_cast<float>(0.2 * sum);
        phase += 2 * std::numbers::pi * hz(t) / rate;
    }
    return out;
}

// A vowel's spectrum at a low voice's pitch: harmonics falling off, the
// first one full.
std::vector<double> vowel(double) { return {1.0, 0.8, 0.5, 0.35, 0.25, 0.15, 0.1}; }

// The time at the middle of frame i.
double frameMiddle(size_t i) { return (double(i) * hopMs + 15) / 1000; }

// Frames voiced in the track, and of those the ones more than `within`
// semitones off the pitch known at their middle.
struct Judged {
    size_t voiced = 0, off = 0;
};
Judged judge(const std::vector<double>& track, const std::function<double(double)>& hz, double within)
{
    Judged j;
    for (size_t i = 0; i < track.size(); ++i) {
        if (track[i] == 0)
            continue;
        ++j.voiced;
        if (std::abs(semitonesBetween(hz(frameMiddle(i)), track[i])) > within)
            ++j.off;
    }
    return j;
}

} // namespace

// A low voice whose first harmonic all but fades for 40 ms, as it does when
// a formant sits on the second (the a of ワタシワ at 145 Hz): the wave still
// repeats at 145 Hz, and correlates nearly as well at half the period. The
// tracker stays at 145 Hz, where it went an octave up for those frames.
TEST(PitchTracker, FollowsTheFundamentalWhereTheSecondHarmonicDominates)
{
    const auto hz = [](double) { return 145.0; };
    const auto spectrum = [](double t) {
        if (t >= 0.15 && t < 0.19)
            return std::vector<double>{0.2, 1.0, 0.1, 0.2, 0.05};
        return vowel(t);
    };
    const std::vector<double> track = pitchTrack(harmonics(0.35, hz, spectrum), rate, hopMs);
    const Judged j = judge(track, hz, 1);
    EXPECT_GT(j.voiced, 50u);
    EXPECT_EQ(j.off, 0u);
    EXPECT_EQ(jumpShare(track), 0);
}

// The guard the other way: a voice at 290 Hz, which correlates as well at
// twice its period, is tracked at 290 Hz, not an octave down.
TEST(PitchTracker, TakesAHighVoiceAtItsOwnPitch)
{
    const auto hz = [](double) { return 290.0; };
    const std::vector<double> track = pitchTrack(harmonics(0.3, hz, vowel), rate, hopMs);
    const Judged j = judge(track, hz, 1);
    EXPECT_GT(j.voiced, 40u);
    EXPECT_EQ(j.off, 0u);
}

// A glide of 7 semitones in 150 ms is followed frame by frame, and counts
// as no jump at all.
TEST(PitchTracker, FollowsAGlide)
{
    const auto hz = [](double t) { return 120 * std::pow(2.0, std::clamp(t - 0.1, 0.0, 0.15) / 0.15 * 7 / 12); };
    const std::vector<double> track = pitchTrack(harmonics(0.4, hz, vowel), rate, hopMs);
    const Judged j = judge(track, hz, 0.5);
    EXPECT_GT(j.voiced, 60u);
    EXPECT_EQ(j.off, 0u);
    EXPECT_LT(jumpShare(track), 0.05);
}

// The tracker hides no step the voice makes: 3 semitones at once, and a
// whole octave at once, come out as jumps, nearly all of the movement.
TEST(PitchTracker, ShowsAStepAsAJump)
{
    for (const double semitones : {3.0, 12.0}) {
        const auto hz = [semitones](double t) { return t < 0.2 ? 140.0 : 140 * std::pow(2.0, semitones / 12); };
        const std::vector<double> track = pitchTrack(harmonics(0.4, hz, vowel), rate, hopMs);
        const Judged j = judge(track, hz, 1);
        EXPECT_GT(j.voiced, 60u) << semitones;
        // The frames that straddle the step hold both pitches.
        EXPECT_LE(j.off, 6u) << semitones;
        EXPECT_GT(jumpShare(track), 0.75) << semitones;
    }
}

// A voice that stops, at once or fading over a few periods, into silence
// or into a consonant's hiss, and one that starts so: the frames at its
// edge that hold some of it are its own pitch or unvoiced, never a jump. A frame that held one fading period
// and silence after it correlated best at a lag of its own, and was read
// up to 7 semitones above the voice (the last frame before a consonant, in
// nearly every sentence the voice says).
TEST(PitchTracker, TheLastFramesOfAVoiceKeepItsPitch)
{
    for (const double hzValue : {95.0, 125.0, 210.0})
        for (const double fadeMs : {0.0, 8.0, 20.0})
            for (const bool hiss : {false, true}) {
                const auto hz = [hzValue](double) { return hzValue; };
                const double end = 0.25;
                std::vector<float> x = harmonics(0.4, hz, vowel);
                uint32_t noise = 12345;
                for (size_t i = 0; i < x.size(); ++i) {
                    const double t = double(i) / rate;
                    const double gain = t < end ? 1 : fadeMs > 0 && t < end + fadeMs / 1000 ? 1 - (t - end) / (fadeMs / 1000) : 0;
                    noise = noise * 1664525u + 1013904223u;
                    const double hissing = hiss && t >= end ? 0.03 * (double(noise >> 8) / double(1u << 24) - 0.5) : 0;
                    x[i] = static_cast<float>(x[i] * gain + hissing);
                }
                const std::string name = std::to_string(hzValue) + " Hz, fading over " + std::to_string(fadeMs) + " ms" +
                                         (hiss ? ", into a hiss" : "");
                const std::vector<double> track = pitchTrack(x, rate, hopMs);
                const Judged j = judge(track, hz, 1);
                EXPECT_GT(j.voiced, 30u) << name;
                EXPECT_EQ(j.off, 0u) << name;
                EXPECT_EQ(jumpShare(track), 0) << name;
                // And the voice starting so, out of silence or a hiss.
                std::reverse(x.begin(), x.end());
                const std::vector<double> rising = pitchTrack(x, rate, hopMs);
                const Judged r = judge(rising, hz, 1);
                EXPECT_GT(r.voiced, 30u) << name << ", backwards";
                EXPECT_EQ(r.off, 0u) << name << ", backwards";
                EXPECT_EQ(jumpShare(rising), 0) << name << ", backwards";
            }
}
