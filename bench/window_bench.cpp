// SPDX-License-Identifier: GPL-3.0-or-later
// The window: start-up beside a bare Qt window, the cost of each handler,
// the code page conversion, and how long a handler can hold the event loop.
#include "code_page_932.h"
#include "form1.h"
#include "speech_engine.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// Fractional milliseconds on the steady clock, which never goes backwards, so a change to the
// system time cannot skew a measurement.
double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Notes a widget's first paint.
class FirstPaint : public QObject {
public:
    bool painted = false;
    // Returning false lets the paint through to the widget. Once a paint has been seen, `painted`
    // stays true.
    bool eventFilter(QObject*, QEvent* event) override
    {
        painted = painted || event->type() == QEvent::Paint;
        return false;
    }
};

// Builds a window with make(), shows it, and returns when it has painted.
template <class Make>
auto shownAndPainted(Make make)
{
    // Lives only for this call, which is why the filter is removed from the window before it is
    // returned.
    FirstPaint paint;
    auto window = make();
    window->installEventFilter(&paint);
    window->show();
    // Handles pending events, at most 5 ms at a time, until the first Paint has reached the
    // window.
    while (!paint.painted)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    window->removeEventFilter(&paint);
    return window;
}

// The baseline for start-up: an empty widget of the same geometry with one label. The label is
// parented to the window, which owns and deletes it.
std::unique_ptr<QWidget> bareWindow()
{
    auto window = std::make_unique<QWidget>();
    window->setGeometry(76, 101, 391, 223);
    new QLabel(QStringLiteral("キャラクター"), window.get());
    return window;
}

SpeechEngine& engine(const char* path)
{
    // One engine per library path, loaded the first time that path is asked for and kept for the
    // rest of the process. A failed load ends the program with its error, since no benchmark can
    // run without the library.
    static std::map<std::string, std::unique_ptr<SpeechEngine>> engines;
    auto& slot = engines[path];
    if (!slot) {
        slot = std::make_unique<SpeechEngine>();
        if (!slot->load(path)) {
            std::fprintf(stderr, "%s\n", slot->error().c_str());
            std::exit(1);
        }
    }
    return *slot;
}

void BM_StartUp(benchmark::State& state)
{
    SpeechEngine& recorder = engine(RECORDER_PATH);
    double formMs = 0, bareMs = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        // The returned window is a temporary, destroyed at the end of this statement, so each
        // measured time includes building, showing, first paint and destruction.
        shownAndPainted([&] { return std::make_unique<Form1>(recorder); });
        formMs += msSince(start);
        start = Clock::now();
        shownAndPainted(bareWindow);
        bareMs += msSince(start);
    }
    const auto n = static_cast<double>(state.iterations());
    // These are averages over the iterations, and the ratio of the totals equals the ratio of the
    // averages: 50 runs totalling 500 ms and 100 ms give 10, 2 and 5.
    state.counters["form1_ms"] = formMs / n;
    state.counters["bare_ms"] = bareMs / n;
    state.counters["ratio"] = formMs / bareMs;
}
BENCHMARK(BM_StartUp)->Unit(benchmark::kMillisecond)->Iterations(50);

// Peak RSS of a process that shows one window: this program, run again.
long peakRssKb(const char* which)
{
    // Runs this program again with --rss=form1 or --rss=bare. Each window is then measured in a
    // fresh process, so the memory this process used in earlier benchmarks does not count. The
    // quotes keep a path with spaces as one word.
    const std::string command = "\"" + std::string(QCoreApplication::applicationFilePath().toStdString()) +
                                "\" --rss=" + which;
    std::FILE* pipe = popen(command.c_str(), "r");
    long kb = 0;
    if (pipe) {
        // A pipe that cannot be opened, or output that is not a number, reads as 0.
        if (std::fscanf(pipe, "%ld", &kb) != 1)
            kb = 0;
        pclose(pipe);
    }
    return kb;
}

void BM_PeakRss(benchmark::State& state)
{
    long form = 0, bare = 0;
    for (auto _ : state) {
        form = peakRssKb("form1");
        bare = peakRssKb("bare");
    }
    state.counters["form1_kb"] = static_cast<double>(form);
    state.counters["bare_kb"] = static_cast<double>(bare);
    state.counters["ratio"] = static_cast<double>(form) / static_cast<double>(bare);
}
// A single iteration, since each one launches two processes. The counters keep the last pair read.
BENCHMARK(BM_PeakRss)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ChangeHandler(benchmark::State& state)
{
    // The window is built once, outside the loop, so only the handler's work is timed.
    auto form = shownAndPainted([] { return std::make_unique<Form1>(engine(RECORDER_PATH)); });
    auto* bar = form->findChild<QScrollBar*>("HScrlVol");
    bool up = true;
    for (auto _ : state) {
        // Alternating up and down keeps the bar away from its ends, where a step would not move
        // it.
        bar->triggerAction(up ? QAbstractSlider::SliderSingleStepAdd : QAbstractSlider::SliderSingleStepSub);
        up = !up;
    }
}
BENCHMARK(BM_ChangeHandler)->Unit(benchmark::kMicrosecond);

