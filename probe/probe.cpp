// SPDX-License-Identifier: GPL-3.0-or-later
#include "probe.h"

#include "child_process.h"
#include "entry_table.h"
#include "listen.h"
#include "report.h"
#include "sound_analysis.h"
#include "texts.h"
#include "watchdog.h"

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <thread>

namespace probe {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How long the probe waits for the library to settle after Speech, after
// Stop and after Close before it reports what it saw.
constexpr auto speechEndBound = 5s;
constexpr auto stopBound = 2s;
constexpr auto threadEndBound = 2s;
constexpr auto pollInterval = 5ms;

constexpr auto sampleOfVoice = 1000ms;    // enough of it for level and pitch
constexpr auto statusInterval = 50ms;     // TARV_GetNotifyStatus asked this often while it speaks

// The entry points, in the order the window first calls them, come from
// tarvw_entries.h: one the window calls is required, the rest (the
// library's own TARV_GetNotifyStatus) optional.
using tarvw::entryPoints;

struct Setting {
    const char* name = nullptr;
    int32_t highest = 0;
    int32_t probeValue[2] = {}; // distinct for each character, so a mix-up shows
    const char* get = tarvw::entryPoint(name, tarvw::Role::get).name;
    const tarvw::EntryPoint& setter = tarvw::entryPoint(name, tarvw::Role::set);
    const char* set = setter.name;
};
constexpr Setting settings[] = {
    {"volume", 65535, {40000, 50000}},
    {"speed", 32767, {20000, 10000}},
    {"pitch", 32767, {12000, 22000}},
};

std::string ms(double value) { return fixed(value, 3); }
double toMs(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }
double nsToMs(int64_t ns) { return static_cast<double>(ns) / 1e6; }

std::string idList(const std::vector<uint64_t>& ids)
{
    std::string text;
    for (const uint64_t id : ids) {
        if (!text.empty())
            text += ", ";
        text += std::to_string(id);
    }
    return text;
}

// A line from the child is read, never trusted to parse: what cannot be
// read is left out rather than taking the probe down.
template <class T>
std::optional<T> number(std::string_view text)
{
    T value{};
    const auto done = std::from_chars(text.data(), text.data() + text.size(), value);
    if (done.ec != std::errc() || done.ptr != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::vector<uint64_t> parseIds(const std::string& text)
{
    std::vector<uint64_t> ids;
    if (text == "-")
        return ids;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, ',');)
        if (const auto id = number<uint64_t>(part))
            ids.push_back(*id);
    return ids;
}

// The library's process ended, or hung, and the report says so: the script
// stops there.
struct Stopped {};

struct CallDone {
    int64_t beginNs = 0;
    int64_t endNs = 0;
    double heldMs = 0;  // the library's own time
    int32_t result = 0;
};

class Probe {
public:
    Probe(const ProbeOptions& options, std::FILE* out) : options_(options), out_(out), text_(out) {}
    int run();

private:
    // Rows and the child.
    void add(Row row);
    std::string ask(const std::string& command);
    std::string reply();
    CallDone call(const std::string& id, const std::string& check, const std::string& command);
    [[noreturn]] void lost(const std::string& id, const std::string& check, const std::string& call,
                           ChildProcess::Next next);
    bool otherMessage(const std::string& line);
    void channelRows();
    bool has(const char* entry) const { return present_.count(entry) != 0; }
    void skip(const std::string& id, const std::string& check, const std::string& missing)
    {
        add({id, check, Status::info, "skipped: " + missing + " is missing", {}});
    }
    void noteThreads();

    // The script.
    bool load();
    void isolation();
    void checkEntryPoints();
    void open();
    void gets();
    void setThenGet();
    void speech(const std::string& id, const std::string& text);
    void statusAfter(const std::string& id, const char* what, bool waitForIdle);
    void stop();
    void restore();
    void close();
    void threadsAfterClose();
    void processesAfterClose();
    void listen();

    // Listening.
    struct Utterance {
        int64_t callNs = 0;
        std::optional<double> firstMs, lengthMs, levelDb, pitchHz;
        double voicedShare = 0;
        int64_t lastNs = 0;
    };
    Utterance hear(int32_t chr, bool whole);
    void set(const Setting& setting, int32_t chr, int32_t value, const std::string& id);
    // The value the probe puts back, and why not the library's own if not.
    std::optional<int32_t> listeningValue(const Setting& setting, int32_t chr, std::string* why = nullptr) const;
    void listenSetting(const Setting& setting, const char* measure, const char* id);
    void listenLongAndStop(const char* longId, const char* stopId);
    void listenCharacters(const char* id);
    void listenVolumeZero(const char* id);
    void listenOtherCharacter(const char* id);
    std::optional<int64_t> firstSound(int64_t callNs);
    int64_t utteranceEnd(int64_t callNs, int64_t firstNs);
    int64_t waitQuiet(int64_t fromNs, Clock::time_point bound, std::chrono::milliseconds quiet, bool scaled);

    int finish();
    void writeTrace(std::string_view bytes);

