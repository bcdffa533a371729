// SPDX-License-Identifier: GPL-3.0-or-later
// The window's logic without a toolkit, over the recording library: what
// each event sends and shows. Every face forwards its events to this.
#include "check_window.h"
#include "close_requests.h"
#include "recorder_client.h"
#include "speech_engine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

using ::testing::ElementsAre;
using namespace layout;

namespace {

// The controls' state as plain values; what a face would show.
class FakeView : public CheckWindowView {
public:
    std::u16string comboText() const override { return combo; }
    void selectComboItem(int index) override { combo = characterNames[static_cast<size_t>(index)]; }
    std::u16string text1() const override { return text; }
    int scrollPosition(Control bar) const override { return positions.at(bar); }
    void setScrollPosition(Control bar, int position) override { positions[bar] = position; }
    void setCaption(Control label, std::u16string_view caption) override { captions[label] = caption; }
    int32_t nativeHandle() const override { return 0x1234; }
    void reportLater(const std::string& message) override { reports.push_back(message); }

    std::u16string combo;
    std::u16string text = u"こんにちは";
    std::map<Control, int> positions;
    std::map<Control, std::u16string> captions;
    std::vector<std::string> reports;
};

class CheckWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(engine.load(RECORDER_PATH)) << engine.error();
        ASSERT_TRUE(recorder.attach(RECORDER_PATH));
        recorder.reset();
        recorder.report(7, 8, 1234, 2345, 3456, 40000);
    }

    SpeechEngine engine;
    RecorderClient recorder;
    FakeView view;
};

TEST_F(CheckWindowTest, LoadOpensReadsAndShowsTheFirstCharacter)
{
    CheckWindow window(engine, view);
    window.Form1_Load();
    EXPECT_THAT(recorder.calls(),
                ElementsAre("TARV_Open(4660)", "TARV_GetVolume(0)", "TARV_GetVolume(1)", "TARV_GetSpeed(0)",
                            "TARV_GetSpeed(1)", "TARV_GetPitch(0)", "TARV_GetPitch(1)",
                            "TARV_SetVolume(0, 60000, 60000)", "TARV_SetVolume(1, 60000, 60000)"));
    EXPECT_EQ(view.combo, u"ソラン");
    EXPECT_EQ(view.positions, (std::map<Control, int>{{HScrlVol, 30000}, {HScrlSpd, 1234}, {HScrlPch, 3456}}));
    EXPECT_EQ(view.captions,
              (std::map<Control, std::u16string>{{LblVolVal, u"60000"}, {LblSpdVal, u"1234"}, {LblPchVal, u"3456"}}));
}

// The second character's pitch was reported past the bar's end: the bar
// stands at the end, but the library and the label get what was reported.
TEST_F(CheckWindowTest, ChoosingACharacterResendsItsRowAndClampsOnlyTheBar)
{
    CheckWindow window(engine, view);
    window.Form1_Load();
    recorder.reset();
    view.combo = u"ミルネ";
    window.Combo1_Click();
    EXPECT_THAT(recorder.calls(),
                ElementsAre("TARV_SetVolume(1, 60000, 60000)", "TARV_SetSpeed(1, 2345)", "TARV_SetPitch(1, 40000)"));
    EXPECT_EQ(view.positions[HScrlPch], 32767);
    EXPECT_EQ(view.captions[LblPchVal], u"40000");
}

TEST_F(CheckWindowTest, EachBarChangesItsFieldOfTheSelectedCharacter)
{
    CheckWindow window(engine, view);
    window.Form1_Load();
    recorder.reset();
    view.positions[HScrlVol] = 32767;
    window.HScrlVol_Change();
    view.combo = u""; // no selection counts as the second character
    view.positions[HScrlSpd] = 50;
    window.HScrlSpd_Change();
    view.positions[HScrlPch] = 0;
    window.HScrlPch_Change();
    EXPECT_THAT(recorder.calls(),
                ElementsAre("TARV_SetVolume(0, 65534, 65534)", "TARV_SetSpeed(1, 50)", "TARV_SetPitch(1, 0)"));
    EXPECT_EQ(window.settings()[0].Vol, 32767);
    EXPECT_EQ(window.settings()[1].Spd, 50);
    EXPECT_EQ(view.captions[LblVolVal], u"65534");
}

// Each bar's row in the table is wired to the controls on its own line of
// the window: its caption names it and its value label stands beside it,
// and every scroll bar of the window has exactly one row.
TEST(SettingBars, EachBarGoesWithTheLabelsOnItsLine)
{
    size_t bars = 0;
    for (const ControlLayout& c : controls) {
        if (c.kind != HScrollBar)
            continue;
        ++bars;
        SCOPED_TRACE(c.name);
        const SettingBar& b = settingBar(c.id);
        EXPECT_EQ(b.bar, c.id);
        EXPECT_EQ(of(b.label).kind, Label);
        EXPECT_EQ(of(b.label).place.top, c.place.top);
        EXPECT_GT(of(b.label).place.left, c.place.left);
        ASSERT_TRUE(captionLabel(c.id).has_value());
        EXPECT_EQ(of(*captionLabel(c.id)).place.top, c.place.top);
        EXPECT_LT(of(*captionLabel(c.id)).place.left, c.place.left);
    }
    EXPECT_EQ(bars, settingBars.size());
    EXPECT_EQ(settingBar(HScrlVol).factor, VolumeFactor);
}

