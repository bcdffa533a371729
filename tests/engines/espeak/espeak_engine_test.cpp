// SPDX-License-Identifier: GPL-3.0-or-later
// The bundled espeak-ng library, loaded through the tool's own binding, with
// its speech written to WAV files so that what it says can be measured.
#include "code_page_932.h"
#include "speech_engine.h"
#include "wav_analysis.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <dlfcn.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string cp932(const std::string& utf8) { return code_page_932::encode(std::string_view(utf8)); }

std::string repeated(const std::string& utf8, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += utf8;
    return text;
}

class EspeakEngine : public ::testing::Test {
protected:
    fs::path folder = fs::temp_directory_path() / ("tarvw-wav-" + std::to_string(::getpid()) + "-" +
                                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
    SpeechEngine engine;
    int spoken = 0;

    void SetUp() override
    {
        fs::remove_all(folder);
        fs::create_directories(folder);
        ::setenv("TARVW_WAV_DIR", folder.c_str(), 1);
        ASSERT_TRUE(engine.load(ESPEAK_PATH)) << engine.error();
        engine.Open(0);
    }
    void TearDown() override
    {
        engine.Stop();
        engine.Close();
        ::unsetenv("TARVW_WAV_DIR");
        fs::remove_all(folder);
    }

    fs::path fileOf(int number, int chr) const
    {
        char name[32];
        std::snprintf(name, sizeof name, "%04d-c%d.wav", number, chr);
        return folder / name;
    }
    // Speaks utf8 and returns the file it will be written to.
    fs::path speak(int chr, const std::string& utf8)
    {
        engine.Speech(chr, cp932(utf8).c_str());
        return fileOf(++spoken, chr);
    }
    Wav heard(int chr, const std::string& utf8)
    {
        const fs::path path = speak(chr, utf8);
        EXPECT_TRUE(waitUntil([&] { return fs::exists(path); })) << path;
        return Wav::read(path);
    }
    void setVoice(int chr, int volume, int speed, int pitch)
    {
        engine.SetVolume(chr, volume, volume);
        engine.SetSpeed(chr, speed);
        engine.SetPitch(chr, pitch);
    }
};

const std::string sentence = "こんにちは、きょうはいいてんきですね";

TEST_F(EspeakEngine, DefaultsSitMidRange)
{
    for (const int chr : {0, 1}) {
        EXPECT_EQ(engine.GetVolume(chr), 65535);
        EXPECT_EQ(engine.GetSpeed(chr), 8413); // 175 words a minute
        EXPECT_EQ(engine.GetPitch(chr), 16549); // espeak-ng's 50
    }
    engine.SetSpeed(1, 100);
    EXPECT_EQ(engine.GetSpeed(1), 100);
    EXPECT_EQ(engine.GetSpeed(0), 8413);
}

TEST_F(EspeakEngine, HigherSpeedIsShorter)
{
    setVoice(0, 60000, 3000, 16549);
    const Wav slow = heard(0, sentence);
    setVoice(0, 60000, 20000, 16549);
    const Wav fast = heard(0, sentence);
    ASSERT_GT(slow.seconds(), 0.5);
    EXPECT_LT(fast.seconds(), 0.7 * slow.seconds());
}

TEST_F(EspeakEngine, VolumeScalesTheSoundPerChannel)
{
    setVoice(0, 0, 8413, 16549);
    const Wav silent = heard(0, sentence);
    setVoice(0, 15000, 8413, 16549);
    const Wav quiet = heard(0, sentence);
    setVoice(0, 60000, 8413, 16549);
    const Wav loud = heard(0, sentence);
    engine.SetVolume(0, 65534, 8000);
    const Wav leftHeavy = heard(0, sentence);

    ASSERT_EQ(silent.channels, 2);
    EXPECT_GT(silent.seconds(), 0.5);
    EXPECT_EQ(rms(silent.channel[0]), 0.0);
    EXPECT_GT(rms(quiet.channel[0]), 0.0);
    EXPECT_NEAR(rms(loud.channel[0]) / rms(quiet.channel[0]), 4.0, 0.2);
    EXPECT_NEAR(rms(leftHeavy.channel[0]) / rms(leftHeavy.channel[1]), 65534.0 / 8000, 0.3);
}

TEST_F(EspeakEngine, HigherPitchIsAHigherFundamental)
{
    setVoice(0, 60000, 8413, 3000);
    const Wav low = heard(0, sentence);
    setVoice(0, 60000, 8413, 30000);
    const Wav high = heard(0, sentence);
    const double lowHz = fundamentalHz(low.channel[0], low.rate);
    const double highHz = fundamentalHz(high.channel[0], high.rate);
    ASSERT_GT(lowHz, 0);
    EXPECT_GT(highHz, 1.3 * lowHz) << lowHz << " Hz, then " << highHz << " Hz";
}

TEST_F(EspeakEngine, TheTwoCharactersHaveVoicesOfTheirOwn)
{
    setVoice(0, 60000, 8413, 16549);
    setVoice(1, 60000, 8413, 16549);
    const Wav first = heard(0, sentence);
    const Wav second = heard(1, sentence);
    const double firstHz = fundamentalHz(first.channel[0], first.rate);
    const double secondHz = fundamentalHz(second.channel[0], second.rate);
    ASSERT_GT(firstHz, 0);
    EXPECT_GT(secondHz, 1.3 * firstHz) << firstHz << " Hz and " << secondHz << " Hz";
}

TEST_F(EspeakEngine, KanjiAreReadAsJapanese)
{
    const Wav kanji = heard(0, "今日は良い天気です");
    const Wav kana = heard(0, "きょうはよいてんきです");
    // "Chinese letter" for each of five kanji would take four times as long.
    EXPECT_NEAR(kanji.seconds() / kana.seconds(), 1.0, 0.3) << kanji.seconds() << " s against " << kana.seconds();
}

TEST_F(EspeakEngine, NumbersAndLatinWordsAreReadNotSpelled)
{
    // espeak-ng's Japanese voice alone spells a Latin word letter by letter
    // (エイチ イー エル エル オー), and MeCab leaves digits to it.
    const Wav word = heard(0, "Helloと言った");
    const Wav spelled = heard(0, "エイチイーエルエルオートイッタ");
    EXPECT_LT(word.seconds(), 0.8 * spelled.seconds()) << word.seconds() << " s against " << spelled.seconds();
    const Wav digits = heard(0, "12月1日");
    const Wav kana = heard(0, "じゅうにがつついたち");
    EXPECT_NEAR(digits.seconds() / kana.seconds(), 1.0, 0.15) << digits.seconds() << " s against " << kana.seconds();
}

TEST_F(EspeakEngine, StopCutsTheUtteranceAndDropsTheQueue)
{
    const fs::path first = speak(0, repeated("こんにちは", 3000));
    const fs::path second = speak(1, sentence);
    // Some sound first: an utterance cut before any is not published.
    const fs::path part = first.string() + ".part";
    ASSERT_TRUE(waitUntil([&] { std::error_code e; return fs::file_size(part, e) > 44 && !e; }));
    engine.Stop();
    ASSERT_TRUE(waitUntil([&] { return fs::exists(first); }));
    // 3000 greetings last about forty minutes.
    EXPECT_LT(Wav::read(first).seconds(), 600.0);

    // Whatever comes after a stop is spoken again.
    const fs::path third = speak(0, "はい");
    ASSERT_TRUE(waitUntil([&] { return fs::exists(third); }));
    EXPECT_FALSE(fs::exists(second));
}

TEST_F(EspeakEngine, CloseWithSpeechQueuedReturns)
{
    const fs::path first = speak(0, repeated("こんにちは", 3000));
    for (int i = 0; i < 5; ++i)
        speak(1, repeated("さようなら", 3000));
    ASSERT_TRUE(waitUntil([&] { return fs::exists(first.string() + ".part"); }));
    auto closing = std::async(std::launch::async, [this] { engine.Close(); });
    EXPECT_EQ(closing.wait_for(10s), std::future_status::ready) << "TARV_Close hangs";
    closing.wait();
    EXPECT_FALSE(fs::exists(fileOf(2, 1)));
}

TEST_F(EspeakEngine, BadAndLongTextGoesThroughWithoutHarm)
{
    // Stray trail bytes, an undefined lead byte, and a lead byte cut off by the NUL.
    const std::string bad = "\x80\xa0\x82\xa0\xff\x82\xa2\xfd\x82";
    engine.Speech(0, bad.c_str());
    const fs::path badFile = fileOf(++spoken, 0);
    ASSERT_TRUE(waitUntil([&] { return fs::exists(badFile); }));
    EXPECT_GT(Wav::read(badFile).seconds(), 0.1) << "the valid あい is still spoken";

    // A text of 160,000 characters, cut short; what follows it and an empty
    // text are spoken as ever.
    const std::string longText = cp932(repeated("あいうえおabc123", 10000));
    engine.Speech(1, longText.c_str());
    ++spoken;
    engine.Stop();
    engine.Speech(0, "");
    ++spoken;
    const Wav after = heard(0, "はい");
    EXPECT_GT(after.seconds(), 0.1);
    EXPECT_GT(rms(after.channel[0]), 0.01);
}

// The tool calls from one thread, but the library's own speech thread runs
// beside it; here the entry points race each other too, for ThreadSanitizer.
TEST_F(EspeakEngine, SpeechStopAndCloseFromRacingThreads)
{
    void* library = dlopen(ESPEAK_PATH, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr);
    tarvw::Functions tarv;
    ASSERT_EQ(tarv.load([library](const char* name) { return dlsym(library, name); }), nullptr);
    const std::string text = cp932(sentence);

    std::atomic<bool> go{false};
    auto racer = [&go](auto body) {
        return std::thread([&go, body] {
            while (!go)
                std::this_thread::yield();
            for (int i = 0; i < 100; ++i)
                body(i);
        });
    };
    std::thread threads[] = {
        racer([&](int i) { tarv.Speech(i % 2, text.c_str()); }),
        racer([&](int i) { tarv.SetSpeed(i % 2, 100 * i); tarv.Stop(); tarv.GetNotifyStatus(); }),
        racer([&](int i) {
            if (i % 10 == 0) {
                tarv.Close();
                tarv.Open(0);
            }
        }),
    };
    go = true;
    for (auto& thread : threads)
        thread.join();
    tarv.Close();
    EXPECT_EQ(tarv.GetNotifyStatus(), 0);
    dlclose(library);
}

TEST(EspeakEngineClosed, CallsOutsideOpenAndCloseDoNothing)
{
    SpeechEngine engine;
    ASSERT_TRUE(engine.load(ESPEAK_PATH)) << engine.error();
    EXPECT_EQ(engine.GetSpeed(0), 0);
    engine.SetSpeed(0, 5);
    engine.Speech(0, "\x82\xa0");
    engine.Stop();
    engine.Close();
    engine.Open(0);
    EXPECT_EQ(engine.GetSpeed(0), 8413);
    EXPECT_EQ(engine.GetSpeed(2), 0) << "no third character";
    engine.SetSpeed(-1, 5);
    engine.Speech(7, "\x82\xa0");
    engine.Close();
    engine.Close();
    EXPECT_EQ(engine.GetPitch(1), 0);
    engine.Speech(0, "\x82\xa0");
}

// The speech libraries behind the bundled one (espeak-ng and the sound
// libraries it brings, MeCab, ICU's users) cost a start-up tens of
// libraries to map and link. They are loaded by the library's speech
// thread after TARV_Open, never by the caller's dlopen.
bool mapped(const std::string& name)
{
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find(name) != std::string::npos)
            return true;
    return false;
}

TEST(EspeakEngineLoading, TheCallersDlopenMapsNoneOfTheSpeechLibraries)
{
    if (mapped("libespeak-ng.so"))
        GTEST_SKIP() << "an earlier test in this process has loaded them; ctest runs each test alone";
    SpeechEngine engine;
    ASSERT_TRUE(engine.load(ESPEAK_PATH)) << engine.error();
    for (const char* name : {"libespeak-ng.so", "libmecab.so", "libpcaudio.so", "libpulse.so", "libtarvw-espeak-core.so"})
        EXPECT_FALSE(mapped(name)) << name;
    engine.Open(0);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!(mapped("libespeak-ng.so") && mapped("libmecab.so")) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(mapped("libtarvw-espeak-core.so"));
    EXPECT_TRUE(mapped("libespeak-ng.so") && mapped("libmecab.so")) << "the speech thread loads them";
    engine.Close();
}

} // namespace
