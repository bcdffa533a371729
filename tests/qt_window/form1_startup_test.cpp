// SPDX-License-Identifier: GPL-3.0-or-later
// The window as it opens and closes: its controls, what start-up sends to
// the library, and what closing sends.
#include "form1_fixture.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QFontInfo>
#include <QWindow>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// Checks the window's title and place and, for every control, its exact geometry, visibility,
// enabled state, text and font.
TEST_F(Form1Test, ControlsStandWhereTheLayoutPutsThem)
{
    open();
    EXPECT_EQ(form->windowTitle(), u"TARVWチェック");
    EXPECT_EQ(form->geometry(), QRect(76, 101, 391, 223));

    const QString face = u"ＭＳ Ｐゴシック"_qs;
    const struct {
        const char* name;
        QRect place;
        QString text;
        // A positive size also requires the Japanese face at that size, normal weight, no italic
        // or underline.
        qreal points; // 0: the toolkit's default font
    } expected[] = {
        {"Label1", {16, 16, 65, 17}, u"キャラクター"_qs, 9.75},
        {"Combo1", {112, 16, 169, 20}, u"ソラン"_qs, 0},
        {"LblVol", {16, 56, 65, 17}, "Volume", 12},
        {"HScrlVol", {112, 56, 169, 17}, "", 0},
        {"LblVolVal", {304, 56, 65, 17}, "60000", 12},
        {"LblSpd", {16, 96, 65, 17}, "Speed", 12},
        {"HScrlSpd", {112, 96, 169, 17}, "", 0},
        {"LblSpdVal", {304, 96, 65, 17}, "1234", 12},
        {"LblPch", {16, 136, 65, 17}, "Pitch", 12},
        {"HScrlPch", {112, 136, 169, 17}, "", 0},
        {"LblPchVal", {304, 136, 65, 17}, "3456", 12},
        {"Text1", {16, 176, 265, 33}, u"こんにちは"_qs, 12},
        {"CmdTest", {304, 184, 65, 25}, u"テスト"_qs, 0},
    };
    for (const auto& c : expected) {
        SCOPED_TRACE(c.name);
        auto* widget = control<QWidget>(c.name);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->geometry(), c.place);
        EXPECT_TRUE(widget->isVisible());
        EXPECT_TRUE(widget->isEnabled());
        QString text;
        // Labels are left-aligned and never take focus, which keeps them out of the Tab order
        // tested below.
        if (auto* l = qobject_cast<QLabel*>(widget)) {
            text = l->text();
            EXPECT_EQ(l->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
            EXPECT_EQ(l->focusPolicy(), Qt::NoFocus);
        } else if (auto* b = qobject_cast<QComboBox*>(widget)) {
            text = b->currentText();
        } else if (auto* e = qobject_cast<QLineEdit*>(widget)) {
            text = e->text();
        } else if (auto* p = qobject_cast<QPushButton*>(widget)) {
            text = p->text();
        }
        EXPECT_EQ(text, c.text);
        if (c.points > 0) {
            EXPECT_EQ(widget->font().family(), face);
            EXPECT_DOUBLE_EQ(widget->font().pointSizeF(), c.points);
            EXPECT_EQ(widget->font().weight(), QFont::Normal);
            EXPECT_FALSE(widget->font().italic() || widget->font().underline());
            // The Windows face is drawn with its metric twin, not a fallback.
            EXPECT_EQ(QFontInfo(widget->font()).family(), "IPAPGothic");
        } else {
            // Controls on the default font must not have picked up the Japanese face.
            EXPECT_NE(widget->font().family(), face);
        }
    }
}

