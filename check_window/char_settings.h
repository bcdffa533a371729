// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>

// One character's settings as the tool last sent them: each the position
// of its bar. The library and the label get the volume times VolumeFactor.
struct CharSetting {
    int32_t Vol = 0;
    int32_t Spd = 0;
    int32_t Pch = 0;
};

// The settings table: row i belongs to character i.
using CharSettings = std::array<CharSetting, 2>;

// The volume position both characters get when the window opens.
inline constexpr int32_t StartVolume = 30000;
// The library and the volume label get the bar's position times this: the
// bar's 0 to 32767 are 0 to 65534 to them.
inline constexpr int32_t VolumeFactor = 2;
