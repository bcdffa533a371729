// SPDX-License-Identifier: GPL-3.0-or-later
// The espeak-ng library's WAV files are whole or absent, and its queue is
// bounded: through the real library where the library decides, and on the
// writer itself where a case would take gigabytes.
#include "code_page_932.h"
#include "speech_engine.h"
#include "wav_analysis.h"
#include "wav_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// "はい" and "こんにちは" in code page 932.
const char* const yes = "\x82\xcd\x82\xa2";
const std::string greeting = "\x82\xb1\x82\xf1\x82\xc9\x82\xbf\x82\xcd";

std::string contents(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void plant(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

uint32_t u32At(const std::string& bytes, size_t at)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes.at(at + static_cast<size_t>(i)));
    return value;
}

// The header's two sizes agree with the file's length.
void expectWholeWav(const fs::path& path)
{
    const std::string bytes = contents(path);
    ASSERT_GE(bytes.size(), 44u) << path;
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(u32At(bytes, 4), bytes.size() - 8) << path;
    EXPECT_EQ(u32At(bytes, 40), bytes.size() - 44) << path;
}

class Folder : public ::testing::Test {
protected:
    fs::path folder = fs::temp_directory_path() / ("tarvw-wav-" + std::to_string(::getpid()) + "-" +
                                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
    void SetUp() override
    {
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }
};

// The library with its speech going to the folder.
std::string codePage932(const std::string& utf8);

class EspeakWav : public Folder {
protected:
    SpeechEngine engine;
    void open()
    {
        ::setenv("TARVW_WAV_DIR", folder.c_str(), 1);
        ASSERT_TRUE(engine.load(ESPEAK_PATH)) << engine.error();
        engine.Open(0);
    }
    void TearDown() override
    {
        engine.Stop();
        engine.Close();
        ::unsetenv("TARVW_WAV_DIR");
        Folder::TearDown();
    }
    // The file the library wrote number-th (from 1), spoken by chr.
    fs::path wavFile(size_t number, int chr) const
    {
        char name[32];
        std::snprintf(name, sizeof name, "%04zu-c%d.wav", number, chr);
        return folder / name;
    }
    // Each text spoken by character 0, then each by character 1, in the
    // library's own files: [character][text], or nothing if the last never came.
    std::vector<std::vector<Wav>> spokenByBoth(const std::vector<std::string>& texts)
    {
        open();
        for (const int chr : {0, 1})
            for (const std::string& text : texts)
                engine.Speech(chr, codePage932(text).c_str());
        const size_t count = texts.size();
        if (!waitUntil([&] { return fs::exists(wavFile(2 * count, 1)); }, 120s))
            return {};
        std::vector<std::vector<Wav>> heard(2);
        for (const int chr : {0, 1})
            for (size_t i = 0; i < count; ++i)
                heard[static_cast<size_t>(chr)].push_back(Wav::read(wavFile(static_cast<size_t>(chr) * count + i + 1, chr)));
        return heard;
    }
};

// UTF-8 test text as the code page 932 bytes the library takes.
std::string codePage932(const std::string& utf8)
{
    const std::string bytes = code_page_932::encode(std::string_view(utf8));
    // Every character has its form: the only "?" are the text's own.
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '?'), std::count(utf8.begin(), utf8.end(), '?')) << utf8;
    return bytes;
}

// How far a word's pitch falls from its start to its end: the median of
// its first voiced sixth against that of its last, within the first and the
// last mora of the three-mora words below.
double fallInSemitones(const Wav& wav)
{
    std::vector<double> voiced = pitchTrack(wav.channel.at(0), wav.rate);
    std::erase(voiced, 0.0);
    if (voiced.size() < 12)
        return 0;
    const auto sixth = static_cast<long>(voiced.size() / 6);
    auto median = [](std::vector<double> values) {
        std::nth_element(values.begin(), values.begin() + long(values.size() / 2), values.end());
        return values[values.size() / 2];
    };
    const double start = median({voiced.begin(), voiced.begin() + sixth});
    const double end = median({voiced.end() - sixth, voiced.end()});
    return semitonesBetween(end, start);
}