    ProbeOptions options_;
    std::FILE* out_;
    TextReport text_;
    Report report_;
    std::unique_ptr<ChildProcess> child_;
    std::unique_ptr<Listener> listener_;
    std::string noListener_;
    std::string crash_;         // what the child said as it crashed
    std::vector<std::string> copies_; // the calls during which a forked copy returned into the probe's code
    std::string lastCall_;      // the call made last, for a death between calls
    int64_t firstNs_ = 0;       // the first call's start, the calls' zero
    std::set<std::string> present_;
    std::vector<uint64_t> threadsBefore_;
    std::set<uint64_t> libraryThreads_;
    std::map<uint64_t, std::string> libraryProcesses_; // and the call after which each was seen
    std::map<std::string, int32_t> original_;           // "volume.0" -> as the library started
    int threshold_ = 64;
    uint64_t clipped_ = 0, heardSamples_ = 0;
    double longestPauseMs_ = 0; // in the library's own speech, so far
    double longestDelayMs_ = 0; // from a Speech call to its first sound, so far
    // Each measure's noise: the same sentence at the same settings, heard twice.
    double levelNoiseDb_ = 0, lengthNoise_ = 0, pitchNoise_ = 0;
    bool traceFailed_ = false;
    std::string traceError_;
};

void Probe::add(Row row)
{
    if (!options_.json)
        text_.row(row);
    report_.rows.push_back(std::move(row));
}

void Probe::writeTrace(std::string_view bytes)
{
    if (!options_.traceFile || traceFailed_)
        return;
    if (std::fwrite(bytes.data(), 1, bytes.size(), options_.traceFile) != bytes.size() ||
        std::fflush(options_.traceFile) != 0) {
        traceFailed_ = true;
        traceError_ = std::strerror(errno);
    }
}

// A line the child answers with, whatever else it says first.
std::string Probe::ask(const std::string& command)
{
    if (!child_->send(command))
        lost("", "", "", ChildProcess::Next::ended);
    return reply();
}

std::string Probe::reply()
{
    const auto deadline = Clock::now() + watchdog::answerBound;
    for (;;) {
        std::string line;
        const ChildProcess::Next next = child_->next(line, deadline);
        if (next == ChildProcess::Next::line) {
            if (otherMessage(line))
                continue;
            return line;
        }
        lost("", "", "", next);
    }
}

// What the child may say at any time, between a call's begin and end too.
bool Probe::otherMessage(const std::string& line)
{
    if (line.starts_with("crash ")) {
        crash_ = line.substr(6);
        return true;
    }
    if (line == "copy" || line.starts_with("copy ")) {
        copies_.push_back(line.size() > 5 ? line.substr(5) : lastCall_);
        return true;
    }
    if (line == "closed") // the commands' channel, closed or replaced by the library
        lost("", "", "", ChildProcess::Next::closed);
    return false;
}

CallDone Probe::call(const std::string& id, const std::string& check, const std::string& command)
{
    if (!child_->send(command))
        lost(id, check, command, ChildProcess::Next::ended);
    CallDone done;
    std::string label = command;
    auto deadline = Clock::now() + watchdog::answerBound;
    for (;;) {
        std::string line;
        const ChildProcess::Next next = child_->next(line, deadline);
        if (next != ChildProcess::Next::line)
            lost(id, check, label, next);
        if (line == "closed")
            lost(id, check, label, ChildProcess::Next::closed);
        if (otherMessage(line))
            continue;
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "begin") {
            std::string when;
            words >> when;
            done.beginNs = number<int64_t>(when).value_or(0);
            std::getline(words >> std::ws, label);
            if (firstNs_ == 0)
                firstNs_ = done.beginNs;
            lastCall_ = label;
            deadline = watchdog::callDeadline(done.beginNs, options_.timeout);
            report_.calls.push_back(ms(nsToMs(done.beginNs - firstNs_)) + " " + label);
        } else if (kind == "end") {
            std::string endText, heldText, result;
            words >> endText >> heldText >> result;
            done.endNs = number<int64_t>(endText).value_or(0);
            done.heldMs = nsToMs(number<int64_t>(heldText).value_or(0));
            if (report_.calls.empty()) // an end with no begin
                lost(id, check, label + " (the child said: " + line.append(")"), ChildProcess::Next::ended);
            std::string& entry = report_.calls.back();
            if (result != "-") {
                done.result = number<int32_t>(result).value_or(0);
                entry += " = " + result;
            }
            entry += " " + fixed(done.heldMs * 1000, 0) + " us";
            return done;
        } else {
            lost(id, check, label + " (the child said: " + line.append(")"), ChildProcess::Next::ended);
        }
    }
}

// Ends the child, and the report says where and how it went.
void Probe::lost(const std::string& id, const std::string& check, const std::string& call, ChildProcess::Next next)
{
    const bool hung = next == ChildProcess::Next::timeout;
    const bool closed = next == ChildProcess::Next::closed;
    const ChildProcess::Ended ended = child_->finish(hung || closed ? 0ms : 1s);
    report_.ending = watchdog::verdict({call, lastCall_, crash_, hung, closed}, ended, options_.timeout);
    const Ending& ending = report_.ending;
    // A death between calls (a thread of the library's, say) gets a row of its own.
    if (id.empty())
        add({"process", "the library's process", Status::fail, ending.message, {}});
    else
        add({id, check, Status::fail, ending.message, {}});
    throw Stopped{};
}

void Probe::noteThreads()
{
    const std::string answer = ask("threads");
    std::istringstream words(answer);
    std::string kind, threads, processes;
    words >> kind >> threads >> processes;
    for (const uint64_t id : parseIds(threads))
        if (!std::binary_search(threadsBefore_.begin(), threadsBefore_.end(), id))
            libraryThreads_.insert(id);
    for (const uint64_t id : parseIds(processes))
        libraryProcesses_.emplace(id, lastCall_);
    if (const auto descendants = child_->descendants())
        for (const uint64_t id : *descendants)
            libraryProcesses_.emplace(id, lastCall_);
}

bool Probe::load()
{
    std::istringstream words(ask("threads"));
    std::string kind, threads;
    words >> kind >> threads;
    threadsBefore_ = parseIds(threads);
    std::sort(threadsBefore_.begin(), threadsBefore_.end());
    // Loading is a call like any other: the library's constructors run.
    call("library", "library", "load " + options_.library);
    const std::string line = reply();
    if (line.starts_with("unloadable ")) {
        const std::string error = line.substr(11);
        report_.library = error.substr(0, error.find(": "));
        add({"library", "library", Status::fail, error, {}});
        return false;
    }
    report_.library = line.substr(7);
    std::error_code error;
    const uintmax_t bytes = std::filesystem::file_size(report_.library, error);
    report_.bytes = error ? 0 : bytes;
    add({"library", "library", Status::ok, report_.library + ", " + std::to_string(*report_.bytes) + " bytes",
         {{"bytes", static_cast<double>(*report_.bytes)}}});
    return true;
}

// Whether the library could stop or kill the probe: said, as no fault of
// the library's, so that a report cut short by it is understood.
void Probe::isolation()
{
    if (child_->isolated())
        add({"isolation", "the library's reach", Status::info,
             "in a PID namespace of its own: it cannot signal the probe", {}});
    else
        add({"isolation", "the library's reach", Status::info,
             "beside the probe: this system gives no PID namespace, so the library could stop or kill the probe", {}});
}

void Probe::checkEntryPoints()
{
    for (const tarvw::EntryPoint& entry : entryPoints) {
        const bool present = ask(std::string("has ") + entry.name) == "has 1";
        if (present)
            present_.insert(entry.name);
        const Status status = present ? Status::ok : entry.windowCalls ? Status::fail : Status::info;
        std::string detail = present ? "present" : "missing";
        if (!entry.windowCalls)
            detail += " (optional)";
        add({std::string("entry.") + entry.name, std::string("entry point ") + entry.name, status, detail, {}});
    }
}

void Probe::open()
{
    if (!has("TARV_Open"))
        return skip("open", "TARV_Open(0)", "TARV_Open");
    // No window, so no handle: 0.
    const CallDone done = call("open", "TARV_Open(0)", "call TARV_Open 0");
    noteThreads();
    add({"open", "TARV_Open(0)", Status::ok, "= " + std::to_string(done.result) + " in " + ms(done.heldMs) + " ms",
         {{"result", done.result}, {"ms", done.heldMs}}});
}

