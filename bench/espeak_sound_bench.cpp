// SPDX-License-Identifier: GPL-3.0-or-later
// The bundled espeak-ng library measured where a listener is: at a
// PulseAudio null sink's monitor. Run through espeak_sound_bench.sh, which
// starts a private sound server with that sink.
//
// Two child processes play to the sink: one through libtarvw.so's entry
// points, one through espeak-ng's own API with the katakana the library
// hands espeak-ng (they cannot share a process: espeak-ng is set up once per
// process). This process records the monitor and times, on the same
// monotonic clock as the children's calls, the first sample above the noise
// floor. The two children take turns, text length by text length.
//
// Also: Stop and Close while a long text plays, the first press after
// TARV_Open, and the whole process's peak RSS against the text's length.
//   espeak_sound_bench LIBTARVW
#include "code_page_932.h"
#include "japanese_reading.h"
#include "listen.h"
#include "entry_table.h"

#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int64_t nowNs() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

// Ordinary Japanese prose: kanji, kana, clause and sentence ends.
// Every character of it is three bytes in UTF-8 and two in code page 932.
const std::string prose = "今日は良い天気ですね。明日の正午から、駅前で三人と会う予定です。";

// n characters of it, built without copies beside the text itself.
std::string japaneseText(size_t characters)
{
    if (characters <= 5)
        return std::string("こんにちは").substr(0, characters * 3);
    std::string text;
    text.reserve(characters * 3 + prose.size());
    while (text.size() < characters * 3)
        text += prose;
    text.resize(characters * 3);
    return text;
}

std::string cp932(const std::string& utf8) { return code_page_932::encode(std::string_view(utf8)); }

// `bytes` bytes of the prose in code page 932 (an even number).
std::string cp932Bytes(size_t bytes)
{
    const std::string sentence = cp932(prose);
    std::string text;
    text.reserve(bytes + sentence.size());
    while (text.size() < bytes)
        text += sentence;
    text.resize(bytes / 2 * 2);
    return text;
}

long peakRssKb()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:"))
            return std::atol(line.c_str() + 6);
    return -1;
}

void reply(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// ---- the children: one command a line on stdin, one answer a line ----

// speak N | speakbytes N | stop | close
int serveLibrary(const char* path)
{
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "espeak_sound_bench: %s\n", dlerror());
        return 1;
    }
    tarvw::Functions tarv;
    if (const char* missing = tarv.load([library](const char* name) { return dlsym(library, name); })) {
        std::fprintf(stderr, "espeak_sound_bench: %s: the library lacks %s\n", path, missing);
        return 1;
    }
    tarv.Open(0);
    reply("ready");
    char command[64];
    while (std::fgets(command, sizeof command, stdin)) {
        size_t n = 0;
        if (std::sscanf(command, "speak %zu", &n) == 1 || std::sscanf(command, "speakbytes %zu", &n) == 1) {
            std::string text = command[5] == 'b' ? cp932Bytes(n) : cp932(japaneseText(n));
            const int64_t start = nowNs();
            tarv.Speech(0, text.c_str());
            const int64_t returned = nowNs();
            reply("t " + std::to_string(start) + " " + std::to_string(returned - start));
        } else if (std::strncmp(command, "stop", 4) == 0) {
            const int64_t start = nowNs();
            tarv.Stop();
            const int64_t returned = nowNs();
            while (tarv.GetNotifyStatus())
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            reply("t " + std::to_string(start) + " " + std::to_string(returned - start) + " " + std::to_string(nowNs() - start));
        } else if (std::strncmp(command, "close", 5) == 0) {
            const int64_t start = nowNs();
            tarv.Close();
            const int64_t took = nowNs() - start;
            reply("t " + std::to_string(start) + " " + std::to_string(took) + " " + std::to_string(peakRssKb()));
            return 0;
        }
    }
    return 0;
}

