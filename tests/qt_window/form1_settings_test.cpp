// SPDX-License-Identifier: GPL-3.0-or-later
// The scroll bars and the character list: each settled change reaches the
// library at once for the chosen character, and each character keeps its own.
#include "form1_fixture.h"

#include <QAbstractItemView>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// One bar case: the bar's object name, the input, the position it must reach, the one call the
// library must receive, and the value label's name and text. Volume moves 1000 a line and 5000 a
// page, speed and pitch 10 and 100, clamped at the ends, so a page right from 30000 stops at
// 32767. Volume is sent twice, and shown, at double the position, 31000 as 62000; speed and pitch
// as they are.
struct BarCase {
    const char* bar;
    int input; // a QStyle::SubControl clicked, or a Qt::Key pressed
    int position;
    std::string call;
    const char* label;
    const char* valueLabel;
};

// From the start: volume 30000, speed 1234, pitch 3456.
const BarCase mouseCases[] = {
    {"HScrlVol", QStyle::SC_ScrollBarAddLine, 31000, "TARV_SetVolume(0, 62000, 62000)", "62000", "LblVolVal"},
    {"HScrlVol", QStyle::SC_ScrollBarSubLine, 29000, "TARV_SetVolume(0, 58000, 58000)", "58000", "LblVolVal"},
    {"HScrlVol", QStyle::SC_ScrollBarSubPage, 25000, "TARV_SetVolume(0, 50000, 50000)", "50000", "LblVolVal"},
    {"HScrlVol", QStyle::SC_ScrollBarAddPage, 32767, "TARV_SetVolume(0, 65534, 65534)", "65534", "LblVolVal"},
    {"HScrlSpd", QStyle::SC_ScrollBarAddLine, 1244, "TARV_SetSpeed(0, 1244)", "1244", "LblSpdVal"},
    {"HScrlSpd", QStyle::SC_ScrollBarAddPage, 1334, "TARV_SetSpeed(0, 1334)", "1334", "LblSpdVal"},
    {"HScrlPch", QStyle::SC_ScrollBarSubLine, 3446, "TARV_SetPitch(0, 3446)", "3446", "LblPchVal"},
    {"HScrlPch", QStyle::SC_ScrollBarSubPage, 3356, "TARV_SetPitch(0, 3356)", "3356", "LblPchVal"},
};

// Right and Left move a line, End and Home go to 32767 and 0, and PageUp takes off a page: speed
// 1234 becomes 1134.
const BarCase keyCases[] = {
    {"HScrlVol", Qt::Key_Right, 31000, "TARV_SetVolume(0, 62000, 62000)", "62000", "LblVolVal"},
    {"HScrlVol", Qt::Key_Left, 29000, "TARV_SetVolume(0, 58000, 58000)", "58000", "LblVolVal"},
    {"HScrlVol", Qt::Key_End, 32767, "TARV_SetVolume(0, 65534, 65534)", "65534", "LblVolVal"},
    {"HScrlVol", Qt::Key_Home, 0, "TARV_SetVolume(0, 0, 0)", "0", "LblVolVal"},
    // A focused horizontal bar: Up and PageUp go left, Down and PageDown right.
    {"HScrlVol", Qt::Key_PageUp, 25000, "TARV_SetVolume(0, 50000, 50000)", "50000", "LblVolVal"},
    {"HScrlVol", Qt::Key_PageDown, 32767, "TARV_SetVolume(0, 65534, 65534)", "65534", "LblVolVal"},
    {"HScrlVol", Qt::Key_Up, 29000, "TARV_SetVolume(0, 58000, 58000)", "58000", "LblVolVal"},
    {"HScrlVol", Qt::Key_Down, 31000, "TARV_SetVolume(0, 62000, 62000)", "62000", "LblVolVal"},
    {"HScrlSpd", Qt::Key_PageUp, 1134, "TARV_SetSpeed(0, 1134)", "1134", "LblSpdVal"},
    {"HScrlSpd", Qt::Key_Down, 1244, "TARV_SetSpeed(0, 1244)", "1244", "LblSpdVal"},
    {"HScrlSpd", Qt::Key_Right, 1244, "TARV_SetSpeed(0, 1244)", "1244", "LblSpdVal"},
    {"HScrlSpd", Qt::Key_Home, 0, "TARV_SetSpeed(0, 0)", "0", "LblSpdVal"},
    {"HScrlPch", Qt::Key_Left, 3446, "TARV_SetPitch(0, 3446)", "3446", "LblPchVal"},
    {"HScrlPch", Qt::Key_End, 32767, "TARV_SetPitch(0, 32767)", "32767", "LblPchVal"},
};