void BM_ClickHandler(benchmark::State& state)
{
    auto form = shownAndPainted([] { return std::make_unique<Form1>(engine(RECORDER_PATH)); });
    auto* button = form->findChild<QPushButton*>("CmdTest");
    for (auto _ : state)
        button->click();
}
BENCHMARK(BM_ClickHandler)->Unit(benchmark::kMicrosecond);

QString longText()
{
    // Repeats a ten-character sentence until there are at least 100 000 UTF-16 units. Here that is
    // exactly 10 000 copies, so the truncate that follows changes nothing.
    QString text;
    while (text.size() < 100000)
        text += QStringLiteral("今日は良い天気です。");
    text.truncate(100000);
    return text;
}

void BM_ToCodePage932(benchmark::State& state)
{
    const QString text = longText();
    for (auto _ : state)
        benchmark::DoNotOptimize(code_page_932::encode(text.toStdU16String()));
    // 100 000 items per iteration, so the report reads as UTF-16 units converted per second.
    state.SetItemsProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_ToCodePage932)->Unit(benchmark::kMicrosecond);

// The longest any one handler keeps the event loop, over the bundled
// espeak-ng library: "テスト" with 100 000 characters, a bar, a choice, and
// closing the window while 200 texts are queued.
void BM_LongestBlock(benchmark::State& state)
{
    // TARVW_WAV_DIR is set to a scratch folder before engine() first loads the espeak-ng library.
    // The folder is removed at the end of the benchmark.
    const auto folder = std::filesystem::temp_directory_path() / "tarvw-bench-block";
    std::filesystem::create_directories(folder);
    ::setenv("TARVW_WAV_DIR", folder.c_str(), 1);
    SpeechEngine& espeak = engine(ESPEAK_PATH);
    double click = 0, change = 0, choose = 0, close = 0;
    for (auto _ : state) {
        auto form = shownAndPainted([&] { return std::make_unique<Form1>(espeak); });
        form->findChild<QLineEdit*>("Text1")->setText(longText());
        auto* button = form->findChild<QPushButton*>("CmdTest");
        auto start = Clock::now();
        // Only the first click of each iteration is timed. The 199 untimed clicks that follow
        // leave 200 texts queued when the window is closed.
        button->click();
        click = std::max(click, msSince(start));
        for (int i = 0; i < 199; ++i)
            button->click();
        start = Clock::now();
        form->findChild<QScrollBar*>("HScrlSpd")->triggerAction(QAbstractSlider::SliderPageStepAdd);
        change = std::max(change, msSince(start));
        auto* combo = form->findChild<QComboBox*>("Combo1");
        // The combo needs focus for the Down key to reach it and move the selection, as a user's
        // choice would.
        combo->setFocus();
        start = Clock::now();
        QTest::keyClick(combo, Qt::Key_Down);
        choose = std::max(choose, msSince(start));
        start = Clock::now();
        form->close();
        close = std::max(close, msSince(start));
    }
    state.counters["click_100k_ms"] = click;
    state.counters["change_ms"] = change;
    state.counters["choose_ms"] = choose;
    state.counters["close_while_speaking_ms"] = close;
    ::unsetenv("TARVW_WAV_DIR");
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_LongestBlock)->Iterations(5)->Unit(benchmark::kMillisecond);

int printPeakRss(const char* which)
{
    {
        auto window = std::strcmp(which, "form1") == 0
                          ? shownAndPainted([] { return std::unique_ptr<QWidget>(new Form1(engine(RECORDER_PATH))); })
                          : shownAndPainted(bareWindow);
        QApplication::processEvents();
    }
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:"))
            std::printf("%ld\n", std::strtol(line.c_str() + 6, nullptr, 10));
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    // Unless a platform is already chosen, Qt draws offscreen, so the benchmarks run without a
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // With exactly one --rss= argument, the process is the child of peakRssKb: it prints one
    // number and returns before any benchmark runs.
    if (argc == 2 && std::strncmp(argv[1], "--rss=", 6) == 0)
        return printPeakRss(argv[1] + 6);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
