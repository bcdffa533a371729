// SPDX-License-Identifier: GPL-3.0-or-later
// Pressing "テスト": the chosen character speaks the text in the box, as
// code page 932 bytes.
#include "form1_fixture.h"

#include <QClipboard>

#include <functional>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// One row of the parameterised test below: name becomes the test's suffix, act drives the open
// window, expected is the exact list of library calls, in order, and shown is what the box must
// still hold.
struct SpeakCase {
    const char* name;
    // Runs after openQuiet, on the fixture, so it can reach controls and the recorder.
    std::function<void(Form1Test&)> act;
    // An empty list means the action must send no call at all.
    std::vector<std::string> expected;
    // What the box holds afterwards: pressing the button never changes it.
    QString shown = u"こんにちは"_qs;
};

// Replaces the box's text the way a user does it: select all, paste.
void paste(Form1Test& t, const QString& text, const QString& shown)
{
    // Ctrl+A selects the whole line so the paste or Delete replaces it rather than inserting into
    // it.
    auto* box = t.control<QLineEdit>("Text1");
    box->setFocus();
    QApplication::clipboard()->setText(text);
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    // Pasting an empty clipboard would leave the selection in place, so an empty text is made by
    // deleting the selection instead.
    if (text.isEmpty())
        QTest::keyClick(box, Qt::Key_Delete);
    else
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    // shown differs from text where the line edit rewrites what is pasted; this ASSERT only leaves
    // the helper, not the test.
    ASSERT_EQ(box->text(), shown);
}
// For text the box keeps unchanged.
void paste(Form1Test& t, const QString& text) { paste(t, text, text); }

void press(Form1Test& t)
{
    auto* button = t.control<QPushButton>("CmdTest");
    // Clicks the centre so the press lands inside the button's rect.
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}

// The call expected for the default box text with the first character chosen; shared by several
// cases.
const std::string konnichiwa = R"(TARV_Speech(0, "82 b1 82 f1 82 c9 82 bf 82 cd"))";

class Speak : public Form1Test, public ::testing::WithParamInterface<SpeakCase> {};

TEST_P(Speak, SendsTheBoxAsCodePage932)
{
    openQuiet();
    GetParam().act(*this);
    // ElementsAreArray demands every expected call in this order and no extra one.
    EXPECT_THAT(recorder.calls(), ElementsAreArray(GetParam().expected));
    EXPECT_EQ(control<QLineEdit>("Text1")->text(), GetParam().shown);
}

const SpeakCase speakCases[] = {
    {"StartTextWithTheFirstCharacter", press, {konnichiwa}},
    {"SecondCharacter",
     [](Form1Test& t) {
         // Choosing a character sends its own set-up calls, so the recorder is cleared to leave
         // only the speech call to compare.
         t.chooseWithKeyboard(1);
         t.recorder.reset();
         press(t);
     },
     {R"(TARV_Speech(1, "82 b1 82 f1 82 c9 82 bf 82 cd"))"}},
    {"EmptyBoxIsALoneNul",
     [](Form1Test& t) {
         paste(t, "");
         press(t);
     },
     {R"(TARV_Speech(0, ""))"},
     u""_qs},
    {"CharacterWithoutAFormIsOneQuestionMark",
     [](Form1Test& t) {
         // The emoji is two UTF-16 units but the expected bytes hold a single question mark
         // between A and B, one per character.
         paste(t, u"A😀B"_qs);
         press(t);
     },
     {R"(TARV_Speech(0, "41 3f 42"))"},
     u"A😀B"_qs},
    // What the box shows is what is sent: a line break or a tab pasted into
    // the one line becomes one space, and the rest of the text stays.
    {"PastedLineBreakIsOneSpace",
     [](Form1Test& t) {
         paste(t, u"a\nb"_qs, u"a b"_qs);
         press(t);
     },
     {R"(TARV_Speech(0, "61 20 62"))"},
     u"a b"_qs},
    {"EveryKindOfLineBreakAndTab",
     [](Form1Test& t) {
         // The \r\n pair becomes one space, not two: five breaks and tabs of three kinds give four
         // spaces in the shown text.
         paste(t, u"line1\nline2\tTab\r\nx\ry"_qs, u"line1 line2 Tab x y"_qs);
         press(t);
     },
     {R"(TARV_Speech(0, "6c 69 6e 65 31 20 6c 69 6e 65 32 20 54 61 62 20 78 20 79"))"},
     u"line1 line2 Tab x y"_qs},
    {"ExtensionsAsWindowsWritesThem",
     [](Form1Test& t) {
         paste(t, u"～①ⅰ"_qs);
         press(t);
     },
     {R"(TARV_Speech(0, "81 60 87 40 fa 40"))"},
     u"～①ⅰ"_qs},
    {"EnterInTheBoxSpeaksNothing",
     [](Form1Test& t) {
         // Neither Return nor keypad Enter in the box may reach the button, which is neither
         // default nor autoDefault.
         auto* box = t.control<QLineEdit>("Text1");
         box->setFocus();
         QTest::keyClick(box, Qt::Key_Return);
         QTest::keyClick(box, Qt::Key_Enter);
     },
     {}},
    {"SpaceOnTheFocusedButtonSpeaks",
     [](Form1Test& t) {
         auto* button = t.control<QPushButton>("CmdTest");
         button->setFocus();
         // Space is how a focused QPushButton is clicked from the keyboard.
         QTest::keyClick(button, Qt::Key_Space);
     },
     {konnichiwa}},
    {"EnterAndKeypadEnterOnTheFocusedButtonSpeak",
     [](Form1Test& t) {
         auto* button = t.control<QPushButton>("CmdTest");
         button->setFocus();
         QTest::keyClick(button, Qt::Key_Return);
         // Keypad Enter carries KeypadModifier, so both Enter keys are covered.
         QTest::keyClick(button, Qt::Key_Enter, Qt::KeypadModifier);
     },
     {konnichiwa, konnichiwa}},
    {"CtrlEnterOnTheButtonSpeaksNothing",
     [](Form1Test& t) {
         auto* button = t.control<QPushButton>("CmdTest");
         button->setFocus();
         // With Control held, Return must not click the button.
         QTest::keyClick(button, Qt::Key_Return, Qt::ControlModifier);
     },
     {}},
    {"EveryPressIsACall",
     [](Form1Test& t) {
         // No press is merged or dropped: two presses, two identical calls.
         press(t);
         press(t);
     },
     {konnichiwa, konnichiwa}},
};
// Test names come from each row's name, so every name must be unique and made only of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Form1, Speak, ::testing::ValuesIn(speakCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(Form1Test, SpeakingChangesNothingInTheWindow)
{
    openQuiet();
    press(*this);
    // The button stays enabled and the bar and label keep their start values; the bar's 30000
    // stands for the volume 60000 the label shows.
    EXPECT_TRUE(control<QPushButton>("CmdTest")->isEnabled());
    EXPECT_EQ(control<QLineEdit>("Text1")->text(), u"こんにちは");
    EXPECT_EQ(bar("HScrlVol")->value(), 30000);
    EXPECT_EQ(label("LblVolVal"), "60000");
    EXPECT_THAT(recorder.calls(), ElementsAre(konnichiwa));
}

} // namespace
