// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QScrollBar>

// A horizontal scroll bar that behaves as a desktop's does when it has the
// focus: Left, Up, PageUp and the wheel rolled up lower the value; Right,
// Down, PageDown and the wheel rolled down raise it; Home and End go to the
// ends. It draws a focus mark, which the default style leaves out, and it
// can tell assistive technology a value scaled as its label shows it.
class ScrollBar : public QScrollBar {
    Q_OBJECT

public:
    ScrollBar(int singleStep, int pageStep, QWidget* parent);

    // What the bar's value means to the user: the volume label shows twice
    // the position.
    void setShownFactor(int factor) { shownFactor_ = factor; }
    int shownFactor() const { return shownFactor_; }
    int shownValue() const { return value() * shownFactor_; }

    // Lets assistive technology see shownValue(); call once per application.
    static void installAccessibility();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int shownFactor_ = 1;
    // The part of a notch rolled so far: a touchpad sends a notch in pieces.
    int wheelRemainder_ = 0;
};