TEST_F(Form1Test, ListAndBarsOfferWhatTheUserMayChoose)
{
    open();
    auto* combo = control<QComboBox>("Combo1");
    EXPECT_FALSE(combo->isEditable());
    // The list holds exactly two characters, in this order, and the user cannot type a name.
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(0), u"ソラン");
    EXPECT_EQ(combo->itemText(1), u"ミルネ");

    const struct {
        const char* name;
        int singleStep, pageStep;
    } bars[] = {{"HScrlVol", 1000, 5000}, {"HScrlSpd", 10, 100}, {"HScrlPch", 10, 100}};
    for (const auto& b : bars) {
        SCOPED_TRACE(b.name);
        EXPECT_EQ(bar(b.name)->orientation(), Qt::Horizontal);
        EXPECT_EQ(bar(b.name)->minimum(), 0);
        EXPECT_EQ(bar(b.name)->maximum(), 32767);
        EXPECT_EQ(bar(b.name)->singleStep(), b.singleStep);
        EXPECT_EQ(bar(b.name)->pageStep(), b.pageStep);
    }
    auto* button = control<QPushButton>("CmdTest");
    // With neither flag set, Enter in the text box does not click the button.
    EXPECT_FALSE(button->isDefault());
    EXPECT_FALSE(button->autoDefault());
}

TEST_F(Form1Test, FocusStartsOnTheListAndTabWalksTheControlsInOrder)
{
    open();
    // The list ends where it began: Tab after the last control wraps back to the list.
    const char* order[] = {"Combo1", "HScrlVol", "HScrlSpd", "HScrlPch", "Text1", "CmdTest", "Combo1"};
    for (const char* name : order) {
        SCOPED_TRACE(name);
        // ASSERT, because each later step starts from the focus this one found.
        ASSERT_EQ(QApplication::focusWidget(), control<QWidget>(name));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
}

TEST_F(Form1Test, StartOpensWithTheWindowAndGivesBothCharactersTheStartVolume)
{
    open();
    // Open gets the window id as a 32-bit int; then each value is read for character 0 and 1, and
    // both are given 60000 in both volume arguments.
    EXPECT_THAT(recorder.calls(),
                ElementsAre("TARV_Open(" + std::to_string(static_cast<int32_t>(form->winId())) + ")",
                            "TARV_GetVolume(0)", "TARV_GetVolume(1)", "TARV_GetSpeed(0)", "TARV_GetSpeed(1)",
                            "TARV_GetPitch(0)", "TARV_GetPitch(1)", "TARV_SetVolume(0, 60000, 60000)",
                            "TARV_SetVolume(1, 60000, 60000)"));
    EXPECT_EQ(control<QComboBox>("Combo1")->currentText(), u"ソラン");
    // The volume bar sits at half the volume, 60000 at 30000, while speed and pitch bars take the
    // reported value as it is.
    EXPECT_EQ(bar("HScrlVol")->value(), 30000);
    EXPECT_EQ(bar("HScrlSpd")->value(), 1234);
    EXPECT_EQ(bar("HScrlPch")->value(), 3456);
    EXPECT_EQ(label("LblVolVal"), "60000");
    EXPECT_EQ(label("LblSpdVal"), "1234");
    EXPECT_EQ(label("LblPchVal"), "3456");
}

// What a library reports is kept as it came: the bar shows the nearest end,
// the label and the library get the value itself.
TEST_F(Form1Test, ReportedValuesOutsideTheBarsRangeAreKeptAsReported)
{
    const struct {
        int32_t speed, pitch;
        // Worked case: speed -1 sits on the bar at 0 and pitch 32768 at 32767, yet both labels
        // show -1 and 32768.
        int speedPosition, pitchPosition;
    } cases[] = {
        {-1, 32768, 0, 32767},
        {INT32_MIN, INT32_MAX, 0, 32767},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speed);
        // Reported volumes are odd too, but replaced by the start volume.
        recorder.report(c.speed, c.pitch, c.speed, 0, c.pitch, 0);
        openQuiet();
        EXPECT_EQ(bar("HScrlSpd")->value(), c.speedPosition);
        EXPECT_EQ(bar("HScrlPch")->value(), c.pitchPosition);
        EXPECT_EQ(label("LblSpdVal"), QString::number(c.speed));
        EXPECT_EQ(label("LblPchVal"), QString::number(c.pitch));

        // Switching away and back resends each character's kept values, so character 0 gets
        // SetSpeed(0, -1), not the bar's 0.
        chooseWithKeyboard(1);
        chooseWithKeyboard(0);
        EXPECT_THAT(recorder.calls(),
                    ElementsAre("TARV_SetVolume(1, 60000, 60000)", "TARV_SetSpeed(1, 0)", "TARV_SetPitch(1, 0)",
                                "TARV_SetVolume(0, 60000, 60000)", "TARV_SetSpeed(0, " + std::to_string(c.speed) + ")",
                                "TARV_SetPitch(0, " + std::to_string(c.pitch) + ")"));
        EXPECT_EQ(label("LblSpdVal"), QString::number(c.speed));
        // Each case needs a fresh window and an empty recorder.
        form.reset();
        recorder.reset();
    }
}