// Each case opens a fresh window and drops it after its checks, so each starts from the reported
// values; openQuiet clears the start-up calls, and the calls made on closing are cleared by the
// next openQuiet.
TEST_F(Form1Test, OneClickOnABarIsOneChangeSentAndShown)
{
    for (const auto& c : mouseCases) {
        SCOPED_TRACE(std::string(c.bar) + " " + c.call);
        openQuiet();
        click(bar(c.bar), static_cast<QStyle::SubControl>(c.input));
        EXPECT_EQ(bar(c.bar)->value(), c.position);
        // Exactly one call per click: only the settled value is sent.
        EXPECT_THAT(recorder.calls(), ElementsAre(c.call));
        EXPECT_EQ(label(c.valueLabel), c.label);
        form.reset();
    }
}

TEST_F(Form1Test, OneKeyOnAFocusedBarIsOneChangeSentAndShown)
{
    for (const auto& c : keyCases) {
        SCOPED_TRACE(std::string(c.bar) + " " + c.call);
        openQuiet();
        // The bar takes keys only with focus.
        bar(c.bar)->setFocus();
        QTest::keyClick(bar(c.bar), static_cast<Qt::Key>(c.input));
        EXPECT_EQ(bar(c.bar)->value(), c.position);
        EXPECT_THAT(recorder.calls(), ElementsAre(c.call));
        EXPECT_EQ(label(c.valueLabel), c.label);
        form.reset();
    }
}

