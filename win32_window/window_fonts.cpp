// SPDX-License-Identifier: GPL-3.0-or-later
#include "window_fonts.h"

#include "dpi.h"
#include "layout.h"
#include "newer_calls.h"
#include "text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

using namespace layout;

namespace {

const auto systemParametersInfoForDpi = user32<BOOL(WINAPI*)(UINT, UINT, void*, UINT, UINT)>("SystemParametersInfoForDpi");


LOGFONTW japaneseLogFont(const std::wstring& face, double points, int dpi)
{
    LOGFONTW font{};
    font.lfHeight = -static_cast<LONG>(std::lround(points * dpi / 72));
    font.lfWeight = faceWeight;
    font.lfCharSet = static_cast<BYTE>(faceCharSet);
    face.copy(font.lfFaceName, LF_FACESIZE - 1);
    return font;
}

// Every character the window shows in a font of its own choosing: the
// labels' captions, the values, and the text box's first text. The list's
// names and the button's caption are in the default font.
std::wstring textsIn(bool japanese)
{
    std::wstring all = japanese ? L"0123456789-" : L"";
    for (const ControlLayout& c : controls)
        if ((c.font != Font::Default) == japanese)
            all += wide(c.text);
    if (!japanese)
        for (const auto name : characterNames)
            all += wide(name);
    return all;
}

// Japanese faces with Latin letters, in the order they are preferred: the
// layout's own under its English name, then those of the free systems and
// of newer Windows.
constexpr std::array<const wchar_t*, 9> standIns = {
    L"MS PGothic", L"IPAPGothic", L"IPA Pゴシック", L"Meiryo UI", L"Yu Gothic UI",
    L"MS UI Gothic", L"Noto Sans CJK JP", L"VL PGothic", L"TakaoPGothic",
};

int CALLBACK foundOne(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found)
{
    *reinterpret_cast<bool*>(found) = true;
    return 0;
}

// Whether the system has a face of this name, its own or one the user has
// set in its place; asked for a name it lacks, it gives another face.
bool installed(const std::wstring& face)
{
    LOGFONTW wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    face.copy(wanted.lfFaceName, LF_FACESIZE - 1);
    bool found = false;
    const HDC screen = GetDC(nullptr);
    EnumFontFamiliesExW(screen, &wanted, foundOne, reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, screen);
    return found;
}

std::wstring chooseJapaneseFace()
{
    const std::wstring texts = textsIn(true);
    std::vector<std::wstring> faces{wide(faceName)};
    faces.insert(faces.end(), standIns.begin(), standIns.end());
    for (const std::wstring& face : faces) {
        if (!installed(face))
            continue;
        const LOGFONTW wanted = japaneseLogFont(face, largePoints, 96);
        const HFONT font = CreateFontIndirectW(&wanted);
        const bool whole = WindowFonts::covers(font, texts);
        DeleteObject(font);
        if (whole)
            return face;
    }
    return wide(faceName);
}

// What Windows uses for dialogs' text, at this DPI: the default face. Asked
// for in its Shift-JIS form, so that the list's and the button's Japanese
// show also where that face has no Japanese of its own; where even that
// leaves some out, the window's Japanese face at the same size.
HFONT defaultFont(int dpi)
{
    LOGFONTW wanted = messageLogFont(dpi);
    wanted.lfCharSet = static_cast<BYTE>(faceCharSet);
    const HFONT font = CreateFontIndirectW(&wanted);
    if (WindowFonts::covers(font, textsIn(false)))
        return font;
    DeleteObject(font);
    std::ranges::fill(wanted.lfFaceName, L'\0');
    WindowFonts::japaneseFace().copy(wanted.lfFaceName, LF_FACESIZE - 1);
    return CreateFontIndirectW(&wanted);
}

} // namespace

LOGFONTW messageLogFont(int dpi)
{
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (!systemParametersInfoForDpi ||
        !systemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, static_cast<UINT>(dpi))) {
        SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
        metrics.lfMessageFont.lfHeight = MulDiv(metrics.lfMessageFont.lfHeight, dpi, systemDpi());
    }
    return metrics.lfMessageFont;
}

WindowFonts::WindowFonts(int dpi)
{
    const LOGFONTW large = japaneseLogFont(japaneseFace(), largePoints, dpi);
    const LOGFONTW small = japaneseLogFont(japaneseFace(), smallPoints, dpi);
    large_ = CreateFontIndirectW(&large);
    small_ = CreateFontIndirectW(&small);
    default_ = defaultFont(dpi);
}

WindowFonts::~WindowFonts()
{
    for (const HFONT font : {large_, small_, default_})
        if (font)
            DeleteObject(font);
}

const std::wstring& WindowFonts::japaneseFace()
{
    static const std::wstring face = chooseJapaneseFace();
    return face;
}

bool WindowFonts::covers(HFONT font, std::wstring_view text)
{
    if (!font)
        return false;
    const HDC dc = CreateCompatibleDC(nullptr);
    const HGDIOBJ old = SelectObject(dc, font);
    std::vector<WORD> glyphs(text.size());
    const DWORD done = GetGlyphIndicesW(dc, text.data(), static_cast<int>(text.size()), glyphs.data(),
                                        GGI_MARK_NONEXISTING_GLYPHS);
    SelectObject(dc, old);
    DeleteDC(dc);
    if (done == GDI_ERROR)
        return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (glyphs[i] == 0xffff && text[i] != L' ')
            return false;
    return true;
}

int textWidth(HFONT font, std::wstring_view text)
{
    const HDC dc = CreateCompatibleDC(nullptr);
    const HGDIOBJ old = SelectObject(dc, font);
    SIZE size{};
    GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    DeleteDC(dc);
    return size.cx;
}
