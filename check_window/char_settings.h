// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>

// One character's settings as the tool last sent them. Vol is the volume
// bar's position; the library and the label get twice that.
struct CharSetting {
    int32_t Vol = 0;
    int32_t Spd = 0;
    int32_t Pch = 0;
};

// The settings table: row i belongs to character i.
using CharSettings = std::array<CharSetting, 2>;

// The volume position both characters get when the window opens.
inline constexpr int32_t StartVolume = 30000;
