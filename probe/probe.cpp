// SPDX-License-Identifier: GPL-3.0-or-later
#include "probe.h"

#include "call_trace.h"
#include "crash_report.h"
#include "speech_engine.h"
#include "threads.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How long the probe waits for the library to settle after Speech, after
// Stop and after Close before it reports what it saw.
constexpr auto speechEndBound = 5s;
constexpr auto stopBound = 2s;
constexpr auto threadEndBound = 2s;
constexpr auto pollInterval = 5ms;

// What the window calls, in the order the window first calls them;
// TARV_GetNotifyStatus is the library's own, which the window never needs.
struct EntryPoint {
    const char* name;
    bool required;
};
constexpr EntryPoint entryPoints[] = {
    {"TARV_Open", true},     {"TARV_GetVolume", true}, {"TARV_GetSpeed", true},
    {"TARV_GetPitch", true}, {"TARV_SetVolume", true}, {"TARV_SetSpeed", true},
    {"TARV_SetPitch", true}, {"TARV_Speech", true},    {"TARV_Stop", true},
    {"TARV_Close", true},    {"TARV_GetNotifyStatus", false},
};

// In code page 932, as the window would send them.
constexpr std::string_view shortText = "\x82\xb1\x82\xf1\x82\xc9\x82\xbf\x82\xcd"; // こんにちは
constexpr std::string_view longUnit = "\x82\xa0\x82\xa2\x82\xa4\x82\xa6\x82\xa8"
                                      "\x82\xa9\x82\xab\x82\xad\x82\xaf\x82\xb1"; // あいうえおかきくけこ
constexpr size_t longCharacters = 100000;

enum class Status { ok, info, warn, fail, skip };

const char* statusWord(Status status)
{
    switch (status) {
    case Status::ok: return "ok";
    case Status::info: return "info";
    case Status::warn: return "warn";
    case Status::fail: return "FAIL";
    case Status::skip: return "skip";
    }
    return "?";
}

std::string jsonString(std::string_view text) { return CallTrace::quoted(text); }

std::string milliseconds(Clock::duration duration)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f",
                  std::chrono::duration<double, std::milli>(duration).count());
    return text;
}

std::string idList(const std::vector<uint64_t>& ids)
{
    std::string text;
    for (const uint64_t id : ids)
        text += (text.empty() ? "" : ", ") + std::to_string(id);
    return text;
}

std::string jsonIds(const std::vector<uint64_t>& ids) { return "[" + idList(ids) + "]"; }

struct Row {
    std::string check;
    Status status = Status::info;
    std::string detail;
    std::string fields; // more JSON members, each as ,"name":value
};

// The rows so far, printed at the end or by the watchdog when a call hangs.
class Report {
public:
    void add(Row row)
    {
        const std::lock_guard lock(mutex_);
        rows_.push_back(std::move(row));
    }
    void setLibrary(std::string path, uintmax_t bytes)
    {
        const std::lock_guard lock(mutex_);
        library_ = std::move(path);
        bytes_ = bytes;
    }
    int count(Status status)
    {
        const std::lock_guard lock(mutex_);
        return static_cast<int>(
            std::count_if(rows_.begin(), rows_.end(), [&](const Row& r) { return r.status == status; }));
    }

