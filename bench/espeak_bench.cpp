// SPDX-License-Identifier: GPL-3.0-or-later
// The espeak-ng library: how long TARV_Speech keeps the caller, and how soon
// the first sample comes beside espeak-ng's own synthesis of the same text.
#include "bundled_folder.h"
#include "sound_output.h"
#include "speaker.h"
#include "speech_core.h"
#include "speech_engine.h"

#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// "こんにちは" in code page 932.
const std::string greeting = "\x82\xb1\x82\xf1\x82\xc9\x82\xbf\x82\xcd";
const char* const greetingUtf8 = "こんにちは";

std::string longText()
{
    std::string text;
    while (text.size() < 200000) // 100 000 two-byte characters
        text += greeting;
    return text;
}

// The real library, open, writing its speech into a fresh folder of its own.
struct LibraryWritingWav {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("tarvw-bench-wav-" + std::to_string(::getpid()));
    SpeechEngine engine;

    // False, and the benchmark skipped, when the library does not load.
    bool open(benchmark::State& state)
    {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        ::setenv("TARVW_WAV_DIR", folder.c_str(), 1);
        if (!engine.load(ESPEAK_PATH)) {
            state.SkipWithError(engine.error().c_str());
            return false;
        }
        engine.Open(0);
        return true;
    }
    ~LibraryWritingWav()
    {
        engine.Close();
        ::unsetenv("TARVW_WAV_DIR");
        std::filesystem::remove_all(folder);
    }
};

