// SPDX-License-Identifier: GPL-3.0-or-later
#include "scroll_bar.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QPainter>
#include <QWheelEvent>

ScrollBar::ScrollBar(int singleStep, int pageStep, QWidget* parent)
    : QScrollBar(Qt::Horizontal, parent)
{
    setSingleStep(singleStep);
    setPageStep(pageStep);
    // Only the settled position counts: a drag reports where it was let go.
    setTracking(false);
    setFocusPolicy(Qt::StrongFocus);
}

void ScrollBar::keyPressEvent(QKeyEvent* event)
{
    // QAbstractSlider reads Up and PageUp as "towards the maximum", which is
    // the vertical reading; a focused horizontal bar goes left on them.
    if (event->modifiers() & ~Qt::KeypadModifier) {
        QScrollBar::keyPressEvent(event);
        return;
    }
    SliderAction action = SliderNoAction;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up: action = SliderSingleStepSub; break;
    case Qt::Key_Right:
    case Qt::Key_Down: action = SliderSingleStepAdd; break;
    case Qt::Key_PageUp: action = SliderPageStepSub; break;
    case Qt::Key_PageDown: action = SliderPageStepAdd; break;
    case Qt::Key_Home: action = SliderToMinimum; break;
    case Qt::Key_End: action = SliderToMaximum; break;
    default: QScrollBar::keyPressEvent(event); return;
    }
    triggerAction(action);
    event->accept();
}

void ScrollBar::wheelEvent(QWheelEvent* event)
{
    // Rolling down moves the thumb right, whichever way the wheel's delta
    // is read by the slider. Each notch is one arrow step, and the position
    // it ends at is the settled one. What is left of a notch is kept for the
    // next event, until the wheel turns the other way.
    const QPoint delta = event->angleDelta();
    const int rolled = delta.y() != 0 ? -delta.y() : delta.x();
    if (rolled == 0) {
        event->ignore();
        return;
    }
    if ((rolled > 0) != (wheelRemainder_ > 0))
        wheelRemainder_ = 0;
    wheelRemainder_ += rolled;
    const int steps = wheelRemainder_ / QWheelEvent::DefaultDeltasPerStep;
    wheelRemainder_ -= steps * QWheelEvent::DefaultDeltasPerStep;
    for (int i = 0; i < std::abs(steps); ++i)
        triggerAction(steps > 0 ? SliderSingleStepAdd : SliderSingleStepSub);
    event->accept();
}

void ScrollBar::paintEvent(QPaintEvent* event)
{
    QScrollBar::paintEvent(event);
    if (!hasFocus())
        return;
    // The default style draws no focus frame on a scroll bar; a dotted
    // outline in the highlight colour shows in every style.
    QPainter painter(this);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

namespace {

class AccessibleScrollBar : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit AccessibleScrollBar(ScrollBar* bar)
        : QAccessibleWidget(bar, QAccessible::ScrollBar)
    {
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QVariant currentValue() const override { return bar()->shownValue(); }
    void setCurrentValue(const QVariant& value) override
    {
        bar()->setValue(value.toInt() / factor());
    }
    QVariant maximumValue() const override { return bar()->maximum() * factor(); }
    QVariant minimumValue() const override { return bar()->minimum() * factor(); }
    QVariant minimumStepSize() const override { return bar()->singleStep() * factor(); }

private:
    ScrollBar* bar() const { return static_cast<ScrollBar*>(widget()); }
    int factor() const { return bar()->shownFactor(); }
};

QAccessibleInterface* accessibleFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("ScrollBar") && object && object->isWidgetType())
        return new AccessibleScrollBar(static_cast<ScrollBar*>(object));
    return nullptr;
}

} // namespace

void ScrollBar::installAccessibility() { QAccessible::installFactory(accessibleFactory); }