// espeak-ng on its own, playing through its own audio output.
int serveEspeak()
{
    espeak_ng_InitializePath(nullptr);
    espeak_ng_ERROR_CONTEXT context = nullptr;
    if (espeak_ng_Initialize(&context) != ENS_OK || espeak_ng_InitializeOutput(ENOUTPUT_MODE_SPEAK_AUDIO, 0, nullptr) != ENS_OK) {
        std::fputs("espeak_sound_bench: espeak-ng does not start\n", stderr);
        return 1;
    }
    espeak_SetVoiceByName("ja+m3");
    JapaneseReading reading;
    reply("ready");
    char command[64];
    while (std::fgets(command, sizeof command, stdin)) {
        size_t n = 0;
        if (std::sscanf(command, "speak %zu", &n) == 1) {
            // The katakana the library would hand espeak-ng, read beforehand.
            const std::string katakana = reading.readAll(japaneseText(n));
            const int64_t start = nowNs();
            espeak_Synth(katakana.c_str(), katakana.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
            const int64_t returned = nowNs();
            reply("t " + std::to_string(start) + " " + std::to_string(returned - start));
        } else if (std::strncmp(command, "stop", 4) == 0) {
            const int64_t start = nowNs();
            espeak_Cancel();
            const int64_t returned = nowNs();
            while (espeak_IsPlaying())
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            reply("t " + std::to_string(start) + " " + std::to_string(returned - start) + " " + std::to_string(nowNs() - start));
        }
    }
    return 0;
}

// ---- the parent ----

class Child {
public:
    Child(const char* self, std::vector<std::string> args)
    {
        int down[2], up[2];
        if (pipe(down) != 0 || pipe(up) != 0)
            std::abort();
        pid_ = fork();
        if (pid_ == 0) {
            dup2(down[0], 0);
            dup2(up[1], 1);
            ::close(down[1]);
            ::close(up[0]);
            std::vector<char*> argv{const_cast<char*>(self)};
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(self, argv.data());
            _exit(127);
        }
        ::close(down[0]);
        ::close(up[1]);
        to_ = fdopen(down[1], "w");
        from_ = fdopen(up[0], "r");
        if (read() != "ready")
            throw std::runtime_error("a child did not start");
    }
    ~Child()
    {
        std::fclose(to_);
        std::fclose(from_);
        waitpid(pid_, nullptr, 0);
    }
    // The answer's numbers: the call's start (ns), then what it measured.
    std::vector<int64_t> ask(const std::string& command)
    {
        std::fprintf(to_, "%s\n", command.c_str());
        std::fflush(to_);
        std::vector<int64_t> numbers;
        const std::string line = read();
        const char* at = line.c_str() + 1;
        char* end = nullptr;
        for (long long v; (v = std::strtoll(at, &end, 10)), end != at; at = end)
            numbers.push_back(v);
        return numbers;
    }

private:
    std::string read()
    {
        char line[256];
        if (!std::fgets(line, sizeof line, from_))
            throw std::runtime_error("a child ended");
        std::string s(line);
        while (!s.empty() && s.back() == '\n')
            s.pop_back();
        return s;
    }
    pid_t pid_;
    FILE* to_;
    FILE* from_;
};

// The sink's monitor, recorded as the probe records it: the default sink of
// the server espeak_sound_bench.sh started is bench_sink.
class Monitor {
public:
    Monitor()
    {
        std::string why;
        listener_ = probe::Listener::start(ListenMode::desktop, {}, why);
        if (!listener_)
            throw std::runtime_error(why + "; run it through espeak_sound_bench.sh");
    }
    // The time of the first sample heard at or after t above the threshold;
    // waits up to limit.
    std::optional<int64_t> firstLoud(int64_t t, int threshold, std::chrono::milliseconds limit)
    {
        const auto deadline = Clock::now() + limit;
        for (;;) {
            const probe::Heard heard = listener_->heardSince(t);
            for (size_t i = 0; i < heard.samples.size(); ++i)
                if (std::abs(int{heard.samples[i]}) > threshold)
                    return heard.startNs + static_cast<int64_t>(i) * 1'000'000'000 / heard.rate;
            if (Clock::now() > deadline)
                return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Waits for `quiet` of silence; returns the time of the last loud
    // sample heard after t (t itself if none).
    int64_t silentAfter(int64_t t, int threshold, std::chrono::milliseconds quiet)
    {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const probe::Heard heard = listener_->heardSince(t);
            int64_t last = t;
            for (size_t i = heard.samples.size(); i-- > 0;)
                if (std::abs(int{heard.samples[i]}) > threshold) {
                    last = heard.startNs + static_cast<int64_t>(i) * 1'000'000'000 / heard.rate;
                    break;
                }
            if (nowNs() - last > std::chrono::nanoseconds(quiet).count())
                return last;
        }
    }
    // The loudest sample of the idle sink over the last `span`, after
    // waiting that long.
    int noiseFloor(std::chrono::milliseconds span)
    {
        const int64_t from = nowNs();
        std::this_thread::sleep_for(span);
        int floor = 0;
        for (const int16_t sample : listener_->heardSince(from).samples)
            floor = std::max(floor, std::abs(int{sample}));
        return floor;
    }

private:
    std::unique_ptr<probe::Listener> listener_;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double ms(int64_t ns) { return double(ns) / 1e6; }

struct Lab {
    Monitor monitor;
    int threshold = 0;

    // First sound in ms after the call, then the Stop: its return and
    // the sink silent.
    double firstSound(Child& child, const std::string& speak, double* stopReturn = nullptr, double* stopSilent = nullptr,
                      double* stopIdle = nullptr)
    {
        const std::vector<int64_t> t = child.ask(speak);
        const auto loud = monitor.firstLoud(t[0], threshold, std::chrono::seconds(20));
        const std::vector<int64_t> s = child.ask("stop");
        const int64_t last = monitor.silentAfter(s[0], threshold, std::chrono::milliseconds(300));
        if (stopReturn)
            *stopReturn = ms(s[1]);
        if (stopSilent)
            *stopSilent = ms(std::max<int64_t>(0, last - s[0]));
        if (stopIdle)
            *stopIdle = ms(s[2]);
        return loud ? ms(*loud - t[0]) : -1;
    }
};

int runParent(const char* self, const char* library)
{
    Lab lab;
    // Half a second of the idle sink gives the noise floor.
    lab.threshold = std::max(64, 4 * lab.monitor.noiseFloor(std::chrono::milliseconds(500)));
    std::printf("noise floor: samples above %d of 32767 count as sound\n\n", lab.threshold);

    // First press after TARV_Open, against later presses.
    {
        std::vector<double> first;
        for (int i = 0; i < 3; ++i) {
            Child fresh(self, {"--serve-library", library});
            // As a user: the window opens, then the text is typed.
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            first.push_back(lab.firstSound(fresh, "speak 5"));
            fresh.ask("close");
        }
        std::printf("first press after TARV_Open (5 characters), median of 3: %.1f ms\n", median(first));
    }

    Child tarvw(self, {"--serve-library", library});
    Child espeak(self, {"--serve-espeak"});
    // Warm both, as the later presses of a session are.
    lab.firstSound(tarvw, "speak 5");
    lab.firstSound(espeak, "speak 5");

    std::printf("\n| characters | library first sound | espeak-ng first sound | ratio | trials |\n|---|---|---|---|---|\n");
    std::vector<double> stopReturn, stopIdle, stopSilent, espeakStopSilent;
    double libraryShort = 0, library100k = 0;
    for (const size_t n : {size_t{5}, size_t{1000}, size_t{100000}}) {
        const int trials = n == 100000 ? 7 : 11;
        std::vector<double> ours, theirs;
        for (int i = 0; i < trials; ++i) {
            double ret = 0, silent = 0, idle = 0;
            ours.push_back(lab.firstSound(tarvw, "speak " + std::to_string(n), &ret, &silent, &idle));
            if (n >= 1000) {
                stopReturn.push_back(ret);
                stopIdle.push_back(idle);
                stopSilent.push_back(silent);
            }
            theirs.push_back(lab.firstSound(espeak, "speak " + std::to_string(n), nullptr, &silent));
            if (n >= 1000)
                espeakStopSilent.push_back(silent);
        }
        const double a = median(ours), b = median(theirs);
        if (n == 5)
            libraryShort = a;
        if (n == 100000)
            library100k = a;
        std::printf("| %zu | %.1f ms | %.1f ms | %.2f | %d each, alternating |\n", n, a, b, a / b, trials);
        std::fflush(stdout);
    }
    std::printf("\nfirst sound, 100 000 characters against 5: %.1f ms against %.1f ms (ratio %.2f)\n", library100k,
                libraryShort, library100k / libraryShort);
    std::printf("TARV_Stop while speaking (1 000 and 100 000 characters), median of %zu: returns in %.2f ms, "
                "GetNotifyStatus 0 after %.2f ms, last sound at the sink %.1f ms after the call (max %.1f); "
                "espeak_Cancel: last sound %.1f ms after the call\n",
                stopReturn.size(), median(stopReturn), median(stopIdle), median(stopSilent),
                *std::max_element(stopSilent.begin(), stopSilent.end()), median(espeakStopSilent));

    // Close while a long text plays, and the whole process's peak RSS.
    std::printf("\n| text | TARV_Close returns | peak RSS (VmHWM) |\n|---|---|---|\n");
    std::vector<std::pair<std::string, std::string>> cases = {
        {"5 characters", "speak 5"}, {"100 000 characters", "speak 100000"}, {"1 MB (1 000 000 bytes of code page 932)", "speakbytes 1000000"}};
    std::vector<long> rss;
    for (const auto& [name, command] : cases) {
        std::vector<double> closes;
        long peak = 0;
        for (int i = 0; i < 3; ++i) {
            Child fresh(self, {"--serve-library", library});
            const std::vector<int64_t> t = fresh.ask(command);
            lab.monitor.firstLoud(t[0], lab.threshold, std::chrono::seconds(20));
            // Two seconds into the speech, or whatever is left of a short one.
            std::this_thread::sleep_for(std::chrono::seconds(2));
            const std::vector<int64_t> c = fresh.ask("close");
            closes.push_back(ms(c[1]));
            peak = std::max<long>(peak, static_cast<long>(c[2]));
        }
        rss.push_back(peak);
        std::printf("| %s | %.1f ms (max %.1f) | %.1f MB |\n", name.c_str(), median(closes),
                    *std::max_element(closes.begin(), closes.end()), double(peak) / 1024);
        std::fflush(stdout);
    }
    std::printf("\npeak RSS, 1 MB against 5 characters: ratio %.2f\n", double(rss[2]) / double(rss[0]));
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc == 3 && std::strcmp(argv[1], "--serve-library") == 0)
        return serveLibrary(argv[2]);
    if (argc == 2 && std::strcmp(argv[1], "--serve-espeak") == 0)
        return serveEspeak();
    if (argc != 2) {
        std::fputs("usage: espeak_sound_bench LIBTARVW   (through espeak_sound_bench.sh)\n", stderr);
        return 2;
    }
    try {
        return runParent("/proc/self/exe", argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "espeak_sound_bench: %s\n", e.what());
        return 1;
    }
}