// Words told apart by their accent alone: the first of each pair falls
// after its first mora (鮭 サ＼ケ), its partner does not (酒 サケ, 居間
// イマ＼). Both characters' voices, at their default pitch and the
// bottom and top of the bar.
TEST_F(EspeakWav, WordsThatDifferOnlyByAccentSoundApart)
{
    const std::pair<const char*, const char*> pairs[] = {
        {"鮭が", "酒が"}, {"今が", "居間が"}, {"秋が", "空きが"}, {"海が", "膿が"}};
    open();
    struct Said {
        int chr;
        int32_t pitch;
        const char* falls;
        const char* partner;
    };
    std::vector<Said> said;
    for (const int chr : {0, 1})
        for (const int32_t pitch : {16549, 0, 32767})
            for (const auto& [falls, partner] : pairs)
                said.push_back({chr, pitch, falls, partner});
    for (const Said& s : said) {
        engine.SetPitch(s.chr, s.pitch);
        engine.Speech(s.chr, codePage932(s.falls).c_str());
        engine.Speech(s.chr, codePage932(s.partner).c_str());
    }
    ASSERT_TRUE(waitUntil([&] { return fs::exists(wavFile(2 * said.size(), said.back().chr)); }, 120s));
    for (size_t i = 0; i < said.size(); ++i) {
        const Said& s = said[i];
        const double falls = fallInSemitones(Wav::read(wavFile(2 * i + 1, s.chr)));
        const double partner = fallInSemitones(Wav::read(wavFile(2 * i + 2, s.chr)));
        EXPECT_GE(falls - partner, 2.0) << s.falls << " against " << s.partner << ", character " << s.chr
                                        << ", pitch " << s.pitch << ": falls " << falls << " st, partner " << partner << " st";
    }
}

// A question rises at its end where the same words told fall.
TEST_F(EspeakWav, AQuestionEndsHigherThanAStatement)
{
    open();
    engine.Speech(0, codePage932("駅までは遠いですか？").c_str());
    engine.Speech(0, codePage932("駅までは遠いですか。").c_str());
    ASSERT_TRUE(waitUntil([&] { return fs::exists(folder / "0002-c0.wav"); }, 60s));
    const double asked = fallInSemitones(Wav::read(folder / "0001-c0.wav"));
    const double told = fallInSemitones(Wav::read(folder / "0002-c0.wav"));
    EXPECT_GE(told - asked, 2.0) << "the question falls " << asked << " st from start to end, the statement " << told;
}

// A sentence moves: from its 10th to its 90th percentile of pitch, at least
// four semitones, where a flat voice stays within one.
TEST_F(EspeakWav, ASentenceSpansFourSemitonesAtLeast)
{
    open();
    engine.Speech(0, codePage932("昨日は友達と駅前の新しい喫茶店でコーヒーを飲みました。").c_str());
    engine.Speech(1, codePage932("来週の日曜日に、家族で山へ行く予定です。").c_str());
    ASSERT_TRUE(waitUntil([&] { return fs::exists(folder / "0002-c1.wav"); }, 60s));
    for (const char* name : {"0001-c0.wav", "0002-c1.wav"}) {
        const Wav wav = Wav::read(folder / name);
        const std::vector<double> track = pitchTrack(wav.channel.at(0), wav.rate);
        const double low = voicedPercentile(track, 0.1), high = voicedPercentile(track, 0.9);
        ASSERT_GT(low, 0) << name;
        EXPECT_GE(semitonesBetween(low, high), 4.0) << name << ": " << low << " to " << high << " Hz";
    }
}

