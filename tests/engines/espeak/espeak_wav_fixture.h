// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The espeak-ng library writing its speech to a folder of its own, for the
// tests of its files and of its sound.
#include "code_page_932.h"
#include "speech_engine.h"
#include "wav_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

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

// UTF-8 test text as the code page 932 bytes the library takes.
inline std::string codePage932(const std::string& utf8)
{
    const std::string bytes = code_page_932::encode(std::string_view(utf8));
    // Every character has its form: the only "?" are the text's own.
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '?'), std::count(utf8.begin(), utf8.end(), '?')) << utf8;
    return bytes;
}

// The library with its speech going to the folder.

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
