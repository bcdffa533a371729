// SPDX-License-Identifier: GPL-3.0-or-later
#include "check_window.h"

#include "code_page_932.h"
#include "speech_engine.h"

#include <algorithm>

using namespace layout;

CheckWindow::CheckWindow(SpeechEngine& engine, CheckWindowView& view)
    : engine_(engine)
    , view_(view)
{
    // Messages about missing entries are passed to reportLater, so they are shown after the
    // current handler finishes. The destructor removes the handler, so the engine cannot call into
    // a destroyed window.
    engine_.setMissingEntryHandler([this](const std::string& message) { view_.reportLater(message); });
}

CheckWindow::~CheckWindow() { engine_.setMissingEntryHandler({}); }

const std::array<SettingBar, 3> settingBars = {{
    {HScrlVol, LblVolVal, &CharSetting::Vol, VolumeFactor,
     [](SpeechEngine& e, int32_t chr) { return e.GetVolume(chr); },
     [](SpeechEngine& e, int32_t chr, int32_t value) { e.SetVolume(chr, value, value); }},
    {HScrlSpd, LblSpdVal, &CharSetting::Spd, 1,
     [](SpeechEngine& e, int32_t chr) { return e.GetSpeed(chr); },
     [](SpeechEngine& e, int32_t chr, int32_t value) { e.SetSpeed(chr, value); }},
    {HScrlPch, LblPchVal, &CharSetting::Pch, 1,
     [](SpeechEngine& e, int32_t chr) { return e.GetPitch(chr); },
     [](SpeechEngine& e, int32_t chr, int32_t value) { e.SetPitch(chr, value); }},
}};

const SettingBar& settingBar(Control bar)
{
    // Matches the table rows by their bar field.
    return *std::ranges::find(settingBars, bar, &SettingBar::bar);
}

void CheckWindow::Form1_Load()
{
    // Selecting from code is not the user's choice: nothing may reach the
    // library before it is opened.
    view_.selectComboItem(0);
    // The library is opened before anything is read from it or sent to it.
    engine_.Open(view_.nativeHandle());

    // Fills the table from what the library reports for both characters.
    for (const SettingBar& b : settingBars)
        for (const int32_t i : {0, 1})
            settings_[i].*b.field = b.get(engine_, i);

    const SettingBar& volume = settingBar(HScrlVol);
    for (const int32_t i : {0, 1}) {
        // The volume is then replaced with StartVolume and sent scaled: 30000 × 2 = 60000.
        settings_[i].Vol = StartVolume;
        volume.set(engine_, i, volume.factor * settings_[i].Vol);
    }
    // Row 0, because item 0 was just selected.
    showSettings(settings_[0]);
}

void CheckWindow::Form1_Unload()
{
    // A window closes once, however many ways there are to close it.
    if (unloaded_)
        return;
    unloaded_ = true;
    // Speech is stopped before the library is closed.
    engine_.Stop();
    engine_.Close();
}

void CheckWindow::CmdTest_Click()
{
    const int32_t i = SelectedChar();
    const std::string text = code_page_932::encode(view_.text1());
    engine_.Speech(i, text.c_str());
}

void CheckWindow::Combo1_Click()
{
    const int32_t i = SelectedChar();
    const CharSetting& row = settings_[i];
    // Choosing a character sends all three of its stored settings, scaled by each bar's factor,
    // before showing them.
    for (const SettingBar& b : settingBars)
        b.set(engine_, i, b.factor * row.*b.field);
    showSettings(row);
}

void CheckWindow::HScrl_Change(Control bar)
{
    const SettingBar& b = settingBar(bar);
    const int32_t i = SelectedChar();
    int32_t& value = settings_[i].*b.field;
    // The table keeps the bar's raw position; only what is sent and shown is scaled.
    value = view_.scrollPosition(bar);
    b.set(engine_, i, b.factor * value);
    view_.setCaption(b.label, valueText(b.factor * value));
}

// Any combo text other than the first name counts as character 1.
int32_t CheckWindow::SelectedChar() const { return view_.comboText() == characterNames[0] ? 0 : 1; }

void CheckWindow::showSettings(const CharSetting& row)
{
    for (const SettingBar& b : settingBars) {
        // The clamp applies to the bar only. The label and the table keep the value as reported.
        view_.setScrollPosition(b.bar, scrollPosition(row.*b.field));
        view_.setCaption(b.label, valueText(b.factor * row.*b.field));
    }
}

std::u16string valueText(int32_t value)
{
    const std::string digits = std::to_string(value);
    // The digits and the minus sign are ASCII, so each char widens to one UTF-16 unit: -5 gives
    // u"-5".
    return {digits.begin(), digits.end()};
}

int scrollPosition(int32_t value) { return std::clamp<int32_t>(value, scrollMin, scrollMax); }

std::u16string singleLine(std::u16string_view text)
{
    std::u16string line;
    line.reserve(text.size());
    for (size_t at = 0; at < text.size(); ++at) {
        const char16_t unit = text[at];
        // A CR directly followed by LF is consumed as one break, so "a\r\nb" becomes "a b".
        if (unit == u'\r' && at + 1 < text.size() && text[at + 1] == u'\n')
            ++at;
        line += (unit == u'\r' || unit == u'\n' || unit == u'\t') ? u' ' : unit;
    }
    return line;
}