// Tokyo speech devoices the す of です and ます at a sentence's end: its
// last 120 ms are mostly breath, where a sentence ending in a voiced mora
// stays voiced to its end. Both voices.
TEST_F(EspeakWav, PoliteEndingsEndInBreathNotVoice)
{
    struct Said {
        const char* text;
        bool devoiced;
    };
    const Said said[] = {
        {"学生です。", true},
        {"毎朝走ります。", true},
        {"これは私の本です。", true},
        {"これは私の本だよ。", false},
        {"毎朝走りました。", false},
    };
    std::vector<std::string> texts;
    for (const Said& s : said)
        texts.emplace_back(s.text);
    const auto heard = spokenByBoth(texts);
    ASSERT_FALSE(heard.empty());
    for (const int chr : {0, 1})
        for (size_t i = 0; i < std::size(said); ++i) {
            const Wav& wav = heard[static_cast<size_t>(chr)][i];
            const std::vector<double> track = pitchTrack(wav.channel.at(0), wav.rate, 5);
            const double voiced = voicedShare(lastOfTheSound(track, loudness(wav.channel.at(0), wav.rate), 120));
            if (said[i].devoiced)
                EXPECT_LE(voiced, 0.6) << said[i].text << ", character " << chr;
            else
                EXPECT_GE(voiced, 0.75) << said[i].text << ", character " << chr;
        }
}

// ッ before the p-row is a closure: silence, then the p's release, not a
// breath of [h] running into it.
TEST_F(EspeakWav, TheClosureBeforeThePRowIsSilent)
{
    const char* const words[] = {"一匹", "葉っぱ", "六百", "はっぴょう"};
    open();
    for (const char* word : words)
        engine.Speech(0, codePage932(word).c_str());
    ASSERT_TRUE(waitUntil([&] { return fs::exists(folder / "0004-c0.wav"); }, 60s));
    for (size_t i = 0; i < std::size(words); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%04zu-c0.wav", i + 1);
        const Wav wav = Wav::read(folder / name);
        EXPECT_GE(longestInnerSilenceMs(loudness(wav.channel.at(0), wav.rate)), 40) << words[i];
    }
}

// Declination: over sentences of two clauses or more, the last third of
// each peaks at least 3 semitones under its first third on average, the
// clause after 、 going on lower though it is synthesised on its own.
// Both voices.
TEST_F(EspeakWav, ASentenceEndsLowerThanItStarts)
{
    const char* const sentences[] = {
        "明日は朝から雨が降るそうです。",
        "駅の近くに新しい図書館ができました。",
        "昨日、友達と一緒に映画を見に行きました。",
        "この道をまっすぐ行くと、右側に大きな公園があります。",
        "私は毎朝、公園を散歩します。",
    };
    const size_t count = std::size(sentences);
    const auto heard = spokenByBoth({std::begin(sentences), std::end(sentences)});
    ASSERT_FALSE(heard.empty());
    for (const int chr : {0, 1}) {
        double sum = 0;
        for (size_t i = 0; i < count; ++i) {
            const Wav& wav = heard[static_cast<size_t>(chr)][i];
            sum += peakDeclination(pitchTrack(wav.channel.at(0), wav.rate, 5));
        }
        EXPECT_GE(sum / double(count), 3.0) << "character " << chr;
    }
}

TEST_F(EspeakWav, NumbersGoOnAfterTheHighestFileThere)
{
    plant(folder / "0007-c1.wav", "an earlier run");
    plant(folder / "0003-c0.wav.part", "a crashed run");
    plant(folder / "notes-c0.wav", "not ours");
    open();
    engine.Speech(0, yes);
    engine.Speech(1, yes);
    ASSERT_TRUE(waitUntil([&] { return fs::exists(folder / "0009-c1.wav"); }));
    EXPECT_EQ(contents(folder / "0007-c1.wav"), "an earlier run");
    expectWholeWav(folder / "0008-c0.wav");
    expectWholeWav(folder / "0009-c1.wav");
    EXPECT_GT(Wav::read(folder / "0008-c0.wav").seconds(), 0.1);
}

