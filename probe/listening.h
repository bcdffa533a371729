// SPDX-License-Identifier: GPL-3.0-or-later
// The listening checks' thresholds and bounds, in one place beside the
// sound analysis they read (sound_analysis.h); the checks themselves are in
// listening.cpp.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

namespace probe {

// What the probe's listening counts as an effect. Each least effect is also at least noiseFactor
// times the measure's own noise, the same setting heard twice.
namespace listening {
using namespace std::chrono_literals;
inline constexpr double leastLevelDb = 3.0;       // volume: 10 % against 90 % is 19 dB when linear
inline constexpr double leastLengthChange = 0.15; // speed: of the length ratio
inline constexpr double leastSemitones = 1.0;     // pitch
inline constexpr double noiseFactor = 3.0;
// Where in its range a setting is heard, low against high.
inline constexpr double lowShare = 0.1;
inline constexpr double highShare = 0.9;
// What a setting may move that it should not: speed the pitch, pitch the length.
inline constexpr double crossSemitones = 6.0; // half an octave; speech's melody moves some with its pace
inline constexpr double crossLengthChange = 0.25;
inline constexpr double characterSemitones = 1.0; // two voices this close in pitch, and level, are one
inline constexpr double characterLevelDb = 3.0;
inline constexpr double leastVoicedShare = 0.2;   // of the frames with sound; noise has none
inline constexpr double clippedShare = 0.001;
inline constexpr auto firstSoundBound = 5s;       // no sound by then: it does not speak
inline constexpr auto firstSoundAllowed = 1000ms; // a delay a user notices as a fault
inline constexpr auto stopListened = 2s;          // after Stop, whatever pauses come
inline constexpr double allowedAfterStopMs = 500;
// An utterance heard by its sound ends after a quiet this long: longer than
// the library's own pauses, within bounds.
inline constexpr auto leastQuietEnds = 700ms;
inline constexpr auto mostQuietEnds = 2500ms;
inline constexpr double quietOverPauses = 1.6;
inline constexpr auto quietAfterIdle = 300ms;     // what the sink still plays once the library says idle
inline constexpr auto quietAfterStopped = 100ms;  // after Stop, once idle: what the sink holds is flushed
inline constexpr auto utteranceBound = 12s;       // the slowest speed's sentence
inline constexpr auto longTextHeard = 4s;         // a long text still sounds this far in,
inline constexpr auto longTextBound = 6s;         // heard by then (a second's lack of it is forgiven)

// The thresholds as the rows say them, so that each is written once.
inline std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}
inline std::string percent(double share) { return number(share * 100) + " %"; }
inline std::string duration(std::chrono::milliseconds span)
{
    return span.count() % 1000 == 0 ? std::to_string(span.count() / 1000) + " s" : std::to_string(span.count()) + " ms";
}
inline std::string lowAgainstHigh() { return percent(lowShare) + " against " + percent(highShare); }
inline std::string semitones(double count) { return count == 1 ? "a semitone" : number(count) + " semitones"; }
} // namespace listening

} // namespace probe
