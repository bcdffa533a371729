// SPDX-License-Identifier: GPL-3.0-or-later
// What the window does with a library that lacks an entry point, and with
// text that has no tidy form in code page 932.
#include "form1_fixture.h"

#include <QClipboard>
#include <QMessageBox>
#include <QWindow>

#include <filesystem>

using ::testing::ElementsAre;

namespace {

std::vector<QMessageBox*> visibleBoxes(const QWidget& window)
{
    std::vector<QMessageBox*> visible;
    for (auto* box : window.findChildren<QMessageBox*>())
        if (box->isVisible())
            visible.push_back(box);
    return visible;
}

class Lacking : public Form1Test, public ::testing::WithParamInterface<const char*> {
protected:
    Lacking() { library = GetParam(); }
    std::vector<QMessageBox*> boxes() const { return visibleBoxes(*form); }
};

class LackingSetPitch : public Form1Test {
protected:
    LackingSetPitch() { library = RECORDER_WITHOUT_SETPITCH_PATH; }
    std::vector<QMessageBox*> boxes() const { return visibleBoxes(*form); }
};

// Every entry point the window calls, once with each character where it
// takes one: a missing one is told once, the rest still arrive.
TEST_P(Lacking, TheGapIsToldOnceAndTheRestStillArrives)
{
    const std::string missing = std::filesystem::path(library).parent_path().filename().string().substr(8);
    openQuiet();
    EXPECT_TRUE(boxes().empty()) << "nothing is missing until it is needed";

    auto* button = control<QPushButton>("CmdTest");
    auto* pitch = bar("HScrlPch");
    for (int round = 0; round < 2; ++round) {
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        click(pitch, QStyle::SC_ScrollBarAddLine);
        click(bar("HScrlSpd"), QStyle::SC_ScrollBarAddLine);
    }
    // The box comes once the event that hit the gap is over, and it does
    // not hold the window.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !boxes().empty(); }, 2000));
    QTest::qWait(50);
    const auto shown = boxes();
    ASSERT_EQ(shown.size(), 1U);
    EXPECT_EQ(shown[0]->windowModality(), Qt::NonModal);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(shown[0]->text().toStdString(), missing + ": no such entry point in " + library);
    EXPECT_TRUE(form->isEnabled());

    std::vector<std::string> expected;
    for (int round = 0; round < 2; ++round) {
        if (missing != "TARV_Speech")
            expected.push_back(R"(TARV_Speech(0, "82 b1 82 f1 82 c9 82 bf 82 cd"))");
        if (missing != "TARV_SetPitch")
            expected.push_back("TARV_SetPitch(0, " + std::to_string(3466 + 10 * round) + ")");
        expected.push_back("TARV_SetSpeed(0, " + std::to_string(1244 + 10 * round) + ")");
    }
    EXPECT_EQ(recorder.calls(), expected);
    EXPECT_EQ(label("LblPchVal"), "3476") << "the window shows what the user set";

    shown[0]->accept();
    form->close();
    const auto calls = recorder.calls();
    EXPECT_THAT(std::vector(calls.end() - 2, calls.end()), ElementsAre("TARV_Stop()", "TARV_Close()"));
}

// A press on the arrow of the bar whose entry point is missing, delivered
// through the window as the platform delivers it, so that a box in the way
// would keep the release from the bar: the bar would go on auto-repeating.
TEST_F(LackingSetPitch, APressThatHitsTheGapStillEndsWithItsRelease)
{
    openQuiet();
    auto* pitch = bar("HScrlPch");
    const QPoint arrow = pitch->mapTo(form.get(), centreOf(pitch, QStyle::SC_ScrollBarAddLine));
    QWindow* window = form->windowHandle();
    QTest::mousePress(window, Qt::LeftButton, {}, arrow);
    QTest::qWait(20); // the queued box comes up between press and release
    QTest::mouseRelease(window, Qt::LeftButton, {}, arrow);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes().empty(); }, 2000));
    boxes()[0]->accept();
    // Past the bar's auto-repeat delay, a runaway would have moved it on.
    QTest::qWait(1000);
    EXPECT_EQ(pitch->value(), 3456 + 10);
    EXPECT_EQ(label("LblPchVal"), "3466");
}

INSTANTIATE_TEST_SUITE_P(Form1, Lacking,
                         ::testing::Values(RECORDER_WITHOUT_SETPITCH_PATH, RECORDER_WITHOUT_SPEECH_PATH),
                         [](const auto& test) { return test.index == 0 ? "SetPitch" : "Speech"; });

// Code page 932 as the library must be able to walk it: every lead byte
// has its trail byte, and there is no NUL before the end.
::testing::AssertionResult wellFormed932(const std::string& hex)
{
    std::vector<int> bytes;
    for (size_t at = 0; at + 1 < hex.size(); at += 3)
        bytes.push_back(std::stoi(hex.substr(at, 2), nullptr, 16));
    for (size_t i = 0; i < bytes.size(); ++i) {
        const int b = bytes[i];
        if (b == 0)
            return ::testing::AssertionFailure() << "NUL at " << i;
        if ((b >= 0x81 && b <= 0x9f) || (b >= 0xe0 && b <= 0xfc)) {
            if (i + 1 >= bytes.size())
                return ::testing::AssertionFailure() << "lead byte without trail at the end";
            const int t = bytes[++i];
            if (t < 0x40 || t == 0x7f || t > 0xfc)
                return ::testing::AssertionFailure() << "bad trail byte at " << i;
        }
    }
    return ::testing::AssertionSuccess();
}

std::string spokenHex(const std::string& call)
{
    const auto open = call.find('"'), close = call.rfind('"');
    return call.substr(open + 1, close - open - 1);
}

TEST_F(Form1Test, AnyPastedTextArrivesAsWellFormed932)
{
    QString longText;
    for (int i = 0; i < 100000; ++i)
        longText += QChar(u"あaア①"[i % 4]);
    const struct {
        const char* name;
        QString text;
        size_t bytes; // 0: not checked
    } cases[] = {
        {"100 000 characters", longText, 175000},
        {"emoji, Hangul, combining mark", u"😀한e\u0301"_qs, 4},
        {"lone surrogates", QString(QChar(0xD800)) + u"あ"_qs + QChar(0xDFFF), 4},
        {"control characters", QString::fromLatin1("a\x01\x1b\x7f"), 4},
    };
    openQuiet();
    auto* box = control<QLineEdit>("Text1");
    auto* button = control<QPushButton>("CmdTest");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.reset();
        box->setFocus();
        QApplication::clipboard()->setText(c.text);
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(box->text().size(), c.text.size()) << "nothing pasted is lost";
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        const auto calls = recorder.calls();
        ASSERT_EQ(calls.size(), 1U);
        const std::string hex = spokenHex(calls[0]);
        EXPECT_TRUE(wellFormed932(hex));
        EXPECT_EQ((hex.size() + 1) / 3, c.bytes);
    }
}

} // namespace