TEST_F(EspeakWav, NumbersGoOnPastTheLargestSignedInt)
{
    plant(folder / "2147483647-c0.wav", "an earlier run");
    open();
    engine.Speech(0, yes);
    engine.Speech(1, yes);
    ASSERT_TRUE(waitUntil([&] { return fs::exists(folder / "2147483649-c1.wav"); }));
    expectWholeWav(folder / "2147483648-c0.wav");
    expectWholeWav(folder / "2147483649-c1.wav");
}

TEST_F(EspeakWav, APlantedLinkIsNeitherFollowedNorReplaced)
{
    open();
    const fs::path victim = folder / "victim";
    plant(victim, "keep me");
    // After Open, which has looked for the highest number: the name the
    // first utterance would be written under. It takes the next free one.
    fs::create_symlink(victim, folder / "0001-c0.wav.part");
    ::testing::internal::CaptureStderr();
    engine.Speech(0, yes);
    engine.Speech(0, yes);
    const bool written = waitUntil([&] { return fs::exists(folder / "0003-c0.wav"); });
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(written) << "both utterances are written, past the taken name";
    EXPECT_EQ(contents(victim), "keep me");
    EXPECT_TRUE(fs::is_symlink(folder / "0001-c0.wav.part"));
    EXPECT_FALSE(fs::exists(folder / "0001-c0.wav"));
    EXPECT_EQ(err, "");
    expectWholeWav(folder / "0002-c0.wav");
    expectWholeWav(folder / "0003-c0.wav");
}

long residentKiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:"))
            return std::stol(line.substr(6));
    return 0;
}

TEST_F(EspeakWav, EmptyTextsCountAgainstTheQueueLimit)
{
    open();
    // Prepared first: its voices and dictionary are not counted below.
    engine.Speech(0, yes);
    ASSERT_TRUE(waitUntil([&] { return engine.GetNotifyStatus() == 0; }));
    // Spoken for minutes: everything after it waits in the queue.
    std::string longText;
    while (longText.size() < 200000)
        longText += greeting;
    ::testing::internal::CaptureStderr();
    engine.Speech(0, longText.c_str());
    const long before = residentKiB();
    for (int i = 0; i < 500000; ++i)
        engine.Speech(0, "");
    const long grown = residentKiB() - before;
    engine.Stop();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("8 MiB"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    // Each waiting text's place in the queue is counted: about the limit.
    // Not under a sanitizer, whose shadow memory multiplies every
    // allocation's cost.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_LT(grown, 24 * 1024) << "KiB";
#else
    (void)grown;
#endif
}

TEST_F(Folder, TwoProcessesWritingOneFolderLoseNothing)
{
    // Started together, both find the folder empty and count from 1.
    const fs::path err1 = folder.string() + ".err1", err2 = folder.string() + ".err2";
    const std::string speak = std::string("TARVW_WAV_DIR='") + folder.c_str() + "' '" + SPEAK_ONCE_PATH + "' '" +
                              ESPEAK_PATH + "' '" + yes + "' '" + yes + "' '" + yes + "'";
    const std::string command = speak + " 2>'" + err1.string() + "' & one=$!; " + speak + " 2>'" + err2.string() +
                                "' & two=$!; wait $one && wait $two";
    EXPECT_EQ(std::system(command.c_str()), 0);
    const std::string errors = contents(err1) + contents(err2);
    fs::remove(err1);
    fs::remove(err2);
    EXPECT_EQ(errors, "");
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        files.push_back(entry.path());
    EXPECT_EQ(files.size(), 6u) << "three utterances from each";
    for (const fs::path& file : files) {
        EXPECT_TRUE(file.string().ends_with("-c0.wav")) << file;
        expectWholeWav(file);
    }
}

TEST_F(EspeakWav, TextPastTheQueueLimitIsDroppedWithOneLinePerRun)
{
    open();
    // 3 MiB each: the first is taken to be spoken, two wait, the rest of the
    // run is over 8 MiB.
    std::string big;
    while (big.size() < (size_t{3} << 20))
        big += greeting;
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 6; ++i)
        engine.Speech(1, big.c_str());
    engine.Stop();
    for (int i = 0; i < 6; ++i)
        engine.Speech(1, big.c_str());
    engine.Stop();
    // Taken again after a Stop; the only character 0 text.
    engine.Speech(0, yes);
    const bool spoken = waitUntil([&] {
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().filename().string().ends_with("-c0.wav"))
                return true;
        return false;
    });
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(spoken);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
    EXPECT_NE(err.find("8 MiB"), std::string::npos) << err;
}

