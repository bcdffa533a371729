// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace probe {

namespace {

// Long enough to hold two periods of the lowest voice looked for.
constexpr double frameSeconds = 0.04;
constexpr double lowestHz = 60;
constexpr double highestHz = 1000;
// A frame counts as voiced when it repeats itself this well at its period.
constexpr double voicedCorrelation = 0.6;

std::optional<double> framePitch(std::span<const int16_t> frame, int rate)
{
    const size_t shortest = static_cast<size_t>(rate / highestHz);
    const size_t longest = std::min(frame.size() / 2, static_cast<size_t>(rate / lowestHz));
    if (longest <= shortest + 2)
        return std::nullopt;
    // The lags reach one past the longest period, for the parabola below.
    const size_t span = frame.size() - longest - 1;
    std::vector<double> score(longest + 2, 0.0);
    for (size_t lag = shortest - 1; lag <= longest + 1 && lag < frame.size(); ++lag) {
        double product = 0, a = 0, b = 0;
        for (size_t i = 0; i < span; ++i) {
            const double x = frame[i], y = frame[i + lag];
            product += x * y;
            a += x * x;
            b += y * y;
        }
        score[std::min(lag, score.size() - 1)] = a > 0 && b > 0 ? product / std::sqrt(a * b) : 0;
    }
    // The first peak near the best one: a period, not a multiple of it.
    double best = 0;
    for (size_t lag = shortest; lag <= longest; ++lag)
        best = std::max(best, score[lag]);
    if (best < voicedCorrelation)
        return std::nullopt;
    for (size_t lag = shortest; lag <= longest; ++lag) {
        if (score[lag] >= 0.9 * best && score[lag] >= score[lag - 1] && score[lag] >= score[lag + 1]) {
            // Between samples, through the parabola over the three around it.
            const double left = score[lag - 1], middle = score[lag], right = score[lag + 1];
            const double curve = left - 2 * middle + right;
            const double shift = curve != 0 ? 0.5 * (left - right) / curve : 0;
            return rate / (static_cast<double>(lag) + shift);
        }
    }
    return std::nullopt;
}

} // namespace

SoundFigures soundExtent(std::span<const int16_t> samples, int rate, int threshold)
{
    SoundFigures figures;
    for (size_t i = 0; i < samples.size(); ++i) {
        const int magnitude = std::abs(int{samples[i]});
        if (magnitude >= 32767)
            ++figures.clipped;
        if (magnitude > threshold) {
            if (!figures.first)
                figures.first = i;
            figures.last = i;
        }
    }
    if (!figures.first)
        return figures;
    // Quiet runs, in 10 ms blocks, between the first and the last sound.
    const size_t block = static_cast<size_t>(rate / 100);
    size_t quietRun = 0, longestQuiet = 0;
    for (size_t at = *figures.first; at + block <= *figures.last + 1; at += block) {
        bool loud = false;
        for (size_t i = at; i < at + block && !loud; ++i)
            loud = std::abs(int{samples[i]}) > threshold;
        quietRun = loud ? 0 : quietRun + 1;
        longestQuiet = std::max(longestQuiet, quietRun);
    }
    figures.longestPauseMs = static_cast<double>(longestQuiet * block) * 1000.0 / rate;
    // In blocks short against a syllable and the gaps between them, so that
    // a block only partly in sound counts for little at either speed.
    const size_t fine = std::max<size_t>(1, static_cast<size_t>(rate / 400));
    size_t loudBlocks = 0;
    for (size_t at = *figures.first; at <= *figures.last; at += fine) {
        const size_t end = std::min(at + fine, *figures.last + 1);
        for (size_t i = at; i < end; ++i)
            if (std::abs(int{samples[i]}) > threshold) {
                ++loudBlocks;
                break;
            }
    }
    figures.soundingMs = static_cast<double>(loudBlocks * fine) * 1000.0 / rate;
    return figures;
}

SoundFigures analyseSound(std::span<const int16_t> samples, int rate, int threshold)
{
    SoundFigures figures = soundExtent(samples, rate, threshold);
    if (!figures.first)
        return figures;
    const size_t frame = static_cast<size_t>(rate * frameSeconds);
    const double floor = static_cast<double>(threshold) * threshold;
    double energy = 0;
    size_t counted = 0;
    std::vector<double> pitches;
    for (size_t at = *figures.first; at + frame <= *figures.last + 1; at += frame / 2) {
        const std::span<const int16_t> part = samples.subspan(at, frame);
        double sum = 0;
        for (const int16_t sample : part)
            sum += static_cast<double>(sample) * sample;
        const double meanSquare = sum / static_cast<double>(frame);
        // Pauses between words would pull the level down with the speed.
        if (meanSquare < floor / 4)
            continue;
        energy += meanSquare;
        ++counted;
        if (const auto pitch = framePitch(part, rate))
            pitches.push_back(*pitch);
    }
    if (counted > 0)
        figures.voicedShare = static_cast<double>(pitches.size()) / static_cast<double>(counted);
    if (counted > 0)
        figures.levelDb = 10 * std::log10(energy / static_cast<double>(counted) / (32767.0 * 32767.0));
    if (!pitches.empty()) {
        std::nth_element(pitches.begin(), pitches.begin() + static_cast<long>(pitches.size() / 2), pitches.end());
        figures.pitchHz = pitches[pitches.size() / 2];
    }
    return figures;
}

} // namespace probe
