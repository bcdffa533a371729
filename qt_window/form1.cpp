// SPDX-License-Identifier: GPL-3.0-or-later
#include "form1.h"

#include "scroll_bar.h"
#include "speech_engine.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QValidator>

#include <limits>
#include <set>

using namespace Qt::StringLiterals;
using namespace layout;

namespace {

QString qs(std::u16string_view text) { return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())); }

// Qt lays out in device-independent pixels, 96 to the inch.
QRect pixels(const Rect& r)
{
    return {toPixels(r.left, 96), toPixels(r.top, 96), toPixels(r.width, 96), toPixels(r.height, 96)};
}

// The window's Japanese face is a Windows font. IPA P Gothic has the same
// metrics, so the texts keep the widths they were laid out for.
QFont windowFont(qreal pointSize)
{
    static const bool substituted = [] {
        QFont::insertSubstitution(qs(faceName), u"IPAPGothic"_s);
        return true;
    }();
    Q_UNUSED(substituted);
    QFont font(qs(faceName));
    font.setPointSizeF(pointSize);
    font.setWeight(QFont::Weight(faceWeight));
    return font;
}

// Keeps the text box to one line as text comes in, typed or pasted:
// QLineEdit shows a line break as a space but would hand it on as it is.
class SingleLineValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int& position) const override
    {
        if (input.contains(u'\r') || input.contains(u'\n') || input.contains(u'\t')) {
            const std::u16string before = singleLine(input.left(position).toStdU16String());
            input = QString::fromStdU16String(singleLine(input.toStdU16String()));
            position = static_cast<int>(before.size());
        }
        return Acceptable;
    }
};

} // namespace

Form1::Form1(SpeechEngine& engine, QWidget* parent)
    : QWidget(parent)
    , Label1(new QLabel(this))
    , Combo1(new QComboBox(this))
    , LblVol(new QLabel(this))
    , HScrlVol(new ScrollBar(of(Control::HScrlVol).smallChange, of(Control::HScrlVol).largeChange, this))
    , LblVolVal(new QLabel(this))
    , LblSpd(new QLabel(this))
    , HScrlSpd(new ScrollBar(of(Control::HScrlSpd).smallChange, of(Control::HScrlSpd).largeChange, this))
    , LblSpdVal(new QLabel(this))
    , LblPch(new QLabel(this))
    , HScrlPch(new ScrollBar(of(Control::HScrlPch).smallChange, of(Control::HScrlPch).largeChange, this))
    , LblPchVal(new QLabel(this))
    , Text1(new QLineEdit(this))
    , CmdTest(new QPushButton(this))
{
    static const bool accessible = [] {
        ScrollBar::installAccessibility();
        return true;
    }();
    Q_UNUSED(accessible);
    setWindowTitle(qs(caption));
    setGeometry(pixels(clientArea));

    const QFont large = windowFont(largePoints);
    const QFont small = windowFont(smallPoints);
    QWidget* const widgets[] = {Label1, Combo1, LblVol, HScrlVol, LblVolVal, LblSpd, HScrlSpd,
                                LblSpdVal, LblPch, HScrlPch, LblPchVal, Text1, CmdTest};
    for (const ControlLayout& c : controls) {
        QWidget* widget = widgets[static_cast<size_t>(c.id)];
        widget->setObjectName(QString::fromLatin1(c.name));
        widget->setGeometry(pixels(c.place));
        if (c.font != Font::Default)
            widget->setFont(c.font == Font::Large ? large : small);
        if (auto* l = qobject_cast<QLabel*>(widget))
            l->setText(qs(c.text));
    }
    Text1->setText(qs(of(Control::Text1).text));
    CmdTest->setText(qs(of(Control::CmdTest).text));

    for (const auto name : characterNames)
        Combo1->addItem(qs(name));
    Combo1->setCurrentIndex(-1);
    for (auto* b : {HScrlVol, HScrlSpd, HScrlPch})
        b->setRange(scrollMin, scrollMax);
    HScrlVol->setShownFactor(2);
    CmdTest->setAutoDefault(false);
    // A line of any length: QLineEdit would cut a paste at 32767 characters.
    Text1->setMaxLength(std::numeric_limits<int>::max());
    Text1->setValidator(new SingleLineValidator(Text1));

    // Assistive technology names a control after the label beside it. The
    // window has no access keys, so the buddies add none. A list would be
    // named after its chosen item, so the name is also given outright.
    Label1->setBuddy(Combo1);
    LblVol->setBuddy(HScrlVol);
    LblSpd->setBuddy(HScrlSpd);
    LblPch->setBuddy(HScrlPch);
    for (const ControlLayout& c : controls)
        if (const auto name = layout::accessibleName(c.id); !name.empty())
            widgets[static_cast<size_t>(c.id)]->setAccessibleName(qs(name));

    const auto order = focusOrder();
    for (size_t i = 0; i + 1 < order.size(); ++i)
        setTabOrder(widgets[static_cast<size_t>(order[i])], widgets[static_cast<size_t>(order[i + 1])]);
    widgets[static_cast<size_t>(order.front())]->setFocus();

    auto* quit = new QShortcut(QKeySequence::Quit, this);
    if (quit->key().isEmpty())
        quit->setKey(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quit, &QShortcut::activated, this, &QWidget::close);

    logic_ = std::make_unique<CheckWindow>(engine, static_cast<CheckWindowView&>(*this));
    connect(CmdTest, &QPushButton::clicked, this, [this] { logic_->CmdTest_Click(); });
    // activated, unlike currentIndexChanged, comes only from the user and
    // also when the same item is chosen again.
    connect(Combo1, &QComboBox::activated, this, [this] { logic_->Combo1_Click(); });
    connect(HScrlVol, &QScrollBar::valueChanged, this, [this] { logic_->HScrlVol_Change(); });
    connect(HScrlSpd, &QScrollBar::valueChanged, this, [this] { logic_->HScrlSpd_Change(); });
    connect(HScrlPch, &QScrollBar::valueChanged, this, [this] { logic_->HScrlPch_Change(); });

    logic_->Form1_Load();
}