// The writer itself, where the library cannot be made to reach a case.
class WavWriter : public Folder {};

TEST_F(WavWriter, ACutBeforeAnySoundLeavesNoFile)
{
    WavFile wav = WavFile::numbered(folder.string());
    ASSERT_TRUE(wav.begin(1, 0, 22050));
    EXPECT_TRUE(fs::exists(folder / "0001-c0.wav.part"));
    wav.end(true);
    EXPECT_TRUE(fs::is_empty(folder));

    // Cut part-way: what was spoken is kept, whole.
    const int16_t frames[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(wav.begin(2, 0, 22050));
    ASSERT_TRUE(wav.write(frames, 4));
    wav.end(true);
    expectWholeWav(folder / "0002-c0.wav");
    EXPECT_EQ(fs::file_size(folder / "0002-c0.wav"), 44u + 16);
    EXPECT_FALSE(wav.failed());
}

TEST_F(WavWriter, TheSizeLimitEndsTheFileWithACorrectHeader)
{
    // The real limit is the most a 32-bit RIFF size can count.
    static_assert(WavFile::maxDataBytes + 36 <= 0xffffffffULL && WavFile::maxDataBytes % 4 == 0);
    static_assert(WavFile::maxDataBytes + 36 + 4 > 0xffffffffULL);
    WavFile wav = WavFile::numbered(folder.string(), 1000);
    const std::vector<int16_t> frames(2 * 300, 7);
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(wav.begin(1, 1, 22050));
    EXPECT_TRUE(wav.write(frames.data(), 200));
    EXPECT_FALSE(wav.write(frames.data(), 100)) << "the synthesis is told to stop";
    EXPECT_FALSE(wav.write(frames.data(), 100));
    wav.end(false);
    const std::string err = ::testing::internal::GetCapturedStderr();
    expectWholeWav(folder / "0001-c1.wav");
    EXPECT_EQ(fs::file_size(folder / "0001-c1.wav"), 44u + 1000);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("0001-c1.wav reached the 1000-byte limit"), std::string::npos) << err;
}

TEST_F(WavWriter, AFileThatAppearedMeanwhileIsNotReplaced)
{
    WavFile wav = WavFile::numbered(folder.string());
    ASSERT_TRUE(wav.begin(1, 0, 22050));
    plant(folder / "0001-c0.wav", "written by someone else");
    const int16_t frames[4] = {};
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(wav.write(frames, 2));
    wav.end(false);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(contents(folder / "0001-c0.wav"), "written by someone else");
    EXPECT_FALSE(fs::exists(folder / "0001-c0.wav.part"));
    EXPECT_EQ(err, "");
    expectWholeWav(folder / "0002-c0.wav");
    EXPECT_FALSE(wav.failed());
}

TEST_F(WavWriter, TwoWritersInOneFolderTakeTheNextFreeNumber)
{
    // As two processes that looked at the empty folder at the same moment.
    WavFile first = WavFile::numbered(folder.string());
    WavFile second = WavFile::numbered(folder.string());
    const int16_t frames[4] = {1, 2, 3, 4};
    ::testing::internal::CaptureStderr();
    // One after the other: the second's finished file finds its name taken.
    for (WavFile* wav : {&first, &second}) {
        ASSERT_TRUE(wav->begin(1, 0, 22050));
        ASSERT_TRUE(wav->write(frames, 2));
        wav->end(false);
    }
    // At the same time: the second finds the first's unfinished file, and
    // the first's finished one then finds the second's name.
    ASSERT_TRUE(first.begin(2, 0, 22050));
    ASSERT_TRUE(second.begin(2, 0, 22050));
    for (WavFile* wav : {&first, &second})
        ASSERT_TRUE(wav->write(frames, 2));
    first.end(false);
    second.end(false);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "");
    for (const char* name : {"0001-c0.wav", "0002-c0.wav", "0003-c0.wav", "0004-c0.wav"}) {
        expectWholeWav(folder / name);
        EXPECT_EQ(fs::file_size(folder / name), 44u + 8) << name;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 4);
    EXPECT_FALSE(first.failed());
    EXPECT_FALSE(second.failed());
}

