// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "char_settings.h"
#include "layout.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

class SpeechEngine;

// What the window's logic needs from a face: the controls' state, read and
// set, and a way to tell the user something. A face implements it over its
// toolkit's controls and forwards its events to CheckWindow.
class CheckWindowView {
public:
    virtual ~CheckWindowView() = default;

    // The text Combo1 shows.
    virtual std::u16string comboText() const = 0;
    // Shows the list's item without it counting as the user's choice.
    virtual void selectComboItem(int index) = 0;
    virtual std::u16string text1() const = 0;
    virtual int scrollPosition(layout::Control bar) const = 0;
    // Moves a bar without it counting as the user's change.
    virtual void setScrollPosition(layout::Control bar, int position) = 0;
    virtual void setCaption(layout::Control label, std::u16string_view text) = 0;
    // The native handle of the top-level window, as the library takes it.
    virtual int32_t nativeHandle() const = 0;
    // Tells the user something went wrong, without holding up the event
    // being handled: after it has finished, in a box that does not block
    // the window.
    virtual void reportLater(const std::string& message) = 0;
};

// One setting of a character, as its scroll bar moves it: the bar, the
// label that shows the value, the field of the settings table it is kept
// in, what the position is multiplied by on its way to the library and the
// label, and the library's calls that read and set it.
struct SettingBar {
    layout::Control bar;
    layout::Control label;
    int32_t CharSetting::*field;
    int32_t factor;
    int32_t (*get)(SpeechEngine& engine, int32_t chr);
    void (*set)(SpeechEngine& engine, int32_t chr, int32_t value);
};

// The bars in the order they are read, sent and shown.
extern const std::array<SettingBar, 3> settingBars;
// The row of bar, which must be one of the bars.
const SettingBar& settingBar(layout::Control bar);

// The check window's logic, the same on every toolkit: the settings table
// and what each event sends to the library and shows.
class CheckWindow {
public:
    CheckWindow(SpeechEngine& engine, CheckWindowView& view);
    ~CheckWindow();
    CheckWindow(const CheckWindow&) = delete;
    CheckWindow& operator=(const CheckWindow&) = delete;

    // Before the window is first shown.
    void Form1_Load();
    // However the window is closed; only the first call reaches the library.
    void Form1_Unload();
    void CmdTest_Click();
    void Combo1_Click();
    // Whichever bar the user moved: its setting of the selected character.
    void HScrl_Change(layout::Control bar);
    void HScrlVol_Change() { HScrl_Change(layout::Control::HScrlVol); }
    void HScrlSpd_Change() { HScrl_Change(layout::Control::HScrlSpd); }
    void HScrlPch_Change() { HScrl_Change(layout::Control::HScrlPch); }

    int32_t SelectedChar() const;
    const CharSettings& settings() const { return settings_; }
    bool unloaded() const { return unloaded_; }

private:
    void showSettings(const CharSetting& row);

    SpeechEngine& engine_;
    CheckWindowView& view_;
    CharSettings settings_;
    bool unloaded_ = false;
};

// A value as a label shows it: its decimal digits, a minus sign if negative.
std::u16string valueText(int32_t value);
// A setting as a bar can show it: a reported value outside the bar's range
// stands at the nearest end.
int scrollPosition(int32_t value);
// The text box holds one line: each line break (CR LF, LF or CR) and each
// tab becomes one space, so that what is sent is what the box shows.
std::u16string singleLine(std::u16string_view text);
