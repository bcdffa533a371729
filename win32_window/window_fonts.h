// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

// The window's fonts at a DPI. The layout's Japanese face is a Windows
// font; where it is missing (Wine without it, a Windows without Japanese
// support), the system puts a face in its place that may lack the very
// letters the window shows. Then a face that has them all is taken instead.
class WindowFonts {
public:
    explicit WindowFonts(int dpi);
    ~WindowFonts();
    WindowFonts(const WindowFonts&) = delete;
    WindowFonts& operator=(const WindowFonts&) = delete;

    HFONT large() const { return large_; }
    HFONT small() const { return small_; }
    HFONT dialog() const { return default_; }

    // The face the Japanese fonts were made with.
    static const std::wstring& japaneseFace();
    // Whether font has a glyph for every character of text.
    static bool covers(HFONT font, std::wstring_view text);

private:
    HFONT large_ = nullptr;
    HFONT small_ = nullptr;
    HFONT default_ = nullptr;
};

// What Windows writes a message box's text in, at dpi.
LOGFONTW messageLogFont(int dpi);

// How wide text is in font, in pixels.
int textWidth(HFONT font, std::wstring_view text);