TEST_F(WavWriter, NumbersGoOnPastAnyIntegerType)
{
    const struct {
        const char* planted;
        uint64_t number;
        const char* written;
    } cases[] = {
        {"0009-c0.wav", 1, "0010-c1.wav"},
        {"2147483647-c0.wav", 1, "2147483648-c1.wav"},
        {"4294967295-c1.wav.part", 1, "4294967296-c1.wav"},
        {"0001-c0.wav", 4294967296, "4294967297-c1.wav"},
        {"0001-c0.wav", UINT64_MAX, "18446744073709551616-c1.wav"},
        {"18446744073709551615-c0.wav", 1, "18446744073709551616-c1.wav"},
        {"18446744073709551615-c0.wav", UINT64_MAX, "36893488147419103230-c1.wav"},
        {"000099999999999999999999999-c0.wav", 1, "100000000000000000000000-c1.wav"},
    };
    const int16_t frames[4] = {};
    for (const auto& c : cases) {
        fs::remove_all(folder);
        fs::create_directories(folder);
        plant(folder / c.planted, "an earlier run");
        WavFile wav = WavFile::numbered(folder.string());
        ASSERT_TRUE(wav.begin(c.number, 1, 22050)) << c.planted;
        ASSERT_TRUE(wav.write(frames, 2));
        wav.end(false);
        EXPECT_TRUE(fs::exists(folder / c.written)) << c.planted << " then utterance " << c.number;
        EXPECT_EQ(contents(folder / c.planted), "an earlier run");
    }
}

TEST_F(WavWriter, AFolderThatIsNotThereIsSaidOnce)
{
    WavFile wav = WavFile::single((folder / "no-such-folder" / "out.wav").string());
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(wav.begin(1, 0, 22050));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("no-such-folder/out.wav.part: No such file or directory"), std::string::npos) << err;
    EXPECT_TRUE(wav.failed());
}

} // namespace

// The melody glides and sinks, on everyday sentences of their own: under a
// quarter of all pitch movement is made in jumps of over a semitone between
// 5 ms frames (a step the tracker lost counted as one jump), and the last
// third of a sentence peaks at least 3 semitones under its first on
// average. Both voices.
TEST_F(EspeakWav, TheMelodyGlidesAndSinks)
{
    const char* const sentences[] = {
        "週末は家族と海へ行く予定です。",
        "この店のラーメンはとても美味しいと評判です。",
        "電車が遅れたので、会議に少し遅刻しました。",
        "窓を開けると、涼しい風が入ってきた。",
        "来月から新しい仕事を始めることになりました。",
        "駅前の本屋で、面白い小説を見つけました。",
    };
    const size_t count = std::size(sentences);
    const auto heard = spokenByBoth({std::begin(sentences), std::end(sentences)});
    ASSERT_FALSE(heard.empty());
    for (const int chr : {0, 1}) {
        double jumps = 0, declination = 0;
        for (size_t i = 0; i < count; ++i) {
            const Wav& wav = heard[static_cast<size_t>(chr)][i];
            const std::vector<double> track = pitchTrack(wav.channel.at(0), wav.rate, 5);
            jumps += jumpShare(track);
            declination += peakDeclination(track);
        }
        EXPECT_LT(jumps / double(count), 0.25) << "character " << chr;
        EXPECT_GE(declination / double(count), 3.0) << "character " << chr;
    }
}

