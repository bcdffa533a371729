// SPDX-License-Identifier: GPL-3.0-or-later
// What the call trace costs a call into the library: with the trace off
// against a call straight through the entry point's address, and on, to a
// file, in each format. The library is the recorder, whose record is
// emptied now and then so that it does not grow without bound.
#include "call_trace.h"
#include "entry_table.h"
#include "speech_engine.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

constexpr int resetEvery = 4096;

struct Recorder {
    SpeechEngine engine;
    void (*reset)() = nullptr;
    tarvw::Functions tarv;

    Recorder()
    {
        if (!engine.load(RECORDER_PATH))
            return;
        // The same mapping the engine loaded, never a second copy.
        void* handle = dlopen(RECORDER_PATH, RTLD_NOW | RTLD_NOLOAD);
        reset = reinterpret_cast<void (*)()>(dlsym(handle, "recorder_reset"));
        tarv.load([handle](const char* name) { return dlsym(handle, name); });
    }
    bool ready(benchmark::State& state)
    {
        if (!reset || !tarv.SetSpeed)
            state.SkipWithError((std::string(RECORDER_PATH) + ": " + engine.error()).c_str());
        return reset && tarv.SetSpeed;
    }
};

// A trace to a real file in the temporary folder, or none.
class Trace {
public:
    explicit Trace(benchmark::State& state)
    {
        const auto mode = state.range(0);
        if (mode == 0)
            return;
        path_ = (std::filesystem::temp_directory_path() / "tarvw-trace-bench").string();
        std::string reason;
        file_ = CallTrace::openFile(path_, reason);
        trace_.addOutput(file_, mode == 2 ? CallTrace::Format::json : CallTrace::Format::text);
    }
    ~Trace()
    {
        if (!file_)
            return;
        CallTrace::close(file_);
        std::filesystem::remove(path_);
    }
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;
    CallTrace* get() { return file_ ? &trace_ : nullptr; }

private:
    std::string path_;
    std::FILE* file_ = nullptr;
    CallTrace trace_;
};

const char* modeName(int64_t mode) { return mode == 0 ? "off" : mode == 1 ? "text" : "json"; }

void BM_DirectCall(benchmark::State& state)
{
    Recorder r;
    if (!r.ready(state))
        return;
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(r.tarv.SetSpeed(0, i & 0x7fff));
        if (++i % resetEvery == 0)
            r.reset();
    }
}
BENCHMARK(BM_DirectCall);

void BM_SetSpeed(benchmark::State& state)
{
    Recorder r;
    if (!r.ready(state))
        return;
    Trace trace(state);
    r.engine.setTrace(trace.get());
    state.SetLabel(modeName(state.range(0)));
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(r.engine.SetSpeed(0, i & 0x7fff));
        if (++i % resetEvery == 0)
            r.reset();
    }
}
BENCHMARK(BM_SetSpeed)->Arg(0)->Arg(1)->Arg(2);

// As the window calls: untraced, with the check of the tool's signal
// handlers after every call.
void BM_SetSpeedKeepingSignalHandlers(benchmark::State& state)
{
    Recorder r;
    if (!r.ready(state))
        return;
    r.engine.keepSignalHandlers([](const std::string&) {});
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(r.engine.SetSpeed(0, i & 0x7fff));
        if (++i % resetEvery == 0)
            r.reset();
    }
}
BENCHMARK(BM_SetSpeedKeepingSignalHandlers);

// TARV_Speech's line carries the text twice, in hex and decoded from 932.
void BM_Speech(benchmark::State& state)
{
    Recorder r;
    if (!r.ready(state))
        return;
    Trace trace(state);
    r.engine.setTrace(trace.get());
    const auto characters = static_cast<size_t>(state.range(1));
    std::string text;
    for (size_t i = 0; i < characters; ++i)
        text += "\x82\xa0"; // あ
    state.SetLabel(std::string(modeName(state.range(0))) + ", " + std::to_string(characters) + " characters");
    // The recorder keeps each text it gets, in hex: forget it at once.
    for (auto _ : state) {
        r.engine.Speech(0, text.c_str());
        r.reset();
    }
}
BENCHMARK(BM_Speech)->ArgsProduct({{0, 1, 2}, {5, 100000}});

} // namespace

BENCHMARK_MAIN();
