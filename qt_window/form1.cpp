// SPDX-License-Identifier: GPL-3.0-or-later
#include "form1.h"

#include "scroll_bar.h"
#include "speech_engine.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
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

// The widget a control of that kind is, made a child of parent.
QWidget* newControl(const ControlLayout& c, QWidget* parent)
{
    switch (c.kind) {
    case Label: return new QLabel(qs(c.text), parent);
    case DropDownList: return new QComboBox(parent);
    case HScrollBar: return new ScrollBar(c.smallChange, c.largeChange, parent);
    case TextBox: return new QLineEdit(qs(c.text), parent);
    case Button: return new QPushButton(qs(c.text), parent);
    }
    return nullptr;
}

} // namespace

Form1::Form1(SpeechEngine& engine, QWidget* parent)
    : QWidget(parent)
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
    for (const ControlLayout& c : controls) {
        QWidget* widget = newControl(c, this);
        controls_[static_cast<size_t>(c.id)] = widget;
        widget->setObjectName(QString::fromLatin1(c.name));
        widget->setGeometry(pixels(c.place));
        if (c.font != Font::Default)
            widget->setFont(c.font == Font::Large ? large : small);
    }

    auto* combo = control<QComboBox>(Combo1);
    for (const auto name : characterNames)
        combo->addItem(qs(name));
    combo->setCurrentIndex(-1);
    for (const SettingBar& b : settingBars) {
        auto* bar = control<ScrollBar>(b.bar);
        bar->setRange(scrollMin, scrollMax);
        bar->setShownFactor(b.factor);
    }
    control<QPushButton>(CmdTest)->setAutoDefault(false);
    // Enter presses the focused button, as Space does and as on Windows;
    // Qt's way, an auto-default button, would also change how it is drawn.
    control<QPushButton>(CmdTest)->installEventFilter(this);
    auto* text = control<QLineEdit>(Text1);
    // A line of any length: QLineEdit would cut a paste at 32767 characters.
    text->setMaxLength(std::numeric_limits<int>::max());
    text->setValidator(new SingleLineValidator(text));

    // Assistive technology names a control after the label beside it. The
    // window has no access keys, so the buddies add none. A list would be
    // named after its chosen item, so the name is also given outright.
    for (const ControlLayout& c : controls) {
        if (const auto label = captionLabel(c.id))
            control<QLabel>(*label)->setBuddy(control<QWidget>(c.id));
        if (const auto name = layout::accessibleName(c.id); !name.empty())
            control<QWidget>(c.id)->setAccessibleName(qs(name));
    }

    const auto order = focusOrder();
    for (size_t i = 0; i + 1 < order.size(); ++i)
        setTabOrder(control<QWidget>(order[i]), control<QWidget>(order[i + 1]));
    control<QWidget>(order.front())->setFocus();

    auto* quit = new QShortcut(QKeySequence::Quit, this);
    if (quit->key().isEmpty())
        quit->setKey(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quit, &QShortcut::activated, this, &QWidget::close);

    logic_ = std::make_unique<CheckWindow>(engine, static_cast<CheckWindowView&>(*this));
    connect(control<QPushButton>(CmdTest), &QPushButton::clicked, this, [this] { logic_->CmdTest_Click(); });
    // activated, unlike currentIndexChanged, comes only from the user and
    // also when the same item is chosen again.
    connect(combo, &QComboBox::activated, this, [this] { logic_->Combo1_Click(); });
    for (const SettingBar& b : settingBars)
        connect(control<ScrollBar>(b.bar), &QScrollBar::valueChanged, this,
                [this, id = b.bar] { logic_->HScrl_Change(id); });

    logic_->Form1_Load();
}

Form1::~Form1() { logic_->Form1_Unload(); }

void Form1::closeEvent(QCloseEvent* event)
{
    logic_->Form1_Unload();
    event->accept();
    emit closed();
}

bool Form1::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && watched == control<QPushButton>(CmdTest)) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (enter && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            control<QPushButton>(CmdTest)->click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

std::u16string Form1::comboText() const { return control<QComboBox>(Combo1)->currentText().toStdU16String(); }

void Form1::selectComboItem(int index)
{
    auto* combo = control<QComboBox>(Combo1);
    const QSignalBlocker blocker(combo);
    combo->setCurrentIndex(index);
}

std::u16string Form1::text1() const { return control<QLineEdit>(Text1)->text().toStdU16String(); }

int Form1::scrollPosition(Control bar) const { return control<QScrollBar>(bar)->value(); }

void Form1::setScrollPosition(Control bar, int position)
{
    // A position set from code is not the user's change.
    auto* b = control<QScrollBar>(bar);
    const QSignalBlocker blocker(b);
    b->setValue(position);
}

void Form1::setCaption(Control label, std::u16string_view text) { control<QLabel>(label)->setText(qs(text)); }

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
