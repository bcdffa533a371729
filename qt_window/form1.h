// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "check_window.h"

#include <QWidget>

#include <array>
#include <memory>

class SpeechEngine;

// The check window on Qt: the controls, built from the layout table, with
// their events forwarded to the window's logic. The controls keep their
// design names as object names, so that tests and accessibility tools find
// them.
class Form1 : public QWidget, private CheckWindowView {
    Q_OBJECT

public:
    // Builds the window and runs its Load handling: the library is opened
    // with this window's handle before the window is first shown.
    explicit Form1(SpeechEngine& engine, QWidget* parent = nullptr);
    ~Form1() override;

signals:
    // The window was closed and the library stopped and closed: the
    // program is done, whatever boxes of the library's faults are still up.
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // CheckWindowView
    std::u16string comboText() const override;
    void selectComboItem(int index) override;
    std::u16string text1() const override;
    int scrollPosition(layout::Control bar) const override;
    void setScrollPosition(layout::Control bar, int position) override;
    void setCaption(layout::Control label, std::u16string_view text) override;
    int32_t nativeHandle() const override;
    void reportLater(const std::string& message) override;

    // The control of id, as the class the layout's kind makes it.
    template <class Widget> Widget* control(layout::Control id) const
    {
        return static_cast<Widget*>(controls_[static_cast<size_t>(id)]);
    }

    std::array<QWidget*, layout::controls.size()> controls_{};
    std::unique_ptr<CheckWindow> logic_;
};
