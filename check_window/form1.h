// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "char_settings.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;
class SpeechEngine;

// The check window. Its controls keep their design names, as object names
// too, so that tests and accessibility tools find them.
class Form1 : public QWidget {
    Q_OBJECT

public:
    // Builds the window and runs its Load handling: the library is opened
    // with this window's handle before the window is first shown.
    explicit Form1(SpeechEngine& engine, QWidget* parent = nullptr);
    ~Form1() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Form1_Load();
    void Form1_Unload();
    void CmdTest_Click();
    void Combo1_Click();
    void HScrlVol_Change();
    void HScrlSpd_Change();
    void HScrlPch_Change();

    int32_t SelectedChar() const;
    void showSettings(const CharSetting& row);
    void reportMissingEntry(const QString& message);

    SpeechEngine& engine_;
    CharSettings settings_;
    bool unloaded_ = false;

    QLabel* Label1;
    QComboBox* Combo1;
    QLabel* LblVol;
    QScrollBar* HScrlVol;
    QLabel* LblVolVal;
    QLabel* LblSpd;
    QScrollBar* HScrlSpd;
    QLabel* LblSpdVal;
    QLabel* LblPch;
    QScrollBar* HScrlPch;
    QLabel* LblPchVal;
    QLineEdit* Text1;
    QPushButton* CmdTest;
};
