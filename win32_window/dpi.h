// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "layout.h"

#include <windows.h>

// The window is laid out in twips; Windows places it in pixels, at the DPI
// of the screen it is on. Where Windows has no DPI per window (before
// Windows 10), the whole screen's.

// The DPI of the whole screen.
int systemDpi();
// The DPI window is drawn at.
int dpiOf(HWND window);
// twips in pixels at dpi, rounded as the original platform rounds.
inline int pixels(int twips, int dpi) { return MulDiv(twips, dpi, 1440); }
// A rectangle of the layout in pixels at dpi.
RECT pixels(const layout::Rect& twips, int dpi);
// The window's outer rectangle that gives client the client area, for a
// window of that style at dpi.
RECT windowRectFor(RECT client, DWORD style, int dpi);
