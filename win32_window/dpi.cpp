// SPDX-License-Identifier: GPL-3.0-or-later
#include "dpi.h"

#include "newer_calls.h"

namespace {

// Looked up by name once; a null pointer sends dpiOf and windowRectFor to the whole screen's DPI.
const auto getDpiForWindow = user32<UINT(WINAPI*)(HWND)>("GetDpiForWindow");
const auto adjustWindowRectExForDpi = user32<BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT)>("AdjustWindowRectExForDpi");

} // namespace

int systemDpi()
{
    const HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    return dpi;
}

int dpiOf(HWND window) { return getDpiForWindow ? static_cast<int>(getDpiForWindow(window)) : systemDpi(); }

RECT pixels(const layout::Rect& twips, int dpi)
{
    const int left = pixels(twips.left, dpi);
    const int top = pixels(twips.top, dpi);
    // Right and bottom are the converted width and height added to the converted corner: 1440
    // twips at 96 DPI is 96 pixels wide wherever it starts.
    return {left, top, left + pixels(twips.width, dpi), top + pixels(twips.height, dpi)};
}

RECT windowRectFor(RECT client, DWORD style, int dpi)
{
    if (adjustWindowRectExForDpi)
        adjustWindowRectExForDpi(&client, style, FALSE, 0, static_cast<UINT>(dpi));
    else
        AdjustWindowRectEx(&client, style, FALSE, 0);
    return client;
}