    // hung: the call that never returned, or empty.
    void print(std::FILE* out, const ProbeOptions& options, int exit, const std::string& hung,
               const std::string& trace)
    {
        // The watchdog prints while the probe's own thread is stuck; a row
        // half added must not keep it waiting.
        const std::unique_lock lock(mutex_, 1s);
        int failures = 0;
        int warnings = 0;
        for (const Row& row : rows_) {
            failures += row.status == Status::fail ? 1 : 0;
            warnings += row.status == Status::warn ? 1 : 0;
        }
        std::vector<std::string> traceLines;
        std::istringstream lines(trace);
        for (std::string line; std::getline(lines, line);)
            traceLines.push_back(line);

        if (options.json) {
            std::string text = "{\"library\":" + jsonString(library_) + ",\"bytes\":" + std::to_string(bytes_) +
                               ",\"handle\":0,\"character\":" + std::to_string(options.character) +
                               ",\"timeout_s\":" + seconds(options) + ",\"rows\":[";
            for (size_t i = 0; i < rows_.size(); ++i) {
                const Row& row = rows_[i];
                std::string status = statusWord(row.status);
                std::transform(status.begin(), status.end(), status.begin(),
                               [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
                text += (i ? ",{" : "{") + std::string("\"check\":") + jsonString(row.check) + ",\"status\":" +
                        jsonString(status) + ",\"detail\":" + jsonString(row.detail) + row.fields + "}";
            }
            text += "],\"failures\":" + std::to_string(failures) + ",\"warnings\":" + std::to_string(warnings);
            if (!hung.empty()) {
                text += ",\"hung\":" + jsonString(hung) + ",\"trace\":[";
                for (size_t i = 0; i < traceLines.size(); ++i)
                    text += (i ? "," : "") + jsonString(traceLines[i]);
                text += "]";
            }
            text += ",\"exit\":" + std::to_string(exit) + "}\n";
            std::fputs(text.c_str(), out);
            return;
        }

        size_t width = 5;
        for (const Row& row : rows_)
            width = std::max(width, row.check.size());
        const int w = static_cast<int>(width);
        std::fprintf(out, "%-*s  %-6s %s\n", w, "check", "status", "detail");
        for (const Row& row : rows_)
            std::fprintf(out, "%-*s  %-6s %s\n", w, row.check.c_str(), statusWord(row.status), row.detail.c_str());
        if (!hung.empty()) {
            std::fprintf(out, "%-*s  %-6s did not return within %s s\n", w, hung.c_str(), "HUNG",
                         seconds(options).c_str());
            std::fputs("trace so far:\n", out);
            for (const std::string& line : traceLines)
                std::fprintf(out, "  %s\n", line.c_str());
        }
        std::fprintf(out, "exit %d: %d failed, %d warnings%s\n", exit, failures, warnings,
                     hung.empty() ? "" : ", a call hung");
    }

    static std::string seconds(const ProbeOptions& options)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%g", static_cast<double>(options.timeout.count()) / 1000.0);
        return text;
    }

private:
    std::timed_mutex mutex_;
    std::vector<Row> rows_;
    std::string library_;
    uintmax_t bytes_ = 0;
};

// Guards one call at a time: a call still running when its limit passes
// is reported, and the process ends. A hung library must never hang a CI job.
class Watchdog {
public:
    Watchdog(std::chrono::milliseconds limit, std::function<void(const std::string&)> onHang)
        : limit_(limit), onHang_(std::move(onHang)), thread_([this] { watch(); })
    {
    }
    ~Watchdog()
    {
        {
            const std::lock_guard lock(mutex_);
            quit_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // Runs f as the call named name.
    template <class F>
    auto run(const std::string& name, F f) -> decltype(f())
    {
        arm(name);
        if constexpr (std::is_void_v<decltype(f())>) {
            f();
            disarm();
        } else {
            auto result = f();
            disarm();
            return result;
        }
    }

private:
    void arm(const std::string& name)
    {
        {
            const std::lock_guard lock(mutex_);
            current_ = name;
            armed_ = true;
            setCrashCall(name);
            ++generation_;
            deadline_ = Clock::now() + limit_;
        }
        wake_.notify_one();
    }
    void disarm()
    {
        {
            const std::lock_guard lock(mutex_);
            armed_ = false;
            ++generation_;
            setCrashCall({});
        }
        wake_.notify_one();
    }
    void watch()
    {
        std::unique_lock lock(mutex_);
        while (!quit_) {
            if (!armed_) {
                wake_.wait(lock);
                continue;
            }
            const uint64_t generation = generation_;
            if (wake_.wait_until(lock, deadline_, [&] { return quit_ || generation_ != generation; }))
                continue;
            const std::string name = current_;
            lock.unlock();
            onHang_(name); // does not return
            return;
        }
    }

    std::chrono::milliseconds limit_;
    std::function<void(const std::string&)> onHang_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::string current_;
    bool armed_ = false;
    bool quit_ = false;
    uint64_t generation_ = 0;
    Clock::time_point deadline_;
    std::thread thread_;
};

class Probe {
public:
    Probe(const ProbeOptions& options, std::FILE* out)
        : options_(options), out_(out), watchdog_(options.timeout, [this](const std::string& call) { hung(call); })
    {
        // In memory for a hang's report, with long texts cut short there.
        trace_.keepInMemory(48);
        if (options.traceFile)
            trace_.addOutput(options.traceFile, options.traceFormat);
    }

    int run();

private:
    [[noreturn]] void hung(const std::string& call)
    {
        std::fprintf(stderr, "tarvw-check: %s did not return within %s s\n", call.c_str(),
                     Report::seconds(options_).c_str());
        report_.print(out_, options_, probe_exit::hung, call, trace_.kept());
        std::fflush(out_);
        std::fflush(stderr);
        if (options_.traceFile)
            std::fflush(options_.traceFile);
        std::_Exit(probe_exit::hung);
    }

    bool has(const char* entry) const { return present_.count(entry) != 0; }
    void noteThreads()
    {
        for (const uint64_t id : processThreads())
            if (!std::binary_search(before_.begin(), before_.end(), id))
                library_.insert(id);
    }

    bool load();
    void checkEntryPoints();
    void open();
    void gets();
    void setThenGet();
    void speech(const std::string& what, const std::string& text);
    void statusAfter(const char* what, bool waitForIdle);
    void stopAndClose();
    void threadsAfterClose();

    ProbeOptions options_;
    std::FILE* out_;
    Report report_;
    // Every call goes through it, and the times reported are its: the
    // library's own, without the binding's first look-up or the trace's
    // writing.
    CallTrace trace_;
    SpeechEngine engine_;
    std::set<std::string> present_;
    std::vector<uint64_t> before_;
    std::set<uint64_t> library_;
    Watchdog watchdog_; // last: its thread stops before the rest goes
};

bool Probe::load()
{
    const std::string name = options_.library.empty() ? SpeechEngine::libraryName : options_.library;
    // A library's constructors run as it loads, and may hang as well.
    const bool loaded = watchdog_.run("loading " + name, [&] { return engine_.load(name); });
    if (!loaded) {
        report_.setLibrary(engine_.path(), 0);
        report_.add({"library", Status::fail, engine_.error(), ",\"path\":" + jsonString(engine_.path())});
        return false;
    }
    std::error_code error;
    const uintmax_t bytes = std::filesystem::file_size(engine_.path(), error);
    report_.setLibrary(engine_.path(), error ? 0 : bytes);
    report_.add({"library", Status::ok, engine_.path() + ", " + std::to_string(error ? 0 : bytes) + " bytes",
                 ",\"path\":" + jsonString(engine_.path()) + ",\"bytes\":" + std::to_string(error ? 0 : bytes)});
    engine_.setMissingEntryHandler([](const std::string&) {});
    engine_.setTrace(&trace_);
    return true;
}

void Probe::checkEntryPoints()
{
    for (const EntryPoint& entry : entryPoints) {
        const bool present = engine_.hasEntryPoint(entry.name);
        if (present)
            present_.insert(entry.name);
        const Status status = present ? Status::ok : entry.required ? Status::fail : Status::info;
        std::string detail = present ? "present" : "missing";
        if (!entry.required)
            detail += " (optional)";
        report_.add({std::string("entry point ") + entry.name, status, detail,
                     ",\"entry\":" + jsonString(entry.name) + ",\"present\":" + (present ? "true" : "false") +
                         ",\"required\":" + (entry.required ? "true" : "false")});
    }
}

void Probe::open()
{
    if (!has("TARV_Open")) {
        report_.add({"TARV_Open(0)", Status::skip, "TARV_Open is missing", ""});
        return;
    }
    // No window, so no handle: 0, as the README says.
    const int32_t result = watchdog_.run("TARV_Open(0)", [&] { return engine_.Open(0); });
    const Clock::duration took = trace_.lastDuration();
    noteThreads();
    report_.add({"TARV_Open(0)", Status::ok, "= " + std::to_string(result) + " in " + milliseconds(took) + " ms",
                 ",\"result\":" + std::to_string(result) + ",\"ms\":" + milliseconds(took)});
}

struct Setting {
    const char* name;
    const char* get;
    const char* set;
    int32_t highest;
    int32_t (SpeechEngine::*read)(int32_t);
    int32_t probeValue[2]; // distinct for each character, so a mix-up shows
};
const Setting settings[] = {
    {"volume", "TARV_GetVolume", "TARV_SetVolume", 65535, &SpeechEngine::GetVolume, {40000, 50000}},
    {"speed", "TARV_GetSpeed", "TARV_SetSpeed", 32767, &SpeechEngine::GetSpeed, {20000, 10000}},
    {"pitch", "TARV_GetPitch", "TARV_SetPitch", 32767, &SpeechEngine::GetPitch, {12000, 22000}},
};

void Probe::gets()
{
    for (int32_t chr = 0; chr < 2; ++chr) {
        for (const Setting& setting : settings) {
            const std::string check = std::string(setting.get) + "(" + std::to_string(chr) + ")";
            if (!has(setting.get)) {
                report_.add({check, Status::skip, std::string(setting.get) + " is missing", ""});
                continue;
            }
            const int32_t value = watchdog_.run(check, [&] { return (engine_.*setting.read)(chr); });
            const bool inRange = value >= 0 && value <= setting.highest;
            std::string detail = "= " + std::to_string(value);
            if (!inRange)
                detail += ", outside 0.." + std::to_string(setting.highest);
            report_.add({check, inRange ? Status::info : Status::warn, detail,
                         ",\"result\":" + std::to_string(value)});
        }
    }
}

void Probe::setThenGet()
{
    for (int32_t chr = 0; chr < 2; ++chr) {
        for (const Setting& setting : settings) {
            const std::string check =
                std::string("set then get ") + setting.name + ", character " + std::to_string(chr);
            if (!has(setting.set) || !has(setting.get)) {
                const char* missing = has(setting.set) ? setting.get : setting.set;
                report_.add({check, Status::skip, std::string(missing) + " is missing", ""});
                continue;
            }
            const int32_t value = setting.probeValue[chr];
            const bool volume = setting.read == &SpeechEngine::GetVolume;
            const std::string setCall = std::string(setting.set) + "(" + std::to_string(chr) + ", " +
                                        std::to_string(value) + (volume ? ", " + std::to_string(value) : "") + ")";
            watchdog_.run(setCall, [&] {
                if (volume)
                    return engine_.SetVolume(chr, value, value);
                if (setting.read == &SpeechEngine::GetSpeed)
                    return engine_.SetSpeed(chr, value);
                return engine_.SetPitch(chr, value);
            });
            const int32_t got = watchdog_.run(std::string(setting.get) + "(" + std::to_string(chr) + ")",
                                              [&] { return (engine_.*setting.read)(chr); });
            // A library may count in its own units; say so, but it is no fault.
            const bool same = got == value;
            report_.add({check, same ? Status::ok : Status::warn,
                         "set " + std::to_string(value) + ", got " + std::to_string(got),
                         ",\"set\":" + std::to_string(value) + ",\"got\":" + std::to_string(got) +
                             ",\"same\":" + (same ? "true" : "false")});
        }
    }
}

void Probe::speech(const std::string& what, const std::string& text)
{
    const std::string check = "TARV_Speech(" + std::to_string(options_.character) + ", " + what + ")";
    if (!has("TARV_Speech")) {
        report_.add({check, Status::skip, "TARV_Speech is missing", ""});
        return;
    }
    watchdog_.run(check, [&] { engine_.Speech(options_.character, text.c_str()); });
    const Clock::duration took = trace_.lastDuration();
    noteThreads();
    const bool slow = took > CallTrace::slow;
    std::string detail = "held the caller " + milliseconds(took) + " ms";
    if (slow)
        detail = "SLOW: " + detail + "; more than 16 ms would freeze the window";
    report_.add({check, slow ? Status::warn : Status::ok, detail + " (" + std::to_string(text.size()) + " bytes)",
                 ",\"ms\":" + milliseconds(took) + ",\"slow\":" + (slow ? "true" : "false") +
                     ",\"bytes\":" + std::to_string(text.size())});
}

// Reads TARV_GetNotifyStatus at once and, if waitForIdle, until it reports
// idle, for at most a bound.
void Probe::statusAfter(const char* what, bool waitForIdle)
{
    const std::string check = std::string("TARV_GetNotifyStatus after ") + what;
    if (!has("TARV_GetNotifyStatus")) {
        report_.add({check, Status::skip, "TARV_GetNotifyStatus is missing", ""});
        return;
    }
    const auto read = [&] {
        return watchdog_.run("TARV_GetNotifyStatus()", [&] { return engine_.GetNotifyStatus(); });
    };
    const auto start = Clock::now();
    const int32_t first = read();
    const bool busy = first != 0;
    const bool stop = std::string_view(what) == "Stop";
    const auto bound = stop ? stopBound : speechEndBound;
    std::string fields = ",\"first\":" + std::to_string(first) + ",\"busy\":" + (busy ? "true" : "false");
    if (!waitForIdle) {
        report_.add({check, busy ? Status::ok : Status::warn,
                     busy ? "busy" : "idle: the speech had already ended, or the library does not report it", fields});
        return;
    }
    int32_t value = first;
    while (value != 0 && Clock::now() - start < bound) {
        std::this_thread::sleep_for(pollInterval);
        value = read();
    }
    const auto waited = Clock::now() - start;
    fields += ",\"idle_after_ms\":" + (value == 0 ? milliseconds(waited) : std::string("null"));
    if (value != 0) {
        const std::string detail =
            "still busy " + std::to_string(std::chrono::seconds(bound).count()) + " s after " + what;
        // Stop must cut the speech; speech that merely goes on is no fault.
        report_.add({check, stop ? Status::fail : Status::warn, detail, fields});
    } else if (!busy) {
        report_.add({check, stop ? Status::ok : Status::info, "idle at once", fields});
    } else {
        report_.add({check, Status::ok, "busy, idle after " + milliseconds(waited) + " ms", fields});
    }
}

void Probe::stopAndClose()
{
    for (const char* entry : {"TARV_Stop", "TARV_Close"}) {
        const std::string check = std::string(entry) + "()";
        if (!has(entry)) {
            report_.add({check, Status::skip, std::string(entry) + " is missing", ""});
            continue;
        }
        if (std::string_view(entry) == "TARV_Close")
            noteThreads();
        watchdog_.run(check, [&] { std::string_view(entry) == "TARV_Stop" ? engine_.Stop() : engine_.Close(); });
        const Clock::duration took = trace_.lastDuration();
        report_.add(
            {check, Status::ok, "held the caller " + milliseconds(took) + " ms", ",\"ms\":" + milliseconds(took)});
        if (std::string_view(entry) == "TARV_Stop" && has("TARV_GetNotifyStatus"))
            statusAfter("Stop", true);
    }
}

void Probe::threadsAfterClose()
{
    const std::vector<uint64_t> started(library_.begin(), library_.end());
    const auto stillRunning = [&] {
        std::vector<uint64_t> running;
        const std::vector<uint64_t> now = processThreads();
        std::set_intersection(started.begin(), started.end(), now.begin(), now.end(), std::back_inserter(running));
        return running;
    };
    const auto closed = Clock::now();
    const std::vector<uint64_t> atClose = stillRunning();
    std::vector<uint64_t> running = atClose;
    while (!running.empty() && Clock::now() - closed < threadEndBound) {
        std::this_thread::sleep_for(pollInterval);
        running = stillRunning();
    }
    const auto waited = Clock::now() - closed;
    std::string fields = ",\"started\":" + jsonIds(started) + ",\"running_after_close\":" + jsonIds(atClose) +
                         ",\"running_at_end\":" + jsonIds(running) + ",\"ended_after_ms\":" +
                         (running.empty() ? milliseconds(waited) : std::string("null"));
    const std::string count = std::to_string(started.size()) + (started.size() == 1 ? " thread" : " threads");
    const std::string ids = started.empty() ? "" : " (" + idList(started) + ")";
    if (started.empty()) {
        report_.add({"threads started by the library", Status::ok, "none seen", fields});
    } else if (atClose.empty()) {
        report_.add({"threads started by the library", Status::ok,
                     count + ids + ", all ended when Close returned", fields});
    } else if (running.empty()) {
        report_.add({"threads started by the library", Status::warn,
                     count + ids + ", " + std::to_string(atClose.size()) +
                         " still running when Close returned, ended " + milliseconds(waited) + " ms later",
                     fields});
    } else {
        report_.add({"threads started by the library", Status::warn,
                     count + ids + ", " + std::to_string(running.size()) + " still running " +
                         std::to_string(std::chrono::seconds(threadEndBound).count()) + " s after Close",
                     fields});
    }
}

int Probe::run()
{
    before_ = processThreads(); // the watchdog's thread is already among them
    if (load()) {
        checkEntryPoints();
        open();
        gets();
        setThenGet();
        const bool notify = has("TARV_GetNotifyStatus");
        speech("short text", std::string(shortText));
        if (notify)
            statusAfter("short Speech", true);
        std::string longText;
        longText.reserve(longCharacters * 2);
        for (size_t i = 0; i < longCharacters / 10; ++i)
            longText += longUnit;
        speech(std::to_string(longCharacters) + " characters", longText);
        if (notify)
            statusAfter("long Speech", false);
        stopAndClose();
        threadsAfterClose();
    }
    const int exit = report_.count(Status::fail) == 0 ? probe_exit::passed : probe_exit::failed;
    report_.print(out_, options_, exit, "", "");
    std::fflush(out_);
    return exit;
}

} // namespace

int runProbe(const ProbeOptions& options, std::FILE* out)
{
    installCrashReport();
    Probe probe(options, out);
    return probe.run();
}
