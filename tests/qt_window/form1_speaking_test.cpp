// SPDX-License-Identifier: GPL-3.0-or-later
// The window over the bundled espeak-ng library, hammered.
#include "form1.h"
#include "speech_engine.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

namespace fs = std::filesystem;

namespace {

// The names of the process's threads, less Qt's thread pool, whose workers
// come and go on their own time.
std::multiset<std::string> threads()
{
    std::multiset<std::string> names;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (!name.starts_with("Thread (pooled"))
            names.insert(name);
    }
    return names;
}

size_t filesIn(const fs::path& folder, const std::string& ending)
{
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        count += entry.path().string().ends_with(ending);
    return count;
}

TEST(Form1Speaking, TwoHundredPressesThenCloseWhileItSpeaks)
{
    const fs::path folder = fs::temp_directory_path() / ("tarvw-hammer-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    ::setenv("TARVW_WAV_DIR", folder.c_str(), 1);
    SpeechEngine engine;
    ASSERT_TRUE(engine.load(ESPEAK_PATH)) << engine.error();

    // espeak-ng keeps one thread of its own once started, and Qt starts some
    // when a window is first shown: count after a first run that spoke, as
    // the library loads espeak-ng only when a text comes or a moment after
    // Open.
    auto open = [&engine] {
        auto form = std::make_unique<Form1>(engine);
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        return form;
    };
    {
        auto first = open();
        first->findChild<QLineEdit*>("Text1")->setText(u"あ"_qs);
        auto* press = first->findChild<QPushButton*>("CmdTest");
        QTest::mouseClick(press, Qt::LeftButton, {}, press->rect().center());
        EXPECT_TRUE(QTest::qWaitFor([&] { return filesIn(folder, ".wav") == 1; }, 10000)) << "the first run spoke";
        first->close();
        for (const auto& entry : fs::directory_iterator(folder))
            fs::remove(entry.path());
    }
    const auto threadsBefore = threads();

    auto form = open();
    auto* box = form->findChild<QLineEdit*>("Text1");
    auto* button = form->findChild<QPushButton*>("CmdTest");
    auto* volume = form->findChild<QScrollBar*>("HScrlVol");
    QString text;
    for (int i = 0; i < 500; ++i)
        text += u"今日は良い天気です。"_qs;
    box->setText(text);

    for (int i = 0; i < 200; ++i)
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    // Still answering the user while the library works through the queue.
    volume->setFocus();
    QTest::keyClick(volume, Qt::Key_Home);
    EXPECT_EQ(volume->value(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return filesIn(folder, ".part") == 1; }, 10000)) << "it is speaking";

    const auto start = std::chrono::steady_clock::now();
    form->close();
    const auto took = std::chrono::steady_clock::now() - start;
    RecordProperty("close_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    EXPECT_LT(took, std::chrono::seconds(5)) << "closing waits on the speech";

    // Closed and joined: the cut utterance was finished off, no other began,
    // and every thread the library started is gone.
    EXPECT_EQ(filesIn(folder, ".part"), 0U);
    EXPECT_LT(filesIn(folder, ".wav"), 200U);
    EXPECT_EQ(threads(), threadsBefore);

    form.reset();
    ::unsetenv("TARVW_WAV_DIR");
    fs::remove_all(folder);
}

} // namespace