// The stretches of sound between pauses of 10 ms or more, each as its own
// pitch track: a pause a few ms longer does not shift what follows it
// against the tracker's frames.
std::vector<std::vector<double>> stretchTracks(const Wav& wav)
{
    const std::vector<float>& x = wav.channel.at(0);
    const auto silent = [](float sample) { return std::abs(sample) < 2.0f / 32768; };
    const auto pause = static_cast<size_t>(wav.rate / 100), shortest = static_cast<size_t>(wav.rate / 20);
    std::vector<std::vector<double>> tracks;
    for (size_t i = 0; i < x.size();) {
        while (i < x.size() && silent(x[i]))
            ++i;
        const size_t start = i;
        size_t end = i;
        for (size_t quiet = 0; i < x.size() && quiet < pause; ++i) {
            quiet = silent(x[i]) ? quiet + 1 : 0;
            if (quiet == 0)
                end = i + 1;
        }
        if (end - start >= shortest)
            tracks.push_back(pitchTrack({x.begin() + long(start), x.begin() + long(end)}, wav.rate, 5));
    }
    return tracks;
}

// What a character says does not depend on what was said before it: a
// sentence said first, then again after texts at the top and the bottom of
// the pitch bar, by the other character and with an English run, has the
// same melody, frame for frame, in every stretch between its pauses: within
// a quarter of a semitone, and a fiftieth on average, where a pitch that
// wanders from one utterance to the next (espeak-ng's flutter) is a
// semitone off in places, a tenth on average, and voiced in other frames.
TEST_F(EspeakWav, ASentenceSoundsTheSameWhateverWasSaidBefore)
{
    const std::string sentence = "電車が遅れたので、会議に少し遅刻しました。";
    struct Said {
        int chr;
        int32_t pitch;
        const char* text;
    };
    const Said between[] = {
        {0, 32767, "鮭が"},
        {1, 0, "駅までは遠いですか？"},
        {0, 16549, "NHKのニュースをHello worldで見た。"},
        {1, 16549, "これは私の本だよ。"},
        {0, 8000, "はい、そうです。"},
        {0, 16549, "いいえ"},
    };
    open();
    engine.Speech(0, codePage932(sentence).c_str());
    engine.Speech(1, codePage932(sentence).c_str());
    for (const Said& s : between) {
        engine.SetPitch(s.chr, s.pitch);
        engine.Speech(s.chr, codePage932(s.text).c_str());
    }
    engine.SetPitch(1, 16549);
    engine.Speech(0, codePage932(sentence).c_str());
    engine.Speech(1, codePage932(sentence).c_str());
    const size_t last = 2 + std::size(between) + 2;
    ASSERT_TRUE(waitUntil([&] { return fs::exists(wavFile(last, 1)); }, 120s));
    for (const int chr : {0, 1}) {
        const auto first = stretchTracks(Wav::read(wavFile(size_t(chr) + 1, chr)));
        const auto again = stretchTracks(Wav::read(wavFile(last - 1 + size_t(chr), chr)));
        ASSERT_EQ(first.size(), again.size()) << "character " << chr << ": stretches between pauses";
        double largest = 0, sum = 0;
        size_t frames = 0, voicedInOne = 0;
        for (size_t k = 0; k < first.size(); ++k) {
            for (size_t f = 0; f < std::min(first[k].size(), again[k].size()); ++f) {
                const double a = first[k][f], b = again[k][f];
                if ((a > 0) != (b > 0))
                    ++voicedInOne;
                if (a > 0 && b > 0) {
                    const double d = std::abs(semitonesBetween(a, b));
                    largest = std::max(largest, d);
                    sum += d;
                    ++frames;
                }
            }
        }
        ASSERT_GT(frames, 100u) << "character " << chr;
        EXPECT_LE(largest, 0.25) << "character " << chr;
        EXPECT_LE(sum / double(frames), 0.02) << "character " << chr;
        EXPECT_LE(voicedInOne, 2u) << "character " << chr;
    }
}
