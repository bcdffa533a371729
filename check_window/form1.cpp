// SPDX-License-Identifier: GPL-3.0-or-later
#include "form1.h"

#include "ansi_text.h"
#include "speech_engine.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

// The layout is drawn in twips; 15 of them make one pixel at 96 dpi.
constexpr int twipsPerPixel = 15;

QRect twips(int left, int top, int width, int height)
{
    return {left / twipsPerPixel, top / twipsPerPixel, width / twipsPerPixel, height / twipsPerPixel};
}

const QString characterNames[] = {u"ソラン"_s, u"ミルネ"_s};

// The window's Japanese face is a Windows font. IPA P Gothic has the same
// metrics, so the texts keep the widths they were laid out for.
const QString faceName = u"ＭＳ Ｐゴシック"_s;

QFont windowFont(qreal pointSize)
{
    static const bool substituted = [] {
        QFont::insertSubstitution(faceName, u"IPAPGothic"_s);
        return true;
    }();
    Q_UNUSED(substituted);
    QFont font(faceName);
    font.setPointSizeF(pointSize);
    font.setWeight(QFont::Normal);
    return font;
}

QScrollBar* scrollBar(int singleStep, int pageStep, QWidget* parent)
{
    auto* bar = new QScrollBar(Qt::Horizontal, parent);
    bar->setRange(0, 32767);
    bar->setSingleStep(singleStep);
    bar->setPageStep(pageStep);
    // Only the settled position counts: a drag reports where it was let go.
    bar->setTracking(false);
    // QScrollBar inverts its keys for the sake of vertical bars, which makes
    // Right step a horizontal one to the left.
    bar->setInvertedControls(false);
    bar->setFocusPolicy(Qt::StrongFocus);
    return bar;
}

QString valueText(int32_t value) { return QString::number(value); }

// A bar shows a reported value outside its range at the nearest end.
int position(int32_t value) { return std::clamp<int32_t>(value, 0, 32767); }

} // namespace

Form1::Form1(SpeechEngine& engine, QWidget* parent)
    : QWidget(parent)
    , engine_(engine)
    , Label1(new QLabel(u"キャラクター"_s, this))
    , Combo1(new QComboBox(this))
    , LblVol(new QLabel(u"Volume"_s, this))
    , HScrlVol(scrollBar(1000, 5000, this))
    , LblVolVal(new QLabel(this))
    , LblSpd(new QLabel(u"Speed"_s, this))
    , HScrlSpd(scrollBar(10, 100, this))
    , LblSpdVal(new QLabel(this))
    , LblPch(new QLabel(u"Pitch"_s, this))
    , HScrlPch(scrollBar(10, 100, this))
    , LblPchVal(new QLabel(this))
    , Text1(new QLineEdit(u"こんにちは"_s, this))
    , CmdTest(new QPushButton(u"テスト"_s, this))
{
    setWindowTitle(u"TARVWチェック"_s);
    setGeometry(twips(1140, 1515, 5865, 3345));

    const QFont large = windowFont(12);
    const QFont small = windowFont(9.75);
    const struct {
        QWidget* control;
        const char* name;
        int left, top, width, height;
        const QFont* font;
    } controls[] = {
        // control   name          left   top  width height font
        {Label1,    "Label1",      240,  240,  975,  255, &small},
        {Combo1,    "Combo1",     1680,  240, 2535,  300, nullptr},
        {LblVol,    "LblVol",      240,  840,  975,  255, &large},
        {HScrlVol,  "HScrlVol",   1680,  840, 2535,  255, nullptr},
        {LblVolVal, "LblVolVal",  4560,  840,  975,  255, &large},
        {LblSpd,    "LblSpd",      240, 1440,  975,  255, &large},
        {HScrlSpd,  "HScrlSpd",   1680, 1440, 2535,  255, nullptr},
        {LblSpdVal, "LblSpdVal",  4560, 1440,  975,  255, &large},
        {LblPch,    "LblPch",      240, 2040,  975,  255, &large},
        {HScrlPch,  "HScrlPch",   1680, 2040, 2535,  255, nullptr},
        {LblPchVal, "LblPchVal",  4560, 2040,  975,  255, &large},
        {Text1,     "Text1",       240, 2640, 3975,  495, &large},
        {CmdTest,   "CmdTest",    4560, 2760,  975,  375, nullptr},
    };
    for (const auto& c : controls) {
        c.control->setObjectName(QString::fromLatin1(c.name));
        c.control->setGeometry(twips(c.left, c.top, c.width, c.height));
        if (c.font)
            c.control->setFont(*c.font);
    }

    Combo1->addItems({characterNames[0], characterNames[1]});
    Combo1->setCurrentIndex(-1);
    CmdTest->setAutoDefault(false);
    // A line of any length: QLineEdit would cut a paste at 32767 characters.
    Text1->setMaxLength(std::numeric_limits<int>::max());

    setTabOrder(Combo1, HScrlVol);
    setTabOrder(HScrlVol, HScrlSpd);
    setTabOrder(HScrlSpd, HScrlPch);
    setTabOrder(HScrlPch, Text1);
    setTabOrder(Text1, CmdTest);
    Combo1->setFocus();

    connect(CmdTest, &QPushButton::clicked, this, &Form1::CmdTest_Click);
    // activated, unlike currentIndexChanged, comes only from the user and
    // also when the same item is chosen again.
    connect(Combo1, &QComboBox::activated, this, &Form1::Combo1_Click);
    connect(HScrlVol, &QScrollBar::valueChanged, this, &Form1::HScrlVol_Change);
    connect(HScrlSpd, &QScrollBar::valueChanged, this, &Form1::HScrlSpd_Change);
    connect(HScrlPch, &QScrollBar::valueChanged, this, &Form1::HScrlPch_Change);

    engine_.setMissingEntryHandler([this](const std::string& message) {
        reportMissingEntry(QString::fromStdString(message));
    });
    Form1_Load();
}

