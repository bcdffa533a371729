// SPDX-License-Identifier: GPL-3.0-or-later
// The espeak-ng library's WAV files are whole or absent, and its queue is
// bounded: through the real library where the library decides, and on the
// writer itself where a case would take gigabytes.
#include "espeak_wav_fixture.h"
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
#include <string_view>
#include <vector>
#include <thread>
#include <unistd.h>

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
    // The speech thread must have taken the first before the rest come;
    // else the third is dropped, the first is taken, the fourth fits, and a
    // second run of drops begins (seen under ThreadSanitizer on a busy
    // machine). Its file being written shows it was taken.
    const auto anyFileEndingWith = [&](std::string_view end) {
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().filename().string().ends_with(end))
                return true;
        return false;
    };
    const auto writing = [&] { return anyFileEndingWith(".wav.part"); };
    ::testing::internal::CaptureStderr();
    for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(waitUntil([&] { return !writing(); }));
        engine.Speech(1, big.c_str());
        ASSERT_TRUE(waitUntil(writing));
        for (int i = 1; i < 6; ++i)
            engine.Speech(1, big.c_str());
        engine.Stop();
    }
    // Taken again after a Stop; the only character 0 text.
    engine.Speech(0, yes);
    const bool spoken = waitUntil([&] { return anyFileEndingWith("-c0.wav"); });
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