void Probe::gets()
{
    for (int32_t chr = 0; chr < 2; ++chr) {
        for (const Setting& setting : settings) {
            const std::string id = std::string("get.") + setting.name + "." + std::to_string(chr);
            const std::string check = std::string(setting.get) + "(" + std::to_string(chr) + ")";
            if (!has(setting.get)) {
                skip(id, check, setting.get);
                continue;
            }
            const int32_t value = call(id, check, "call " + std::string(setting.get) + " " + std::to_string(chr)).result;
            original_[std::string(setting.name) + "." + std::to_string(chr)] = value;
            const bool inRange = value >= 0 && value <= setting.highest;
            std::string detail = "= " + std::to_string(value);
            if (!inRange)
                detail += ", outside 0.." + std::to_string(setting.highest);
            add({id, check, inRange ? Status::info : Status::warn, detail, {{"value", value}}});
        }
    }
}

void Probe::set(const Setting& setting, int32_t chr, int32_t value, const std::string& id)
{
    // The value goes to every argument after the character's: both of the
    // volume's channels.
    std::string command = "call " + std::string(setting.set) + " " + std::to_string(chr);
    const std::string argument = " " + std::to_string(value);
    for (int i = 1; i < setting.setter.arguments; ++i)
        command += argument;
    call(id, std::string(setting.set), command);
}

void Probe::setThenGet()
{
    for (int32_t chr = 0; chr < 2; ++chr) {
        for (const Setting& setting : settings) {
            const std::string id = std::string("set_get.") + setting.name + "." + std::to_string(chr);
            const std::string check =
                std::string("set then get ") + setting.name + ", character " + std::to_string(chr);
            if (!has(setting.set) || !has(setting.get)) {
                skip(id, check, has(setting.set) ? setting.get : setting.set);
                continue;
            }
            const int32_t value = setting.probeValue[chr];
            set(setting, chr, value, id);
            const int32_t got = call(id, check, "call " + std::string(setting.get) + " " + std::to_string(chr)).result;
            // A library may count in its own units; say so, but it is no fault.
            const bool same = got == value;
            add({id, check, same ? Status::ok : Status::warn,
                 "set " + std::to_string(value) + ", got " + std::to_string(got),
                 {{"set", value}, {"got", got}}});
        }
    }
}

void Probe::speech(const std::string& id, const std::string& text)
{
    const std::string check =
        "TARV_Speech(" + std::to_string(options_.character) + ", " + texts::describe(text) + ")";
    if (!has("TARV_Speech"))
        return skip(id, check, "TARV_Speech");
    const CallDone done = call(id, check, "call TARV_Speech " + std::to_string(options_.character) + " " + text);
    noteThreads();
    const bool slow = done.heldMs > static_cast<double>(CallTrace::slow.count());
    std::string detail = "held the caller " + ms(done.heldMs) + " ms";
    if (slow)
        detail = "SLOW: " + detail + "; more than 16 ms would freeze the window";
    const size_t bytes = texts::byName(text).size();
    add({id, check, slow ? Status::warn : Status::ok, detail + " (" + std::to_string(bytes) + " bytes)",
         {{"ms", done.heldMs}, {"bytes", static_cast<double>(bytes)}}});
}

// Reads TARV_GetNotifyStatus at once and, if waitForIdle, until it reports
// idle, for at most a bound.
void Probe::statusAfter(const std::string& id, const char* what, bool waitForIdle)
{
    const std::string check = std::string("TARV_GetNotifyStatus after ") + what;
    if (!has("TARV_GetNotifyStatus"))
        return skip(id, check, "TARV_GetNotifyStatus");
    const auto read = [&] { return call(id, check, "call TARV_GetNotifyStatus").result; };
    const auto start = Clock::now();
    const int32_t first = read();
    const bool busy = first != 0;
    const bool stop = std::string_view(what) == "Stop";
    const auto bound = stop ? stopBound : speechEndBound;
    if (!waitForIdle) {
        add({id, check, busy ? Status::ok : Status::warn,
             busy ? "busy" : "idle: the speech had already ended, or the library does not report it",
             {{"first", first}}});
        return;
    }
    int32_t value = first;
    while (value != 0 && Clock::now() - start < bound) {
        std::this_thread::sleep_for(pollInterval);
        value = read();
    }
    const double waited = toMs(Clock::now() - start);
    const std::vector<Measure> measures{{"first", first},
                                        {"idle_after_ms", value == 0 ? std::optional(waited) : std::nullopt}};
    if (value != 0) {
        const std::string detail =
            "still busy " + std::to_string(std::chrono::seconds(bound).count()) + " s after " + what;
        // Stop must cut the speech; speech that merely goes on is no fault.
        add({id, check, stop ? Status::fail : Status::warn, detail, measures});
    } else if (!busy) {
        add({id, check, stop ? Status::ok : Status::info, "idle at once", measures});
    } else {
        add({id, check, Status::ok, "busy, idle after " + ms(waited) + " ms", measures});
    }
}

void Probe::stop()
{
    if (!has("TARV_Stop"))
        return skip("stop", "TARV_Stop()", "TARV_Stop");
    const CallDone done = call("stop", "TARV_Stop()", "call TARV_Stop");
    add({"stop", "TARV_Stop()", Status::ok, "held the caller " + ms(done.heldMs) + " ms", {{"ms", done.heldMs}}});
    if (has("TARV_GetNotifyStatus"))
        statusAfter("notify.stop", "Stop", true);
}

std::optional<int32_t> Probe::listeningValue(const Setting& setting, int32_t chr, std::string* why) const
{
    const auto original = original_.find(std::string(setting.name) + "." + std::to_string(chr));
    if (original == original_.end())
        return std::nullopt;
    const int32_t value = original->second;
    const bool silent = std::string_view(setting.name) == "volume" && value == 0;
    if (value >= 0 && value <= setting.highest && !silent)
        return value;
    // Listening at a value the library cannot have, or at silence, would
    // blame the library for the probe's choice.
    const int32_t middle = (setting.highest + 1) / 2;
    if (why)
        *why = std::string(setting.name) + " of character " + std::to_string(chr) + " was " + std::to_string(value) +
               (silent ? " (silent)" : ", outside 0.." + std::to_string(setting.highest)) + ", set to " +
               std::to_string(middle) + " instead";
    return middle;
}

void Probe::restore()
{
    std::vector<std::string> restored, instead;
    for (int32_t chr = 0; chr < 2; ++chr)
        for (const Setting& setting : settings) {
            std::string why;
            const std::optional<int32_t> value = listeningValue(setting, chr, &why);
            if (!value || !has(setting.set))
                continue;
            set(setting, chr, *value, "restore");
            restored.push_back(std::string(setting.name) + " " + std::to_string(chr));
            if (!why.empty())
                instead.push_back(why);
        }
    if (restored.empty())
        return;
    std::string detail = "volume, speed and pitch of both characters set to what the library started with";
    if (!instead.empty()) {
        detail = "set to what the library started with, but ";
        for (size_t i = 0; i < instead.size(); ++i)
            detail += (i ? "; " : "") + instead[i];
        detail += ": the probe listens at mid-range there";
    }
    add({"restore", "settings put back", Status::info, detail,
         {{"mid_range", static_cast<double>(instead.size())}}});
}

