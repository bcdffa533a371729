// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

// The check window as drawn, in twips (1/1440 inch; 15 make a pixel at 96
// dpi). Each face builds its controls from this table alone, so the window
// is the same wherever it runs.
namespace layout {

enum class Control { Label1, Combo1, LblVol, HScrlVol, LblVolVal, LblSpd, HScrlSpd, LblSpdVal, LblPch, HScrlPch, LblPchVal, Text1, CmdTest };
enum class Kind { Label, DropDownList, HScrollBar, TextBox, Button };
// Large and Small are the Japanese face below; Default is the toolkit's.
enum class Font { Default, Small, Large };

struct Rect {
    int left, top, width, height;
    friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

struct ControlLayout {
    Control id;
    const char* name;
    Kind kind;
    Rect place;
    std::u16string_view text;
    Font font;
    int tabIndex;    // labels included; only the others take focus
    int smallChange; // scroll bars: an arrow click, and a click in the trough
    int largeChange;
};

inline constexpr std::u16string_view caption = u"TARVWチェック";
// Where the client area stands on the screen, and its size.
inline constexpr Rect clientArea{1140, 1515, 5865, 3345};

inline constexpr std::u16string_view faceName = u"ＭＳ Ｐゴシック";
inline constexpr double largePoints = 12;
inline constexpr double smallPoints = 9.75;
inline constexpr int faceWeight = 400;
inline constexpr int faceCharSet = 128; // Shift-JIS

inline constexpr std::array<std::u16string_view, 2> characterNames = {u"ソラン", u"ミルネ"};

// Scroll positions, 16-bit on the original platform.
inline constexpr int scrollMin = 0;
inline constexpr int scrollMax = 32767;

using enum Control;
using enum Kind;

// clang-format off
inline constexpr std::array<ControlLayout, 13> controls = {{
    // control   name          kind          left   top  width height text            font          tab  small large
    {Label1,    "Label1",    Label,        {240,  240,  975, 255}, u"キャラクター", Font::Small,    5},
    {Combo1,    "Combo1",    DropDownList, {1680, 240, 2535, 300}, u"",            Font::Default,  0},
    {LblVol,    "LblVol",    Label,        {240,  840,  975, 255}, u"Volume",      Font::Large,    1},
    {HScrlVol,  "HScrlVol",  HScrollBar,   {1680, 840, 2535, 255}, u"",            Font::Default,  4, 1000, 5000},
    {LblVolVal, "LblVolVal", Label,        {4560, 840,  975, 255}, u"",            Font::Large,   11},
    {LblSpd,    "LblSpd",    Label,        {240, 1440,  975, 255}, u"Speed",       Font::Large,    2},
    {HScrlSpd,  "HScrlSpd",  HScrollBar,   {1680,1440, 2535, 255}, u"",            Font::Default,  6,   10,  100},
    {LblSpdVal, "LblSpdVal", Label,        {4560,1440,  975, 255}, u"",            Font::Large,   10},
    {LblPch,    "LblPch",    Label,        {240, 2040,  975, 255}, u"Pitch",       Font::Large,    3},
    {HScrlPch,  "HScrlPch",  HScrollBar,   {1680,2040, 2535, 255}, u"",            Font::Default,  7,   10,  100},
    {LblPchVal, "LblPchVal", Label,        {4560,2040,  975, 255}, u"",            Font::Large,    9},
    {Text1,     "Text1",     TextBox,      {240, 2640, 3975, 495}, u"こんにちは",   Font::Large,    8},
    {CmdTest,   "CmdTest",   Button,       {4560,2760,  975, 375}, u"テスト",       Font::Default, 12},
}};
// clang-format on

constexpr const ControlLayout& of(Control id) { return controls[static_cast<size_t>(id)]; }

// The controls that take focus, in Tab order.
std::array<Control, 6> focusOrder();

// The label beside a control that names it, if any.
std::optional<Control> captionLabel(Control id);
// The name of a control for assistive technology, if any.
std::u16string_view accessibleName(Control id);

// twips to pixels at dpi, rounded as the original platform rounds.
constexpr int toPixels(int twips, int dpi) { return static_cast<int>((static_cast<int64_t>(twips) * dpi + 720) / 1440); }

} // namespace layout
