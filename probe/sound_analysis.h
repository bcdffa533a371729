// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace probe {

// What a stretch of recorded sound holds: mono, signed 16-bit samples.
struct SoundFigures {
    std::optional<size_t> first; // the first sample above the threshold
    std::optional<size_t> last;  // the last one
    std::optional<double> levelDb;  // RMS of the frames with sound, dB below full scale
    std::optional<double> pitchHz;  // the median pitch of the voiced frames
    size_t clipped = 0;             // samples at full scale
    double voicedShare = 0;         // of the frames with sound, those that repeat at a pitch
    double longestPauseMs = 0;      // the longest quiet between first and last
    // The time with sound between first and last, in 10 ms blocks: the
    // length of the speech itself. A gap a starved player or recorder
    // leaves on a busy machine adds quiet, never sound, so this length
    // moves only with what the library plays, where first to last moves
    // with every such gap.
    double soundingMs = 0;
};

SoundFigures analyseSound(std::span<const int16_t> samples, int rate, int threshold);
// Only where the sound is (first, last, longest pause): cheap enough to ask
// again and again while the sound comes in.
SoundFigures soundExtent(std::span<const int16_t> samples, int rate, int threshold);

} // namespace probe
