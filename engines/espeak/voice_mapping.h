// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// How the library's numbers become espeak-ng's, in one place.
//   speed  0..32767 -> 80..450 words a minute, linearly; default 175
//   pitch  0..32767 -> 0..99 (espeak-ng's base pitch), linearly; default 50
//   volume 0..65535 -> gain 0.0..1.0 of that channel; default 65535 (full)

#include <algorithm>
#include <cstdint>

namespace voice_mapping {

inline constexpr int32_t maxSetting = 32767;
inline constexpr int32_t maxVolume = 65535;

constexpr int32_t clampSetting(int32_t value) { return std::clamp<int32_t>(value, 0, maxSetting); }

constexpr int wordsPerMinute(int32_t speed)
{
    return 80 + static_cast<int>((int64_t{clampSetting(speed)} * 370 + maxSetting / 2) / maxSetting);
}

constexpr int espeakPitch(int32_t pitch)
{
    return static_cast<int>((int64_t{clampSetting(pitch)} * 99 + maxSetting / 2) / maxSetting);
}

constexpr float gain(int32_t volume)
{
    return static_cast<float>(std::clamp<int32_t>(volume, 0, maxVolume)) / maxVolume;
}

inline constexpr int32_t defaultSpeed = 8413;
inline constexpr int32_t defaultPitch = 16549;
inline constexpr int32_t defaultVolume = maxVolume;
static_assert(wordsPerMinute(defaultSpeed) == 175);
static_assert(espeakPitch(defaultPitch) == 50);
static_assert(wordsPerMinute(0) == 80 && wordsPerMinute(maxSetting) == 450);
static_assert(espeakPitch(0) == 0 && espeakPitch(maxSetting) == 99);

} // namespace voice_mapping
