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
};

SoundFigures analyseSound(std::span<const int16_t> samples, int rate, int threshold);

} // namespace probe