Form1::~Form1() { logic_->Form1_Unload(); }

void Form1::closeEvent(QCloseEvent* event)
{
    logic_->Form1_Unload();
    event->accept();
    emit closed();
}

std::u16string Form1::comboText() const { return Combo1->currentText().toStdU16String(); }

void Form1::selectComboItem(int index)
{
    const QSignalBlocker blocker(Combo1);
    Combo1->setCurrentIndex(index);
}

std::u16string Form1::text1() const { return Text1->text().toStdU16String(); }

QScrollBar* Form1::bar(Control id) const
{
    switch (id) {
    case Control::HScrlVol: return HScrlVol;
    case Control::HScrlSpd: return HScrlSpd;
    default: return HScrlPch;
    }
}

QLabel* Form1::label(Control id) const
{
    switch (id) {
    case Control::LblVolVal: return LblVolVal;
    case Control::LblSpdVal: return LblSpdVal;
    default: return LblPchVal;
    }
}

int Form1::scrollPosition(Control id) const { return bar(id)->value(); }

void Form1::setScrollPosition(Control id, int position)
{
    // A position set from code is not the user's change.
    QScrollBar* b = bar(id);
    const QSignalBlocker blocker(b);
    b->setValue(position);
}

void Form1::setCaption(Control id, std::u16string_view text) { label(id)->setText(qs(text)); }

int32_t Form1::nativeHandle() const { return static_cast<int32_t>(winId()); }

void Form1::reportLater(const std::string& message)
{
    qWarning().noquote() << QString::fromStdString(message);
    // Shown once the event that hit the gap has been handled whole: a box
    // opened inside a mouse press would take the release from the control
    // that had the press, and a scroll bar would go on repeating. The box
    // does not block the window, which goes on without the entry point.
    QMetaObject::invokeMethod(
        this,
        [this, text = QString::fromStdString(message)] {
            auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->setWindowModality(Qt::NonModal);
            box->show();
        },
        Qt::QueuedConnection);
}