void Probe::close()
{
    if (!has("TARV_Close"))
        return skip("close", "TARV_Close()", "TARV_Close");
    noteThreads();
    const CallDone done = call("close", "TARV_Close()", "call TARV_Close");
    add({"close", "TARV_Close()", Status::ok, "held the caller " + ms(done.heldMs) + " ms", {{"ms", done.heldMs}}});
}

void Probe::threadsAfterClose()
{
    const std::vector<uint64_t> started(libraryThreads_.begin(), libraryThreads_.end());
    const auto stillRunning = [&] {
        const std::string answer = ask("threads");
        std::istringstream words(answer);
        std::string kind, threads;
        words >> kind >> threads;
        std::vector<uint64_t> now = parseIds(threads);
        std::sort(now.begin(), now.end());
        std::vector<uint64_t> running;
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
    const double waited = toMs(Clock::now() - closed);
    const std::vector<Measure> measures{
        {"started", static_cast<double>(started.size())},
        {"running_after_close", static_cast<double>(atClose.size())},
        {"running_at_end", static_cast<double>(running.size())},
        {"ended_after_ms", running.empty() ? std::optional(waited) : std::nullopt}};
    const std::string count = std::to_string(started.size()) + (started.size() == 1 ? " thread" : " threads");
    const std::string ids = started.empty() ? "" : " (" + idList(started) + ")";
    const std::string check = "threads started by the library";
    if (started.empty())
        add({"threads", check, Status::ok, "none seen", measures});
    else if (atClose.empty())
        add({"threads", check, Status::ok, count + ids + ", all ended when Close returned", measures});
    else if (running.empty())
        add({"threads", check, Status::warn,
             count + ids + ", " + std::to_string(atClose.size()) + " still running when Close returned, ended " +
                 ms(waited) + " ms later",
             measures});
    else
        add({"threads", check, Status::warn,
             count + ids + ", " + std::to_string(running.size()) + " still running " +
                 std::to_string(std::chrono::seconds(threadEndBound).count()) + " s after Close",
             measures});
}

void Probe::processesAfterClose()
{
    noteThreads();
    const std::string check = "processes started by the library";
    // What runs now, where the system can say: a player that ended long
    // ago is no fault, a daemon that left the session is.
    std::map<uint64_t, std::string> running;
    if (const auto now = child_->descendants()) {
        for (const uint64_t id : *now)
            running.emplace(id, libraryProcesses_.count(id) ? libraryProcesses_.at(id) : lastCall_);
    } else {
        running = libraryProcesses_;
    }
    if (running.empty()) {
        add({"processes", check, Status::ok,
             libraryProcesses_.empty() ? "none seen"
                                       : std::to_string(libraryProcesses_.size()) + " seen, none still running after Close",
             {{"started", 0.0}}});
        return;
    }
    std::string detail;
    for (const auto& [id, after] : running)
        detail += (detail.empty() ? "" : ", ") + std::to_string(id) + " (seen after " + after + ")";
    // The probe ends them with the library's process; a program would not.
    add({"processes", check, Status::warn, std::to_string(running.size()) + " still running after Close: " + detail,
         {{"started", static_cast<double>(running.size())}}});
}

void Probe::channelRows()
{
    if (!child_)
        return;
    if (!copies_.empty())
        add({"fork", "a copy of the library's process", Status::fail,
             "the library forked its process without exec, and the copy returned into the caller (during or after " +
                 copies_.front() + "): a program would go on running twice",
             {{"copies", static_cast<double>(copies_.size())}}});
    if (child_->foreignCount() > 0) {
        std::string quoted;
        for (const std::string& line : child_->foreignLines())
            quoted += (quoted.empty() ? "\"" : ", \"") + line + "\"";
        add({"channel", "the probe's channel", Status::fail,
             std::to_string(child_->foreignCount()) +
                 " lines on it were not the probe's child's own (another process, or the library writing there), "
                 "ignored: " + quoted,
             {{"foreign_lines", static_cast<double>(child_->foreignCount())}}});
    }
}

// When the first sound after a call was heard, if within the bound.
std::optional<int64_t> Probe::firstSound(int64_t callNs)
{
    const auto bound = Clock::time_point(std::chrono::nanoseconds(callNs)) + listening::firstSoundBound;
    while (Clock::now() < bound) {
        std::this_thread::sleep_for(10ms);
        const Heard since = listener_->heardSince(callNs);
        const SoundFigures figures = soundExtent(since.samples, since.rate, threshold_);
        if (figures.first)
            return since.startNs + static_cast<int64_t>(*figures.first) * 1'000'000'000 / since.rate;
    }
    return std::nullopt;
}

// The newest loud sample heard since fromNs, once quiet has followed it for
// a while, or when bound passes. The quiet is counted in samples heard, not
// in time gone by: a gap in the recording itself (the recorder starved on a
// busy machine) is no quiet. scaled: the quiet must also outlast the
// library's own pauses, within bounds.
int64_t Probe::waitQuiet(int64_t fromNs, Clock::time_point bound, std::chrono::milliseconds quiet, bool scaled)
{
    for (;;) {
        std::this_thread::sleep_for(20ms);
        const Heard heard = listener_->heardSince(fromNs);
        const SoundFigures figures = soundExtent(heard.samples, heard.rate, threshold_);
        const int64_t last = figures.last ? heard.startNs + static_cast<int64_t>(*figures.last) * 1'000'000'000 / heard.rate
                                          : fromNs;
        const size_t after = figures.last ? heard.samples.size() - 1 - *figures.last : heard.samples.size();
        const double quietMs = heard.rate ? static_cast<double>(after) * 1000.0 / heard.rate : 0;
        double needMs = static_cast<double>(quiet.count());
        if (scaled)
            needMs = std::clamp(listening::quietOverPauses * std::max(longestPauseMs_, figures.longestPauseMs),
                                static_cast<double>(listening::leastQuietEnds.count()),
                                static_cast<double>(listening::mostQuietEnds.count()));
        if (quietMs >= needMs || Clock::now() > bound) {
            if (scaled)
                longestPauseMs_ = std::max(longestPauseMs_, figures.longestPauseMs);
            return last;
        }
    }
}

// Where an utterance ends: when the library says it is idle again, where it
// says so at all, and the sink has played out what it had; else by its sound.
int64_t Probe::utteranceEnd(int64_t callNs, int64_t firstNs)
{
    const auto bound = Clock::time_point(std::chrono::nanoseconds(firstNs)) + listening::utteranceBound;
    if (has("TARV_GetNotifyStatus")) {
        bool busy = false;
        while (Clock::now() < bound) {
            if (call("listen.speech", "TARV_GetNotifyStatus", "call TARV_GetNotifyStatus").result == 0)
                break;
            busy = true;
            std::this_thread::sleep_for(statusInterval);
        }
        // Idle from the first look on says nothing: heard out by its sound.
        if (busy && Clock::now() < bound)
            return waitQuiet(callNs, bound, listening::quietAfterIdle, false);
    }
    return waitQuiet(callNs, bound, listening::leastQuietEnds, true);
}

// Has the character speak the sentence and listens: to the whole of it, or
// to its start only, then stops it.
Probe::Utterance Probe::hear(int32_t chr, bool whole)
{
    Utterance heard;
    const std::string id = "listen.speech";
    const CallDone done = call(id, "TARV_Speech", "call TARV_Speech " + std::to_string(chr) + " sentence");
    heard.callNs = done.beginNs;
    const std::optional<int64_t> firstNs = firstSound(heard.callNs);
    if (!firstNs)
        return heard;
    heard.firstMs = nsToMs(*firstNs - heard.callNs);
    longestDelayMs_ = std::max(longestDelayMs_, *heard.firstMs);
    int64_t untilNs = 0;
    if (whole) {
        heard.lastNs = utteranceEnd(heard.callNs, *firstNs);
        untilNs = heard.lastNs;
    } else {
        untilNs = *firstNs + std::chrono::nanoseconds(sampleOfVoice).count();
        std::this_thread::sleep_until(Clock::time_point(std::chrono::nanoseconds(untilNs)) + 50ms);
        if (has("TARV_Stop"))
            call(id, "TARV_Stop()", "call TARV_Stop");
        heard.lastNs = waitQuiet(heard.callNs, Clock::now() + 3s, listening::quietAfterIdle, false);
    }
    Heard since = listener_->heardSince(heard.callNs);
    const auto count = static_cast<size_t>(std::max<int64_t>(0, untilNs - since.startNs) * since.rate / 1'000'000'000 + 1);
    since.samples.resize(std::min(since.samples.size(), count));
    const SoundFigures figures = analyseSound(since.samples, since.rate, threshold_);
    if (figures.first && figures.last)
        heard.lengthMs = static_cast<double>(*figures.last - *figures.first) * 1000.0 / since.rate;
    heard.levelDb = figures.levelDb;
    heard.pitchHz = figures.pitchHz;
    heard.voicedShare = figures.voicedShare;
    clipped_ += figures.clipped;
    heardSamples_ += since.samples.size();
    return heard;
}

struct Effects {
    std::optional<double> levelDb, lengthRatio, semitones;
};

Effects effects(const auto& low, const auto& high)
{
    Effects found;
    if (low.levelDb && high.levelDb)
        found.levelDb = *high.levelDb - *low.levelDb;
    if (low.lengthMs && high.lengthMs && *low.lengthMs > 0)
        found.lengthRatio = *high.lengthMs / *low.lengthMs;
    if (low.pitchHz && high.pitchHz)
        found.semitones = 12 * std::log2(*high.pitchHz / *low.pitchHz);
    return found;
}

// A least effect that is also clearly beyond the measure's own noise, but
// never so far beyond it that a noisy measure fails what works.
double beyondNoise(double least, double noise)
{
    return std::clamp(listening::noiseFactor * noise, least, 3 * least);
}

void Probe::listenSetting(const Setting& setting, const char* measure, const char* id)
{
    const std::string check = std::string("listen: ") + setting.name;
    if (!has(setting.set))
        return skip(id, check, setting.set);
    const int32_t chr = options_.character;
    const int32_t low = static_cast<int32_t>(std::lround(setting.highest * 0.1));
    const int32_t high = static_cast<int32_t>(std::lround(setting.highest * 0.9));
    const std::string_view name(setting.name);
    const bool volume = name == "volume", speed = name == "speed";
    // Length needs the whole utterance; level and pitch a stretch of it.
    set(setting, chr, low, id);
    const Utterance atLow = hear(chr, !volume);
    set(setting, chr, high, id);
    const Utterance atHigh = hear(chr, !volume);
    if (const std::optional<int32_t> back = listeningValue(setting, chr))
        set(setting, chr, *back, id);

    const Effects found = effects(atLow, atHigh);
    const std::string values = " at " + std::to_string(low) + " and " + std::to_string(high);
    // The main effect as a size that is positive in the direction tarvw.h
    // gives: louder, faster (shorter), higher.
    std::optional<double> effect, size;
    std::string detail, unit, backwards;
    double least = 0;
    if (volume) {
        effect = found.levelDb;
        if (effect) {
            size = *effect;
            detail = fixed(*atLow.levelDb, 1) + " dB against " + fixed(*atHigh.levelDb, 1) + " dB" + values + ": " +
                     fixed(std::abs(*effect), 1) + " dB " + (*effect >= 0 ? "louder" : "quieter") + " at the higher value";
        }
        least = beyondNoise(listening::leastLevelDb, levelNoiseDb_);
        unit = fixed(least, 1) + " dB";
        backwards = "a higher volume must be louder";
    } else if (speed) {
        effect = found.lengthRatio;
        if (effect) {
            size = 1 - *effect;
            detail = fixed(*atLow.lengthMs, 0) + " ms against " + fixed(*atHigh.lengthMs, 0) + " ms" + values +
                     ": length ratio " + fixed(*effect, 2) + (*effect <= 1 ? ", faster" : ", slower") +
                     " at the higher value";
        }
        least = beyondNoise(listening::leastLengthChange, lengthNoise_);
        unit = fixed(least * 100, 0) + " % of the length";
        backwards = "a higher speed must be faster";
    } else {
        effect = found.semitones;
        if (effect) {
            size = *effect;
            detail = fixed(*atLow.pitchHz, 1) + " Hz against " + fixed(*atHigh.pitchHz, 1) + " Hz" + values + ": " +
                     fixed(std::abs(*effect), 2) + " semitones " + (*effect >= 0 ? "higher" : "lower") +
                     " at the higher value";
        }
        least = beyondNoise(listening::leastSemitones, pitchNoise_);
        unit = fixed(least, 2) + " semitones";
        backwards = "a higher pitch must be higher";
    }
    // What it moved that it should have left alone.
    std::string wrong;
    if (speed && found.semitones &&
        std::abs(*found.semitones) > beyondNoise(listening::crossSemitones, pitchNoise_))
        wrong = "it changed the pitch by " + fixed(*found.semitones, 2) + " semitones";
    if (name == "pitch" && found.lengthRatio &&
        std::abs(*found.lengthRatio - 1) > beyondNoise(listening::crossLengthChange, lengthNoise_))
        wrong = "it changed the length, ratio " + fixed(*found.lengthRatio, 2);
    std::vector<Measure> measures{{measure, effect}};
    if (speed)
        measures.push_back({"pitch_semitones", found.semitones});
    if (name == "pitch")
        measures.push_back({"length_ratio", found.lengthRatio});
    if (!effect) {
        add({id, check, Status::fail, "nothing measurable was heard" + values, measures});
        return;
    }
    if (std::abs(*size) < least)
        add({id, check, Status::fail,
             "no effect (less than " + unit + "): " + detail + (wrong.empty() ? "" : "; instead, " + wrong), measures});
    else if (*size < 0)
        add({id, check, Status::fail, "works backwards (" + backwards + "): " + detail, measures});
    else if (!wrong.empty())
        add({id, check, Status::fail, detail + ", but " + wrong, measures});
    else
        add({id, check, Status::ok, detail, measures});
}

// A long text must still sound well past its start; then Stop must end it,
// listened to for the whole bound, whatever pauses come.
void Probe::listenLongAndStop(const char* longId, const char* stopId)
{
    const int32_t chr = options_.character;
    const CallDone spoken = call(longId, "listen: a long text", "call TARV_Speech " + std::to_string(chr) + " sentences");
    const std::optional<int64_t> firstNs = firstSound(spoken.beginNs);
    if (!firstNs) {
        add({longId, "listen: a long text", Status::fail, "no sound from the long text", {{"heard_ms", std::nullopt}}});
        add({stopId, "listen: Stop", Status::info, "skipped: the long text was not heard", {{"after_stop_ms", std::nullopt}}});
        return;
    }
    // Sound at or past the mark counts, heard any time before the bound: a
    // player starved for a moment on a busy machine is no text cut short.
    const auto mark = listening::longTextHeard - 1s;
    const auto longBound = Clock::time_point(std::chrono::nanoseconds(*firstNs)) + listening::longTextBound;
    double lastMs = 0;
    for (;;) {
        std::this_thread::sleep_for(50ms);
        const Heard heard = listener_->heardSince(*firstNs);
        const SoundFigures figures = soundExtent(heard.samples, heard.rate, threshold_);
        lastMs = figures.last ? static_cast<double>(*figures.last) * 1000.0 / heard.rate : 0;
        if (lastMs >= static_cast<double>(listening::longTextHeard / 1ms) || Clock::now() > longBound)
            break;
    }
    const std::string within = std::to_string(listening::longTextBound / 1s) + " s";
    if (lastMs < static_cast<double>(mark / 1ms))
        add({longId, "listen: a long text", Status::fail,
             "cut short: silent after " + fixed(lastMs, 0) + " ms of 15 sentences, and not heard again within " + within,
             {{"heard_ms", lastMs}}});
    else
        add({longId, "listen: a long text", Status::ok,
             "still speaking " + std::to_string(listening::longTextHeard / 1s) + " s in", {{"heard_ms", lastMs}}});
    if (!has("TARV_Stop"))
        return skip(stopId, "listen: Stop", "TARV_Stop");
    const CallDone stopped = call(stopId, "listen: Stop", "call TARV_Stop");
    const auto stopAt = Clock::time_point(std::chrono::nanoseconds(stopped.beginNs));
    // The whole bound is heard, and not a moment of it taken for granted:
    // until the recording itself has reached its end.
    const auto bound = stopAt + listening::stopListened;
    std::this_thread::sleep_until(bound);
    while (listener_->heardUpTo() < stopped.beginNs + std::chrono::nanoseconds(listening::stopListened).count() &&
           Clock::now() < bound + 2s)
        std::this_thread::sleep_for(20ms);
    Heard heard = listener_->heardSince(stopped.beginNs);
    const auto count = static_cast<size_t>(listening::stopListened / 1ms) * static_cast<size_t>(heard.rate) / 1000;
    heard.samples.resize(std::min(heard.samples.size(), count));
    const SoundFigures figures = soundExtent(heard.samples, heard.rate, threshold_);
    const int64_t last = figures.last ? heard.startNs + static_cast<int64_t>(*figures.last) * 1'000'000'000 / heard.rate
                                      : stopped.beginNs;
    const double after = std::max(0.0, nsToMs(last - stopped.beginNs));
    const bool goesOn = after > listening::allowedAfterStopMs;
    const std::string detail = !figures.last ? "silent from the call on"
                                             : "last sound " + fixed(after, 1) + " ms after the call";
    add({stopId, "listen: Stop", goesOn ? Status::fail : Status::ok,
         goesOn ? "sound went on after Stop: " + detail + ", listened to for " +
                      std::to_string(listening::stopListened / 1s) + " s"
                : detail,
         {{"after_stop_ms", after}}});
    if (goesOn) // what the next rows hear must be theirs
        waitQuiet(stopped.beginNs, Clock::now() + 5s, listening::leastQuietEnds, false);
}

void Probe::listenCharacters(const char* id)
{
    const Utterance zero = hear(0, false);
    const Utterance one = hear(1, false);
    const auto describe = [](int character, const Utterance& u) {
        return "character " + std::to_string(character) + ": " + (u.pitchHz ? fixed(*u.pitchHz, 1) + " Hz" : "no pitch") +
               ", " + (u.levelDb ? fixed(*u.levelDb, 1) + " dB" : "no level");
    };
    const std::string detail = describe(0, zero) + "; " + describe(1, one);
    const std::vector<Measure> measures{{"pitch_hz_0", zero.pitchHz}, {"level_db_0", zero.levelDb},
                                        {"pitch_hz_1", one.pitchHz}, {"level_db_1", one.levelDb}};
    const Effects apart = effects(zero, one);
    if (!apart.semitones || !apart.levelDb) {
        add({id, "listen: characters", Status::fail, "not both heard: " + detail, measures});
        return;
    }
    const bool samePitch =
        std::abs(*apart.semitones) < beyondNoise(listening::characterSemitones, pitchNoise_);
    const bool sameLevel = std::abs(*apart.levelDb) < beyondNoise(listening::characterLevelDb, levelNoiseDb_);
    if (samePitch && sameLevel)
        add({id, "listen: characters", Status::fail,
             "both characters speak with one voice (" + fixed(std::abs(*apart.semitones), 2) + " semitones and " +
                 fixed(std::abs(*apart.levelDb), 1) + " dB apart): " + detail,
             measures});
    else
        add({id, "listen: characters", Status::ok, detail, measures});
}

// tarvw.h makes volume 0 silent. The sentence at 0 is listened to for as
// long as any first sound has taken so far, and a stretch of voice after
// it, not for the whole bound a silent library gets: what would sound by
// then has had its time.
void Probe::listenVolumeZero(const char* id)
{
    const std::string check = "listen: volume 0";
    const Setting& volume = settings[0];
    if (!has(volume.set))
        return skip(id, check, volume.set);
    const int32_t chr = options_.character;
    set(volume, chr, 0, id);
    const CallDone done = call(id, check, "call TARV_Speech " + std::to_string(chr) + " sentence");
    const int64_t windowNs = static_cast<int64_t>(longestDelayMs_ * 1e6) +
                             std::chrono::nanoseconds(sampleOfVoice + listening::quietAfterIdle).count();
    const int64_t endNs = done.beginNs + windowNs;
    const auto end = Clock::time_point(std::chrono::nanoseconds(endNs));
    std::this_thread::sleep_until(end);
    while (listener_->heardUpTo() < endNs && Clock::now() < end + 2s)
        std::this_thread::sleep_for(20ms);
    if (has("TARV_Stop"))
        call(id, "TARV_Stop()", "call TARV_Stop");
    Heard heard = listener_->heardSince(done.beginNs);
    const auto count = static_cast<size_t>(std::max<int64_t>(0, endNs - heard.startNs) * heard.rate / 1'000'000'000);
    heard.samples.resize(std::min(heard.samples.size(), count));
    const SoundFigures figures = analyseSound(heard.samples, heard.rate, threshold_);
    if (const std::optional<int32_t> back = listeningValue(volume, chr))
        set(volume, chr, *back, id);
    const std::string listened = "listened to for " + fixed(nsToMs(windowNs), 0) + " ms";
    if (!figures.first) {
        add({id, check, Status::ok, "silent at volume 0, " + listened, {{"level_db", std::nullopt}}});
        return;
    }
    const double firstMs = nsToMs(heard.startNs - done.beginNs) + static_cast<double>(*figures.first) * 1000.0 / heard.rate;
    add({id, check, Status::fail,
         "sound at volume 0, which must be silent: " + fixed(figures.levelDb.value_or(0), 1) + " dB from " +
             fixed(firstMs, 0) + " ms after the call on, " + listened,
         {{"level_db", figures.levelDb}}});
    // What the next rows hear must be theirs.
    waitQuiet(done.beginNs, Clock::now() + 3s, listening::quietAfterIdle, false);
}

// Volume, speed and pitch of the character that does not speak elsewhere,
// all three at once at each end: a setting that works for one character
// only still fails, at the cost of two utterances rather than six. Each
// moves its own measure; what one moves in another's is judged for the
// first character alone.
void Probe::listenOtherCharacter(const char* id)
{
    const int32_t other = 1 - options_.character;
    const std::string check = "listen: the other character's settings";
    std::vector<const Setting*> usable;
    for (const Setting& setting : settings)
        if (has(setting.set))
            usable.push_back(&setting);
    if (usable.empty())
        return skip(id, check, "every setter");
    const auto setAll = [&](double share) {
        for (const Setting* setting : usable)
            set(*setting, other, static_cast<int32_t>(std::lround(setting->highest * share)), id);
    };
    setAll(0.1);
    const Utterance atLow = hear(other, true);
    setAll(0.9);
    const Utterance atHigh = hear(other, true);
    for (const Setting* setting : usable)
        if (const std::optional<int32_t> back = listeningValue(*setting, other))
            set(*setting, other, *back, id);

    const Effects found = effects(atLow, atHigh);
    std::vector<std::string> heard, faults;
    std::vector<Measure> measures;
    for (const Setting* setting : usable) {
        const std::string_view name(setting->name);
        std::optional<double> size;
        double least = 0;
        std::string said, unit;
        if (name == "volume") {
            measures.push_back({"level_db", found.levelDb});
            if (found.levelDb)
                said = fixed(std::abs(*found.levelDb), 1) + " dB " + (*found.levelDb >= 0 ? "louder" : "quieter");
            size = found.levelDb;
            least = beyondNoise(listening::leastLevelDb, levelNoiseDb_);
            unit = fixed(least, 1) + " dB";
        } else if (name == "speed") {
            measures.push_back({"length_ratio", found.lengthRatio});
            if (found.lengthRatio) {
                said = "length ratio " + fixed(*found.lengthRatio, 2);
                size = 1 - *found.lengthRatio;
            }
            least = beyondNoise(listening::leastLengthChange, lengthNoise_);
            unit = fixed(least * 100, 0) + " % of the length";
        } else {
            measures.push_back({"pitch_semitones", found.semitones});
            if (found.semitones)
                said = fixed(std::abs(*found.semitones), 2) + " semitones " + (*found.semitones >= 0 ? "higher" : "lower");
            size = found.semitones;
            least = beyondNoise(listening::leastSemitones, pitchNoise_);
            unit = fixed(least, 2) + " semitones";
        }
        if (!size) {
            faults.push_back(std::string(name) + ": nothing measurable was heard");
            continue;
        }
        heard.push_back(said);
        if (std::abs(*size) < least)
            faults.push_back(std::string(name) + ": no effect (less than " + unit + ")");
        else if (*size < 0)
            faults.push_back(std::string(name) + ": works backwards");
    }
    std::string detail = "character " + std::to_string(other) + " at 10 % against 90 % of its ";
    for (size_t i = 0; i < usable.size(); ++i)
        detail += std::string(i == 0 ? "" : i + 1 == usable.size() ? " and " : ", ") + usable[i]->name;
    detail += ": ";
    for (size_t i = 0; i < heard.size(); ++i)
        detail += (i ? ", " : "") + heard[i];
    if (heard.empty())
        detail += "nothing measurable";
    if (faults.empty()) {
        add({id, check, Status::ok, detail + " at the higher values", measures});
        return;
    }
    std::string why;
    for (size_t i = 0; i < faults.size(); ++i)
        why += (i ? "; " : "") + faults[i];
    add({id, check, Status::fail, why + " (" + detail + " at the higher values)", measures});
}

void Probe::listen()
{
    const char* ids[] = {"listen.speaks", "listen.delay",  "listen.voiced",          "listen.long",
                         "listen.stop",   "listen.volume", "listen.volume_zero",     "listen.speed",
                         "listen.pitch",  "listen.other_character", "listen.characters", "listen.clipping"};
    const char* checks[] = {"listen: speaks",   "listen: first sound",  "listen: a voice",
                            "listen: a long text", "listen: Stop",      "listen: volume",
                            "listen: volume 0", "listen: speed",        "listen: pitch",
                            "listen: the other character's settings", "listen: characters", "listen: clipping"};
    const auto rest = [&](size_t from, Status status, const std::string& detail) {
        for (size_t i = from; i < std::size(ids); ++i)
            add({ids[i], checks[i], status, detail, {}});
    };
    if (options_.listen == ListenMode::off)
        return rest(0, Status::info, "not listened to (--listen off)");
    // A library meant to speak, in CI: not being heard is then no pass.
    if (!listener_)
        return options_.requireListening ? rest(0, Status::fail, noListener_ + " (--require-listening)")
                                         : rest(0, Status::warn, noListener_);
    if (!has("TARV_Speech"))
        return rest(0, Status::info, "skipped: TARV_Speech is missing");
    const int32_t chr = options_.character;
    const Utterance first = hear(chr, true);
    if (!first.firstMs) {
        const std::string device = soundDeviceHeldBy(child_->id());
        if (!device.empty()) {
            const std::string why = "nothing heard at " + listener_->where() + ", and the library holds " + device +
                                    " open: it plays to the sound card directly, past any sound server. Listen "
                                    "with --listen desktop, or have it play through ALSA's pulse plugin";
            add({ids[0], checks[0], options_.requireListening ? Status::fail : Status::warn,
                 options_.requireListening ? why + " (--require-listening)" : why, {{"first_sound_ms", std::nullopt}}});
            return rest(1, Status::info, "skipped: the library plays to " + device + " directly");
        }
        add({ids[0], checks[0], Status::fail,
             "no sound within " + std::to_string(std::chrono::seconds(listening::firstSoundBound).count()) +
                 " s of the call at " + listener_->where(),
             {{"first_sound_ms", std::nullopt}, {"length_ms", std::nullopt}}});
        return rest(1, Status::info, "skipped: the library was not heard");
    }
    add({ids[0], checks[0], Status::ok,
         "first sound " + fixed(*first.firstMs, 1) + " ms after the call, " + fixed(first.lengthMs.value_or(0), 0) +
             " ms long",
         {{"first_sound_ms", first.firstMs}, {"length_ms", first.lengthMs}, {"level_db", first.levelDb}}});
    const double allowedMs = static_cast<double>(listening::firstSoundAllowed / 1ms);
    add({ids[1], checks[1], *first.firstMs > allowedMs ? Status::fail : Status::ok,
         fixed(*first.firstMs, 1) + " ms from TARV_Speech to the first sound" +
             (*first.firstMs > allowedMs ? ", more than " + fixed(allowedMs, 0) + " ms" : ""),
         {{"first_sound_ms", first.firstMs}}});

    // The same sentence at the same settings again: how far each measure
    // moves by itself, so that no setting passes on noise.
    const Utterance again = hear(chr, true);
    const Effects noise = effects(first, again);
    levelNoiseDb_ = std::abs(noise.levelDb.value_or(0));
    lengthNoise_ = std::abs(noise.lengthRatio.value_or(1) - 1);
    pitchNoise_ = std::abs(noise.semitones.value_or(0));

    const double voiced = std::min(first.voicedShare, again.voicedShare);
    add({ids[2], checks[2], voiced < listening::leastVoicedShare ? Status::fail : Status::ok,
         fixed(voiced * 100, 0) + " % of the sound is voiced, repeating at a pitch" +
             (voiced < listening::leastVoicedShare ? ": noise or hiss, not a voice" : ""),
         {{"voiced_percent", voiced * 100}, {"noise_level_db", levelNoiseDb_}, {"noise_length", lengthNoise_},
          {"noise_semitones", pitchNoise_}}});

    listenLongAndStop(ids[3], ids[4]);
    listenSetting(settings[0], "level_db", ids[5]);
    listenVolumeZero(ids[6]);
    listenSetting(settings[1], "length_ratio", ids[7]);
    listenSetting(settings[2], "pitch_semitones", ids[8]);
    listenOtherCharacter(ids[9]);
    listenCharacters(ids[10]);

    const double share = heardSamples_ ? static_cast<double>(clipped_) / static_cast<double>(heardSamples_) : 0;
    add({ids[11], checks[11], share > listening::clippedShare ? Status::fail : Status::ok,
         fixed(share * 100, 3) + " % of the samples heard at full scale", {{"clipped_percent", share * 100}}});
}

int Probe::run()
{
    report_.program = options_.program;
    report_.version = options_.version;
    report_.library = options_.library;
    report_.character = options_.character;
    report_.timeoutSeconds = static_cast<double>(options_.timeout.count()) / 1000.0;
    report_.listen = options_.listen == ListenMode::off ? "off" : options_.listen == ListenMode::desktop ? "desktop" : "own";
    report_.strict = options_.strict;
    if (!options_.json)
        text_.header();

    ChildProcess::Launch launch;
    launch.program = thisProgram();
    launch.traceChannel = options_.traceFile != nullptr;
    if (options_.listen != ListenMode::off) {
        listener_ = Listener::start(options_.listen, noListener_);
        if (listener_) {
            launch.environment = listener_->environment();
            // What the sink holds before the library exists sets the noise floor.
            int floor = 0;
            for (const int16_t sample : listener_->heardSince(0).samples)
                floor = std::max(floor, std::abs(int{sample}));
            threshold_ = std::max(64, 4 * floor);
        }
    }
    std::string error;
    child_ = ChildProcess::start(launch, error);
    if (!child_) {
        add({"library", "library", Status::fail, error, {}});
        return finish();
    }
    child_->onTrace = [this](std::string_view bytes) { writeTrace(bytes); };
    try {
        if (options_.traceFile)
            ask(std::string("trace ") + (options_.traceFormat == CallTrace::Format::json ? "json" : "text"));
        if (load()) {
            isolation();
            checkEntryPoints();
            open();
            gets();
            setThenGet();
            const bool notify = has("TARV_GetNotifyStatus");
            speech("speech.short", "short");
            if (notify)
                statusAfter("notify.short", "short Speech", true);
            speech("speech.long", "long");
            if (notify)
                statusAfter("notify.long", "long Speech", false);
            stop();
            restore();
            listen();
            close();
            threadsAfterClose();
            processesAfterClose();
        }
        child_->send("quit");
    } catch (const Stopped&) {
    }
    return finish();
}

int Probe::finish()
{
    if (child_ && report_.ending.kind == Ending::Kind::completed) {
        const ChildProcess::Ended ended = child_->finish(2s);
        (void)ended;
    }
    channelRows();
    if (child_) {
        report_.libraryOutput = child_->output();
        report_.libraryOutputBytes = child_->outputBytes();
    }
    if (!report_.ending.message.empty())
        std::fprintf(stderr, "%s: %s\n", options_.program.c_str(), report_.ending.message.c_str());
    report_.exit = report_.ending.kind == Ending::Kind::hung ? probe_exit::hung
                   : report_.ending.kind != Ending::Kind::completed || report_.count(Status::fail) > 0 ||
                           (options_.strict && report_.count(Status::warn) > 0)
                       ? probe_exit::failed
                       : probe_exit::passed;
    if (options_.json) {
        const std::string text = jsonReport(report_);
        std::fwrite(text.data(), 1, text.size(), out_);
    } else {
        text_.footer(report_);
    }
    // A report nobody could read is no pass.
    if (std::fflush(out_) != 0 || std::ferror(out_)) {
        std::fprintf(stderr, "%s: cannot write the report: %s\n", options_.program.c_str(), std::strerror(errno));
        return probe_exit::failed;
    }
    if (traceFailed_) {
        std::fprintf(stderr, "%s: cannot write the trace to %s: %s\n", options_.program.c_str(), options_.tracePath.c_str(),
                     traceError_.c_str());
        return report_.exit == probe_exit::passed ? probe_exit::failed : report_.exit;
    }
    return report_.exit;
}

} // namespace

} // namespace probe

int runProbe(const ProbeOptions& options, std::FILE* out)
{
    probe::Probe probe(options, out);
    return probe.run();
}
