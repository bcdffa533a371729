// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "form1.h"
#include "recorder_client.h"
#include "speech_engine.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

// The real window on the recording library, found by name on
// LD_LIBRARY_PATH as the program finds it. The Get calls report distinct
// values so that each one can be traced to where it ends up.
class Form1Test : public ::testing::Test {
public:
    static constexpr int32_t reportedSpeed[2] = {1234, 2345};
    static constexpr int32_t reportedPitch[2] = {3456, 4567};

    void SetUp() override
    {
        ASSERT_TRUE(engine.load(library)) << engine.error();
        ASSERT_TRUE(recorder.attach(library.c_str()));
        recorder.reset();
        recorder.report(7, 8, reportedSpeed[0], reportedSpeed[1], reportedPitch[0], reportedPitch[1]);
    }

    void open()
    {
        form = std::make_unique<Form1>(engine);
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    // Opens the window and forgets what start-up sent.
    void openQuiet()
    {
        open();
        recorder.reset();
    }

    template <class T>
    T* control(const char* name) const
    {
        T* found = form->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QScrollBar* bar(const char* name) const { return control<QScrollBar>(name); }
    QString label(const char* name) const { return control<QLabel>(name)->text(); }

    // The centre of a part of a scroll bar (an arrow, the trough, the thumb),
    // as the style draws it.
    static QPoint centreOf(QScrollBar* bar, QStyle::SubControl part)
    {
        // The bar's own style option; initStyleOption is protected, but a
        // pointer to it taken through a subclass may be called on any bar.
        struct Access : QScrollBar {
            using QScrollBar::initStyleOption;
        };
        QStyleOptionSlider option;
        (bar->*(&Access::initStyleOption))(&option);
        return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, part, bar).center();
    }
    static void click(QScrollBar* bar, QStyle::SubControl part)
    {
        QTest::mouseClick(bar, Qt::LeftButton, {}, centreOf(bar, part));
    }

    // Chooses the other character with the keyboard, as a user does.
    void chooseWithKeyboard(int index)
    {
        auto* combo = control<QComboBox>("Combo1");
        combo->setFocus();
        QTest::keyClick(combo, index > combo->currentIndex() ? Qt::Key_Down : Qt::Key_Up);
        ASSERT_EQ(combo->currentIndex(), index);
    }

    // By name alone, through LD_LIBRARY_PATH, unless a test names a file.
    std::string library = SpeechEngine::libraryName;
    SpeechEngine engine;
    RecorderClient recorder;
    std::unique_ptr<Form1> form;
};