Form1::~Form1()
{
    Form1_Unload();
    engine_.setMissingEntryHandler({});
}

void Form1::closeEvent(QCloseEvent* event)
{
    Form1_Unload();
    event->accept();
}

void Form1::Form1_Load()
{
    {
        // Selecting from code is not the user's choice: nothing may reach the
        // library before it is opened.
        const QSignalBlocker blocker(Combo1);
        Combo1->setCurrentIndex(0);
    }
    engine_.Open(static_cast<int32_t>(winId()));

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

void Form1::Form1_Unload()
{
    // A window closes once, however many ways there are to close it.
    if (unloaded_)
        return;
    unloaded_ = true;
    engine_.Stop();
    engine_.Close();
}

void Form1::CmdTest_Click()
{
    const int32_t i = SelectedChar();
    const std::string text = toAnsiCodePage(Text1->text());
    engine_.Speech(i, text.c_str());
}

void Form1::Combo1_Click()
{
    const int32_t i = SelectedChar();
    const CharSetting& row = settings_[i];
    engine_.SetVolume(i, 2 * row.Vol, 2 * row.Vol);
    engine_.SetSpeed(i, row.Spd);
    engine_.SetPitch(i, row.Pch);
    showSettings(row);
}

void Form1::HScrlVol_Change()
{
    const int32_t i = SelectedChar();
    CharSetting& row = settings_[i];
    row.Vol = HScrlVol->value();
    engine_.SetVolume(i, 2 * row.Vol, 2 * row.Vol);
    LblVolVal->setText(valueText(2 * row.Vol));
}

void Form1::HScrlSpd_Change()
{
    const int32_t i = SelectedChar();
    CharSetting& row = settings_[i];
    row.Spd = HScrlSpd->value();
    engine_.SetSpeed(i, row.Spd);
    LblSpdVal->setText(valueText(row.Spd));
}

void Form1::HScrlPch_Change()
{
    const int32_t i = SelectedChar();
    CharSetting& row = settings_[i];
    row.Pch = HScrlPch->value();
    engine_.SetPitch(i, row.Pch);
    LblPchVal->setText(valueText(row.Pch));
}

int32_t Form1::SelectedChar() const
{
    return Combo1->currentText() == characterNames[0] ? 0 : 1;
}

void Form1::showSettings(const CharSetting& row)
{
    {
        // Positions set from code are not the user's change.
        const QSignalBlocker vol(HScrlVol), spd(HScrlSpd), pch(HScrlPch);
        HScrlVol->setValue(position(row.Vol));
        HScrlSpd->setValue(position(row.Spd));
        HScrlPch->setValue(position(row.Pch));
    }
    LblVolVal->setText(valueText(2 * row.Vol));
    LblSpdVal->setText(valueText(row.Spd));
    LblPchVal->setText(valueText(row.Pch));
}

void Form1::reportMissingEntry(const QString& message)
{
    qWarning().noquote() << message;
    // Not modal: the handler that hit the gap finishes, and the window goes on.
    auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(), message, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}