// One handler serves every bar: moving one sends only its own call, scaled
// by its own factor, and sets only its own label.
TEST_F(CheckWindowTest, OneHandlerServesEveryBar)
{
    const struct {
        Control bar;
        int position;
        const char* call;
        Control label;
        std::u16string_view shown;
    } cases[] = {
        {HScrlVol, 100, "TARV_SetVolume(0, 200, 200)", LblVolVal, u"200"},
        {HScrlSpd, 101, "TARV_SetSpeed(0, 101)", LblSpdVal, u"101"},
        {HScrlPch, 102, "TARV_SetPitch(0, 102)", LblPchVal, u"102"},
    };
    CheckWindow window(engine, view);
    window.Form1_Load();
    for (const auto& c : cases) {
        SCOPED_TRACE(of(c.bar).name);
        recorder.reset();
        const auto captions = view.captions;
        view.positions[c.bar] = c.position;
        window.HScrl_Change(c.bar);
        EXPECT_THAT(recorder.calls(), ElementsAre(c.call));
        for (const auto& [label, caption] : captions)
            EXPECT_EQ(view.captions[label], label == c.label ? c.shown : caption) << of(label).name;
    }
}

TEST_F(CheckWindowTest, TestSendsTheTextAsCodePage932AndUnloadClosesOnce)
{
    CheckWindow window(engine, view);
    window.Form1_Load();
    recorder.reset();
    window.CmdTest_Click();
    view.text = singleLine(u"a\r\nb\tc\nd\re");
    window.CmdTest_Click();
    window.Form1_Unload();
    window.Form1_Unload();
    EXPECT_THAT(recorder.calls(), ElementsAre(R"(TARV_Speech(0, "82 b1 82 f1 82 c9 82 bf 82 cd"))",
                                              R"(TARV_Speech(0, "61 20 62 20 63 20 64 20 65"))", "TARV_Stop()",
                                              "TARV_Close()"));
}

TEST(SingleLine, LineBreaksAndTabsBecomeOneSpaceEach)
{
    const struct {
        std::u16string_view in, out;
    } cases[] = {
        {u"", u""},           {u"a\nb", u"a b"},   {u"a\r\nb", u"a b"},     {u"a\rb", u"a b"},
        {u"a\n\nb", u"a  b"}, {u"\r\n", u" "},     {u"a\tb\t", u"a b "},    {u"a\n\rb", u"a  b"},
        {u"日本\r\n語", u"日本 語"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(singleLine(c.in), c.out);
}

TEST(Layout, TheWindowAsDrawn)
{
    EXPECT_EQ(toPixels(clientArea.width, 96), 391);
    EXPECT_EQ(toPixels(clientArea.height, 96), 223);
    EXPECT_EQ(toPixels(clientArea.width, 144), 587); // 586.5 rounds up, as MulDiv does
    EXPECT_THAT(focusOrder(), ElementsAre(Combo1, HScrlVol, HScrlSpd, HScrlPch, Text1, CmdTest));
    EXPECT_EQ(accessibleName(HScrlVol), u"Volume");
    EXPECT_EQ(accessibleName(Combo1), u"キャラクター");
    EXPECT_EQ(accessibleName(Text1), u"テキスト");
    for (size_t i = 0; i < controls.size(); ++i)
        EXPECT_EQ(static_cast<size_t>(controls[i].id), i) << controls[i].name << " is out of place in the table";
}

TEST(ValueText, DigitsWithAMinusSignAndNothingElse)
{
    EXPECT_EQ(valueText(60000), u"60000");
    EXPECT_EQ(valueText(0), u"0");
    EXPECT_EQ(valueText(-5), u"-5");
    EXPECT_EQ(valueText(INT32_MIN), u"-2147483648");
    EXPECT_EQ(scrollPosition(-1), 0);
    EXPECT_EQ(scrollPosition(40000), 32767);
}

TEST(CloseRequests, TheFirstClosesAnotherEndsOnlyWhileACallIsStuck)
{
    using close_requests::Action;
    close_requests::Requests requests;
    EXPECT_FALSE(requests.closing());
    // No call under way, or one that runs: the first request closes.
    EXPECT_EQ(requests.request(1000, 5000), Action::close);
    EXPECT_TRUE(requests.closing());
    // Within 50 ms of the first: the same request, sent twice at once.
    EXPECT_EQ(requests.request(1049, 5000), Action::wait);
    // The close going its ordinary way: no call, or one just made.
    EXPECT_EQ(requests.request(2000, -1), Action::wait);
    EXPECT_EQ(requests.request(2000, 49), Action::wait);
    // A call that has held the window for 50 ms: the user insists.
    EXPECT_EQ(requests.request(1050, 50), Action::endNow);
    EXPECT_EQ(requests.request(9000, 4000), Action::endNow);
}

TEST(CloseRequests, NeverRefusedAndDecidedWithoutState)
{
    using close_requests::Action;
    using close_requests::decide;
    // A call stuck for ever still lets the first request close.
    static_assert(decide(false, 0, 1000000) == Action::close);
    static_assert(decide(false, 1000000, -1) == Action::close);
    static_assert(decide(true, 50, 50) == Action::endNow);
    static_assert(decide(true, 49, 1000) == Action::wait);
    static_assert(decide(true, 1000, -1) == Action::wait);
    EXPECT_EQ(close_requests::stuckMs, 50);
}

} // namespace
