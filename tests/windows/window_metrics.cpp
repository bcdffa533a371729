// SPDX-License-Identifier: GPL-3.0-or-later
// Reads the running check window from outside, as a screen reader would:
// for each control its layout name, its size in pixels, and for a label the
// width its text (and the widest value it can show) takes in the font the
// window gives the label, and how many of its characters that font lacks.
// Combo1's line ends with the index of the item it shows.
//   window_metrics.exe   one line per control:
//                        NAME WIDTH HEIGHT TEXT_WIDTH MISSING_GLYPHS FACE TEXT, tab-separated
#include "layout.h"
#include "utf16_win32.h"
#include "window_fonts.h"

#include <windows.h>

#include <cstdio>
#include <string>

using namespace layout;

namespace {

using text_encoding::toUtf8;

BOOL CALLBACK report(HWND child, LPARAM fontsAtDpi)
{
    const auto* fonts = reinterpret_cast<const WindowFonts*>(fontsAtDpi);
    const int index = GetDlgCtrlID(child) - 100;
    if (index < 0 || index >= static_cast<int>(controls.size()))
        return TRUE;
    const ControlLayout& c = controls[static_cast<size_t>(index)];
    RECT rect{};
    GetWindowRect(child, &rect);
    int textWidth = 0;
    int missing = 0;
    std::wstring face = L"-";
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(child)) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(child, text.data(), static_cast<int>(text.size()))));
    if (c.kind == Label) {
        // A value label is measured at the widest value it can show.
        if (c.text.empty())
            text = L"65534";
        const HFONT font = c.font == Font::Large ? fonts->large() : c.font == Font::Small ? fonts->small()
                                                                                        : fonts->dialog();
        const HDC dc = CreateCompatibleDC(nullptr);
        const HGDIOBJ old = SelectObject(dc, font);
        SIZE size{};
        GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &size);
        wchar_t used[LF_FACESIZE] = {};
        GetTextFaceW(dc, LF_FACESIZE, used);
        std::wstring glyphs(text.size(), L'\0');
        GetGlyphIndicesW(dc, text.data(), static_cast<int>(text.size()), reinterpret_cast<WORD*>(glyphs.data()),
                         GGI_MARK_NONEXISTING_GLYPHS);
        for (const wchar_t glyph : glyphs)
            missing += glyph == 0xffff;
        SelectObject(dc, old);
        DeleteDC(dc);
        textWidth = size.cx;
        face = used;
    }
    std::printf("%s\t%ld\t%ld\t%d\t%d\t%s\t%s\n", c.name, rect.right - rect.left, rect.bottom - rect.top, textWidth,
                missing, toUtf8(face).c_str(), c.kind == DropDownList ? std::to_string(SendMessageW(child, CB_GETCURSEL, 0, 0)).c_str() : "");
    return TRUE;
}

} // namespace

int wmain()
{
    const HWND window = FindWindowW(L"TarvwCheckForm1", nullptr);
    if (!window) {
        std::fprintf(stderr, "no check window\n");
        return 1;
    }
    // A font handle means nothing in another process: the fonts are made
    // again here as the window makes them, at the DPI its size shows.
    RECT client{};
    GetClientRect(window, &client);
    const WindowFonts fonts(MulDiv(client.right - client.left, 1440, clientArea.width));
    return EnumChildWindows(window, report, reinterpret_cast<LPARAM>(&fonts)) ? 0 : 1;
}