TEST_F(Form1Test, ClosingStopsAndClosesTheLibraryOnce)
{
    openQuiet();
    // The window system's close, as the title bar's button or Alt+F4 give it.
    form->windowHandle()->close();
    // The second close and the destruction that follow must add no call: Stop and Close come
    // exactly once.
    EXPECT_FALSE(form->isVisible());
    form->close();
    form.reset();
    EXPECT_THAT(recorder.calls(), ElementsAre("TARV_Stop()", "TARV_Close()"));
}

TEST_F(Form1Test, CtrlQClosesLikeAnyOtherClose)
{
    openQuiet();
    // Ctrl+Q is pressed in the text box, so it works without the button or list having focus.
    QTest::keyClick(control<QLineEdit>("Text1"), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(form->isVisible());
    EXPECT_THAT(recorder.calls(), ElementsAre("TARV_Stop()", "TARV_Close()"));
}

// Assistive technology hears each control named by the label beside it,
// and the volume bar's value as its label shows it.
TEST_F(Form1Test, ControlsAreNamedForAssistiveTechnology)
{
    open();
    const struct {
        const char* control;
        QString name;
        int value; // -1: not a value control
    } cases[] = {
        {"Combo1", u"キャラクター"_qs, -1},
        {"HScrlVol", "Volume", 60000},
        {"HScrlSpd", "Speed", 1234},
        {"HScrlPch", "Pitch", 3456},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control<QWidget>(c.control));
        ASSERT_NE(accessible, nullptr);
        // The label is tied to its control either way an AT may look.
        QStringList labels;
        // Labels are gathered from the Label relation and joined, so the name only has to appear
        // among them.
        for (const auto& [other, relation] : accessible->relations(QAccessible::Label))
            labels << other->text(QAccessible::Name);
        EXPECT_THAT(labels.join(u'|').toStdString(), ::testing::HasSubstr(c.name.toStdString()));
        // Only the bars also carry the name and a value; the volume value is 60000, as the label
        // shows, not the bar's 30000.
        if (c.value >= 0) {
            EXPECT_EQ(accessible->text(QAccessible::Name), c.name);
            ASSERT_NE(accessible->valueInterface(), nullptr);
            EXPECT_EQ(accessible->valueInterface()->currentValue().toInt(), c.value);
        }
    }
    // No access keys: the window has none, and a buddy must not add one.
    for (const char* name : {"Label1", "LblVol", "LblSpd", "LblPch"})
        EXPECT_FALSE(label(name).contains(u'&')) << name;
    // The text box has no label beside it, so a name of its own.
    QAccessibleInterface* text = QAccessible::queryAccessibleInterface(control<QWidget>("Text1"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(QAccessible::Name), u"テキスト"_qs);
}

TEST_F(Form1Test, AFocusedBarShowsThatItHasTheFocus)
{
    open();
    auto* volume = bar("HScrlVol");
    control<QWidget>("Combo1")->setFocus();
    // The bar is grabbed once without and once with focus; identical pictures would mean focus
    // draws nothing.
    const QImage unfocused = volume->grab().toImage();
    volume->setFocus();
    ASSERT_TRUE(volume->hasFocus());
    const QImage focused = volume->grab().toImage();
    EXPECT_NE(focused, unfocused);
}

TEST_F(Form1Test, AWindowDestroyedWithoutClosingStillClosesTheLibrary)
{
    openQuiet();
    // Destroying the window without any close event must still send Stop and then Close.
    form.reset();
    EXPECT_THAT(recorder.calls(), ElementsAre("TARV_Stop()", "TARV_Close()"));
}

} // namespace