// The wheel as on every desktop: rolled down, the thumb goes right, one
// arrow step a notch.
TEST_F(Form1Test, TheWheelRolledDownRaisesTheValue)
{
    const struct {
        const char* bar;
        int notches; // positive: rolled down, towards the user
        int position;
        std::string call;
    } cases[] = {
        {"HScrlVol", 1, 31000, "TARV_SetVolume(0, 62000, 62000)"},
        {"HScrlVol", -1, 29000, "TARV_SetVolume(0, 58000, 58000)"},
        {"HScrlPch", 1, 3466, "TARV_SetPitch(0, 3466)"},
        {"HScrlSpd", -1, 1224, "TARV_SetSpeed(0, 1224)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        openQuiet();
        QScrollBar* target = bar(c.bar);
        const QPointF at = target->rect().center();
        // The y angle delta is minus one notch of DefaultDeltasPerStep (120) per notch rolled
        // down, which moves the bar one line right: volume 30000 to 31000, pitch 3456 to 3466;
        // speed rolled up falls from 1234 to 1224.
        QWheelEvent wheel(at, target->mapToGlobal(at), {}, {0, -c.notches * QWheelEvent::DefaultDeltasPerStep},
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        // Sent directly to the bar, with no pointer move.
        QApplication::sendEvent(target, &wheel);
        EXPECT_EQ(target->value(), c.position);
        EXPECT_THAT(recorder.calls(), ElementsAre(c.call));
        form.reset();
    }
}

// A touchpad or a high-resolution wheel sends a notch in pieces; the
// pieces add up, as in Qt's own scrolling, and turning back starts afresh.
TEST_F(Form1Test, PartialWheelDeltasAddUpToSteps)
{
    // Three −40s make one notch, one step to 1244; eight −30s are two notches, two calls; −60,
    // +60, −60 reverses twice, each reversal dropping what had gathered, so no step; −90, −90 is
    // 180, one step with 60 left over; a single −240 is two steps and still two calls, one per
    // step.
    const struct {
        std::vector<int> deltas; // angle deltas, negative: rolled down
        int position;
        std::vector<std::string> calls;
    } cases[] = {
        {{-40, -40, -40}, 1244, {"TARV_SetSpeed(0, 1244)"}},
        {{-30, -30, -30, -30, -30, -30, -30, -30}, 1254, {"TARV_SetSpeed(0, 1244)", "TARV_SetSpeed(0, 1254)"}},
        {{-60, 60, -60}, 1234, {}},
        {{-90, -90}, 1244, {"TARV_SetSpeed(0, 1244)"}},
        {{-240}, 1254, {"TARV_SetSpeed(0, 1244)", "TARV_SetSpeed(0, 1254)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.deltas));
        openQuiet();
        QScrollBar* target = bar("HScrlSpd");
        const QPointF at = target->rect().center();
        for (const int delta : c.deltas) {
            QWheelEvent wheel(at, target->mapToGlobal(at), {}, {0, delta}, Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(target, &wheel);
        }
        // Only whole steps move the bar; a leftover fraction moves nothing.
        EXPECT_EQ(target->value(), c.position);
        EXPECT_THAT(recorder.calls(), ElementsAreArray(c.calls));
        form.reset();
    }
}

// End sends 65534 and Home 0; Right at the top changes nothing, so only two calls are made.
TEST_F(Form1Test, AtTheEndsTheVolumeIsSentAs65534AndZero)
{
    openQuiet();
    auto* volume = bar("HScrlVol");
    volume->setFocus();
    QTest::keyClick(volume, Qt::Key_End);
    QTest::keyClick(volume, Qt::Key_Right); // already there: no change
    QTest::keyClick(volume, Qt::Key_Home);
    // Left at 0 is likewise no change and sends nothing.
    QTest::keyClick(volume, Qt::Key_Left);
    EXPECT_THAT(recorder.calls(), ElementsAre("TARV_SetVolume(0, 65534, 65534)", "TARV_SetVolume(0, 0, 0)"));
    EXPECT_EQ(label("LblVolVal"), "0");
}

TEST_F(Form1Test, ADragSendsOnlyWhereTheThumbIsLetGo)
{
    openQuiet();
    auto* volume = bar("HScrlVol");
    // Pressing at the thumb's centre grabs the thumb rather than paging the trough.
    const QPoint grab = centreOf(volume, QStyle::SC_ScrollBarSlider);
    QTest::mousePress(volume, Qt::LeftButton, {}, grab);
    // Eight moves of 5 px left, 40 px in all, with the left button held, as a drag delivers them.
    for (int dx = 5; dx <= 40; dx += 5) {
        QMouseEvent move(QEvent::MouseMove, grab - QPoint(dx, 0), volume->mapToGlobal(grab - QPoint(dx, 0)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(volume, &move);
    }
    // The thumb has moved, yet nothing is sent while it is held.
    EXPECT_LT(volume->sliderPosition(), 30000);
    EXPECT_THAT(recorder.calls(), IsEmpty()) << "positions passed through are not sent";

    QTest::mouseRelease(volume, Qt::LeftButton, {}, grab - QPoint(40, 0));
    // The released value is read from the bar, since the pixels per step depend on the style and
    // the bar's width.
    const int released = volume->value();
    EXPECT_LT(released, 30000);
    // Exactly one call, with the released value doubled for both volume arguments.
    EXPECT_THAT(recorder.calls(), ElementsAre("TARV_SetVolume(0, " + std::to_string(2 * released) + ", " +
                                              std::to_string(2 * released) + ")"));
    EXPECT_EQ(label("LblVolVal"), QString::number(2 * released));
}

TEST_F(Form1Test, ChoosingACharacterTheFirstTimeSendsWhatItWasReportedWith)
{
    openQuiet();
    // The first choice of character 1 sends its three settings in volume, speed, pitch order, with
    // the reported speed 2345 and pitch 4567; the volume bar stays at 30000, shown as 60000.
    chooseWithKeyboard(1);
    EXPECT_THAT(recorder.calls(), ElementsAre("TARV_SetVolume(1, 60000, 60000)", "TARV_SetSpeed(1, 2345)",
                                              "TARV_SetPitch(1, 4567)"));
    EXPECT_EQ(bar("HScrlVol")->value(), 30000);
    EXPECT_EQ(bar("HScrlSpd")->value(), 2345);
    EXPECT_EQ(bar("HScrlPch")->value(), 4567);
    EXPECT_EQ(label("LblVolVal"), "60000");
    EXPECT_EQ(label("LblSpdVal"), "2345");
    EXPECT_EQ(label("LblPchVal"), "4567");
}

TEST_F(Form1Test, EachCharacterKeepsWhatWasLastSetForIt)
{
    openQuiet();
    // Sets speed with keys: Home to 0, then one Right per 10, so 200 takes 20 presses; the ASSERT
    // inside ends only the lambda.
    auto setSpeed = [this](int speed) {
        auto* bar = this->bar("HScrlSpd");
        bar->setFocus();
        QTest::keyClick(bar, Qt::Key_Home);
        for (int i = 0; i < speed / 10; ++i)
            QTest::keyClick(bar, Qt::Key_Right);
        ASSERT_EQ(bar->value(), speed);
    };
    setSpeed(200);
    chooseWithKeyboard(1);
    setSpeed(50);
    // The last call is for character 1, with the speed it now has.
    EXPECT_EQ(recorder.calls().back(), "TARV_SetSpeed(1, 50)");
    recorder.reset();

    chooseWithKeyboard(0);
    // Back on character 0, the speed it was left at, 200, is sent along with its unchanged volume
    // and pitch.
    EXPECT_THAT(recorder.calls(), ElementsAre("TARV_SetVolume(0, 60000, 60000)", "TARV_SetSpeed(0, 200)",
                                              "TARV_SetPitch(0, 3456)"));
    EXPECT_EQ(bar("HScrlSpd")->value(), 200);
    EXPECT_EQ(label("LblSpdVal"), "200");
}

TEST_F(Form1Test, ChoosingTheSameCharacterAgainSendsItAgain)
{
    openQuiet();
    auto* combo = control<QComboBox>("Combo1");
    for (int round = 0; round < 2; ++round) {
        combo->setFocus();
        // Alt+Down opens the popup and Return accepts the row already current, so the index never
        // changes.
        QTest::keyClick(combo, Qt::Key_Down, Qt::AltModifier);
        ASSERT_TRUE(QTest::qWaitFor([&] { return combo->view()->isVisible(); }, 2000));
        QTest::keyClick(combo->view(), Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !combo->view()->isVisible(); }, 2000));
    }
    const std::vector<std::string> row0 = {"TARV_SetVolume(0, 60000, 60000)", "TARV_SetSpeed(0, 1234)",
                                           "TARV_SetPitch(0, 3456)"};
    std::vector<std::string> twice = row0;
    twice.insert(twice.end(), row0.begin(), row0.end());
    // Each acceptance sends all three settings of row 0 again, so two rounds give six calls.
    EXPECT_THAT(recorder.calls(), ElementsAreArray(twice));
    EXPECT_EQ(combo->currentText(), u"ソラン");
}

TEST_F(Form1Test, ChoosingWithTheMouseSendsTheChosenRow)
{
    openQuiet();
    auto* combo = control<QComboBox>("Combo1");
    QTest::mouseClick(combo, Qt::LeftButton, {}, combo->rect().center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return combo->view()->isVisible(); }, 2000));
    // The popup ignores a release that comes within a double-click time of
    // its opening, so that the click which opened it does not also choose.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    // The rectangle of the second row in the popup's view, clicked at its centre in the viewport.
    const QRect item = combo->view()->visualRect(combo->model()->index(1, 0));
    QTest::mouseClick(combo->view()->viewport(), Qt::LeftButton, {}, item.center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !combo->view()->isVisible(); }, 2000));
    EXPECT_EQ(combo->currentText(), u"ミルネ");
    // Row 1's three settings are sent just as on a keyboard choice.
    EXPECT_THAT(recorder.calls(), ElementsAre("TARV_SetVolume(1, 60000, 60000)", "TARV_SetSpeed(1, 2345)",
                                              "TARV_SetPitch(1, 4567)"));
}

TEST_F(Form1Test, BarsMovedForTheSecondCharacterChangeOnlyItsRow)
{
    openQuiet();
    chooseWithKeyboard(1);
    recorder.reset();
    // Pitch one line right, 4567 to 4577, and volume one line left, 30000 to 29000, sent as 58000,
    // both for character 1.
    click(bar("HScrlPch"), QStyle::SC_ScrollBarAddLine);
    click(bar("HScrlVol"), QStyle::SC_ScrollBarSubLine);
    EXPECT_THAT(recorder.calls(), ElementsAre("TARV_SetPitch(1, 4577)", "TARV_SetVolume(1, 58000, 58000)"));
    recorder.reset();
    chooseWithKeyboard(0);
    // Character 0 still has its reported speed 1234 and pitch 3456, so the changes stayed with
    // character 1.
    EXPECT_THAT(recorder.calls(), ElementsAre("TARV_SetVolume(0, 60000, 60000)", "TARV_SetSpeed(0, 1234)",
                                              "TARV_SetPitch(0, 3456)"));
}

} // namespace
