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
    engine_.setMissingEntryHandler([this](const std::string& message) { view_.reportLater(message); });
}

CheckWindow::~CheckWindow() { engine_.setMissingEntryHandler({}); }

void CheckWindow::Form1_Load()
{
    // Selecting from code is not the user's choice: nothing may reach the
    // library before it is opened.
    view_.selectComboItem(0);
    engine_.Open(view_.nativeHandle());

    settings_[0].Vol = engine_.GetVolume(0);
    settings_[1].Vol = engine_.GetVolume(1);
    settings_[0].Spd = engine_.GetSpeed(0);
    settings_[1].Spd = engine_.GetSpeed(1);
    settings_[0].Pch = engine_.GetPitch(0);
    settings_[1].Pch = engine_.GetPitch(1);

    for (const int32_t i : {0, 1}) {
        settings_[i].Vol = StartVolume;
        engine_.SetVolume(i, 2 * settings_[i].Vol, 2 * settings_[i].Vol);
    }
    showSettings(settings_[0]);
}

void CheckWindow::Form1_Unload()
{
    // A window closes once, however many ways there are to close it.
    if (unloaded_)
        return;
    unloaded_ = true;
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
    engine_.SetVolume(i, 2 * row.Vol, 2 * row.Vol);
    engine_.SetSpeed(i, row.Spd);
    engine_.SetPitch(i, row.Pch);
    showSettings(row);
}

void CheckWindow::HScrlVol_Change()
{
    const int32_t i = SelectedChar();
    CharSetting& row = settings_[i];
    row.Vol = view_.scrollPosition(HScrlVol);
    engine_.SetVolume(i, 2 * row.Vol, 2 * row.Vol);
    view_.setCaption(LblVolVal, valueText(2 * row.Vol));
}

void CheckWindow::HScrlSpd_Change()
{
    const int32_t i = SelectedChar();
    CharSetting& row = settings_[i];
    row.Spd = view_.scrollPosition(HScrlSpd);
    engine_.SetSpeed(i, row.Spd);
    view_.setCaption(LblSpdVal, valueText(row.Spd));
}

void CheckWindow::HScrlPch_Change()
{
    const int32_t i = SelectedChar();
    CharSetting& row = settings_[i];
    row.Pch = view_.scrollPosition(HScrlPch);
    engine_.SetPitch(i, row.Pch);
    view_.setCaption(LblPchVal, valueText(row.Pch));
}

int32_t CheckWindow::SelectedChar() const { return view_.comboText() == characterNames[0] ? 0 : 1; }

void CheckWindow::showSettings(const CharSetting& row)
{
    view_.setScrollPosition(HScrlVol, scrollPosition(row.Vol));
    view_.setScrollPosition(HScrlSpd, scrollPosition(row.Spd));
    view_.setScrollPosition(HScrlPch, scrollPosition(row.Pch));
    view_.setCaption(LblVolVal, valueText(2 * row.Vol));
    view_.setCaption(LblSpdVal, valueText(row.Spd));
    view_.setCaption(LblPchVal, valueText(row.Pch));
}

std::u16string valueText(int32_t value)
{
    const std::string digits = std::to_string(value);
    return {digits.begin(), digits.end()};
}

int scrollPosition(int32_t value) { return std::clamp<int32_t>(value, scrollMin, scrollMax); }

std::u16string singleLine(std::u16string_view text)
{
    std::u16string line;
    line.reserve(text.size());
    for (size_t at = 0; at < text.size(); ++at) {
        const char16_t unit = text[at];
        if (unit == u'\r' && at + 1 < text.size() && text[at + 1] == u'\n')
            ++at;
        line += (unit == u'\r' || unit == u'\n' || unit == u'\t') ? u' ' : unit;
    }
    return line;
}
