// SPDX-License-Identifier: GPL-3.0-or-later
// What the probe's child process costs a call: the round trip of asking the
// child (tarvw-check --probe-child) to call the recorder and hearing back
// that it began and returned, against calling the recorder straight through
// the binding in this process. Real time: the child works while this waits.
#include "child_process.h"
#include "speech_engine.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <stdexcept>
#include <string>

namespace {

void directCall(benchmark::State& state)
{
    SpeechEngine engine;
    if (!engine.load(RECORDER_PATH))
        throw std::runtime_error(engine.error());
    engine.Open(0);
    for (auto _ : state)
        benchmark::DoNotOptimize(engine.GetVolume(0));
    engine.Close();
}
BENCHMARK(directCall)->UseRealTime();

std::string next(probe::ChildProcess& child)
{
    std::string line;
    if (child.next(line, std::chrono::steady_clock::now() + std::chrono::seconds(10)) !=
        probe::ChildProcess::Next::line)
        throw std::runtime_error("the child did not answer");
    return line;
}

void childRoundTrip(benchmark::State& state)
{
    probe::ChildProcess::Launch launch;
    launch.program = PROGRAM_PATH;
    std::string error;
    const auto child = probe::ChildProcess::start(launch, error);
    if (!child)
        throw std::runtime_error(error);
    child->send("load " RECORDER_PATH);
    next(*child); // begin
    next(*child); // end
    next(*child); // loaded
    child->send("call TARV_Open 0");
    next(*child);
    next(*child);
    for (auto _ : state) {
        child->send("call TARV_GetVolume 0");
        benchmark::DoNotOptimize(next(*child)); // begin
        benchmark::DoNotOptimize(next(*child)); // end
    }
    child->send("quit");
    child->finish(std::chrono::seconds(2));
}
BENCHMARK(childRoundTrip)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