void BM_SpeechReturns(benchmark::State& state)
{
    LibraryWritingWav library;
    if (!library.open(state))
        return;
    SpeechEngine& engine = library.engine;
    const std::string text = state.range(0) ? longText() : greeting;
    for (auto _ : state) {
        engine.Speech(0, text.c_str());
        state.PauseTiming();
        engine.Stop();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SpeechReturns)->Arg(0)->Arg(1)->ArgName("long")->Unit(benchmark::kMicrosecond);

// Notes the moment the first sample of an utterance arrives.
class FirstSample : public SoundOutput {
public:
    explicit FirstSample(std::atomic<Clock::rep>* at)
        : at_(at)
    {
    }
    bool begin(uint64_t, int, int) override { return true; }
    bool write(const int16_t*, size_t count) override
    {
        Clock::rep none = 0;
        if (count)
            at_->compare_exchange_strong(none, Clock::now().time_since_epoch().count());
        return true;
    }
    void end(bool) override {}

private:
    std::atomic<Clock::rep>* at_;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

Clock::time_point directFirst;
int onDirectSamples(short*, int count, espeak_EVENT*)
{
    if (count > 0 && directFirst == Clock::time_point{})
        directFirst = Clock::now();
    return 0;
}

// espeak-ng alone, voice loaded, buffers as the library sets them. espeak-ng
// is set up once per process, by the first Speaker.
double espeakFirstSampleMs()
{
    espeak_SetSynthCallback(onDirectSamples);
    espeak_SetVoiceByName("ja+m3");
    directFirst = {};
    const auto start = Clock::now();
    espeak_Synth(greetingUtf8, std::strlen(greetingUtf8) + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
    return std::chrono::duration<double, std::milli>(directFirst - start).count();
}

// The library's own path: queue, thread hand-over, decoding, MeCab, espeak-ng.
double speakerFirstSampleMs()
{
    std::atomic<Clock::rep> first{0};
    Speaker speaker(std::make_unique<FirstSample>(&first), [] { return makeEspeakCore(); });
    // Warm: the voice is loaded by the first utterance, as in the tool.
    speaker.speak(0, greeting.c_str());
    while (speaker.busy())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    first = 0;
    const auto start = Clock::now();
    speaker.speak(0, greeting.c_str());
    while (first.load() == 0)
        std::this_thread::yield();
    return std::chrono::duration<double, std::milli>(Clock::duration(first.load()) - start.time_since_epoch()).count();
}

void BM_FirstSample(benchmark::State& state)
{
    std::vector<double> library, espeak;
    for (auto _ : state) {
        library.push_back(speakerFirstSampleMs());
        espeak.push_back(espeakFirstSampleMs());
    }
    state.counters["library_ms"] = median(library);
    state.counters["espeak_ms"] = median(espeak);
    state.counters["ratio"] = median(library) / median(espeak);
}
BENCHMARK(BM_FirstSample)->Iterations(30)->Unit(benchmark::kMillisecond);

// From TARV_Speech to the first 8 KiB of sound in the file the library is
// writing under TARVW_WAV_DIR, through the real library, for texts of 6 to
// 3 000 000 characters ("こんにちは。" over and over). The sizes take turns,
// so each sees the same load on the machine.
void BM_FirstAudioInWavDir(benchmark::State& state)
{
    namespace fs = std::filesystem;
    LibraryWritingWav library;
    if (!library.open(state))
        return;
    SpeechEngine& engine = library.engine;
    const fs::path& folder = library.folder;
    const std::string sentence = greeting + "\x81\x42"; // こんにちは。
    const std::vector<size_t> sizes = {6, 100000, 1000000, 3000000};
    std::vector<std::string> texts;
    for (const size_t characters : sizes) {
        std::string text;
        text.reserve(characters * 2);
        while (text.size() < characters * 2)
            text += sentence;
        texts.push_back(std::move(text));
    }
    int number = 0;
    // ms from the call until the numbered file holds a header and 8 KiB.
    auto firstAudioMs = [&](const std::string& text) {
        char name[32];
        std::snprintf(name, sizeof name, "%04d-c0.wav", ++number);
        const fs::path done = folder / name;
        const fs::path part = folder / (std::string(name) + ".part");
        const auto start = Clock::now();
        engine.Speech(0, text.c_str());
        // Polled with short sleeps: a spinning poll would take a core from
        // the speech thread on a 2-core machine.
        std::error_code error;
        const auto deadline = start + std::chrono::seconds(10);
        while ((fs::file_size(part, error) < 44 + 8192 || error) && !fs::exists(done) && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        engine.Stop();
        while (engine.GetNotifyStatus() != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        fs::remove(done, error);
        return ms;
    };
    firstAudioMs(texts.front()); // the library's preparation
    std::vector<std::vector<double>> ms(sizes.size());
    size_t round = 0;
    for (auto _ : state) {
        for (size_t k = 0; k < sizes.size(); ++k) {
            const size_t i = (round + k) % sizes.size();
            ms[i].push_back(firstAudioMs(texts[i]));
        }
        ++round;
    }
    for (size_t i = 0; i < sizes.size(); ++i) {
        state.counters["ms_" + std::to_string(sizes[i])] = median(ms[i]);
        if (i > 0)
            state.counters["over_6_ms_" + std::to_string(sizes[i])] = median(ms[i]) - median(ms[0]);
    }
}
BENCHMARK(BM_FirstAudioInWavDir)->Iterations(30)->Unit(benchmark::kMillisecond);

// Notes, on the speech thread, the thread's CPU time when an utterance
// begins, at its first sample and at its last: on two cores shared with
// other work, wall time would mostly measure the others.
class Timed : public SoundOutput {
public:
    bool begin(uint64_t, int, int) override
    {
        start = first = last = cpu();
        started = false;
        return true;
    }
    bool write(const int16_t*, size_t count) override
    {
        if (count && !started) {
            first = cpu();
            started = true;
        }
        last = cpu();
        return true;
    }
    void end(bool) override {}
    static double cpu()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
    }
    double start = 0, first = 0, last = 0;
    bool started = false;
};

struct Timing {
    double firstMs, wholeMs;
};

Timing speakTimed(Speaker& speaker, Timed& output, const std::string& text)
{
    speaker.speakUtf8(0, text);
    while (speaker.busy())
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    return {output.first - output.start, output.last - output.start};
}

// What the pitch accent costs: the same library with and without it,
// alternating in one run, in CPU time of the speech thread. To the first
// sample of a sentence (decoding, reading, the accent's dictionary and
// phrases, espeak-ng's first clause), and the whole synthesis of a
// paragraph (espeak-ng with the pitch commands).
void BM_AccentCost(benchmark::State& state)
{
    // Without them the library speaks, flat and with espeak-ng's own
    // voices, and the accented figures would be the flat ones.
    for (const char* part : {"naist-jdic", "espeak-ng-data"})
        if (bundledPath(part, [](const std::filesystem::path& p) { return std::filesystem::is_directory(p); }).empty()) {
            state.SkipWithError((std::string("no ") + part + " beside the program: run it from its build folder").c_str());
            return;
        }
    const std::string sentence = "昨日は友達と駅前の新しい喫茶店でコーヒーを飲みました。";
    std::string paragraph;
    for (int i = 0; i < 4; ++i)
        paragraph += "雨が降ったので、傘を持って行きます。来週の日曜日に、家族で山へ行く予定です。" + sentence;
    auto* flatOutput = new Timed;
    auto* accentOutput = new Timed;
    // One after the other: espeak-ng is one per process, and each speaker's
    // thread loads voices at start.
    Speaker flat(std::unique_ptr<SoundOutput>(flatOutput), [] { return makeEspeakCore(false); });
    while (!flat.prepared())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Speaker accented(std::unique_ptr<SoundOutput>(accentOutput), [] { return makeEspeakCore(true); });
    while (!accented.prepared())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    speakTimed(flat, *flatOutput, sentence);
    speakTimed(accented, *accentOutput, sentence);
    std::vector<double> flatFirst, accentFirst, flatWhole, accentWhole;
    for (auto _ : state) {
        flatFirst.push_back(speakTimed(flat, *flatOutput, sentence).firstMs);
        accentFirst.push_back(speakTimed(accented, *accentOutput, sentence).firstMs);
        flatWhole.push_back(speakTimed(flat, *flatOutput, paragraph).wholeMs);
        accentWhole.push_back(speakTimed(accented, *accentOutput, paragraph).wholeMs);
    }
    state.counters["first_flat_ms"] = median(flatFirst);
    state.counters["first_accent_ms"] = median(accentFirst);
    state.counters["first_ratio"] = median(accentFirst) / median(flatFirst);
    state.counters["synth_flat_ms"] = median(flatWhole);
    state.counters["synth_accent_ms"] = median(accentWhole);
    state.counters["synth_ratio"] = median(accentWhole) / median(flatWhole);
}
BENCHMARK(BM_AccentCost)->Iterations(15)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
