// SPDX-License-Identifier: GPL-3.0-or-later
// The probe's script, as one class over several files by job: the channel
// and the report (probe.cpp), the checks of calls (script.cpp), the
// listening (listening.cpp), and the one table of checks (checks.cpp).
#pragma once

#include "probe.h"

#include "channel_protocol.h"
#include "child_process.h"
#include "entry_table.h"
#include "listen.h"
#include "listening.h"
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
#include <memory>
#include <optional>
#include <span>
#include <set>
#include <sstream>
#include <thread>

namespace probe {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How long the probe waits for the library to settle after Speech, after
// Stop and after Close before it reports what it saw.
inline constexpr auto speechEndBound = 5s;
inline constexpr auto stopBound = 2s;
inline constexpr auto threadEndBound = 2s;
inline constexpr auto pollInterval = 5ms;

inline constexpr auto sampleOfVoice = 1000ms;    // enough of it for level and pitch
inline constexpr auto statusInterval = 50ms;
inline constexpr auto interruptionLatency = 50ms; // how soon a wait sees a signal that asks the probe to stop     // TARV_GetNotifyStatus asked this often while it speaks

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
inline constexpr Setting settings[] = {
    {"volume", 65535, {40000, 50000}},
    {"speed", 32767, {20000, 10000}},
    {"pitch", 32767, {12000, 22000}},
};

inline std::string ms(double value) { return fixed(value, 3); }
inline double toMs(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }
inline double nsToMs(int64_t ns) { return static_cast<double>(ns) / 1e6; }

inline std::string idList(const std::vector<uint64_t>& ids)
{
    std::string text;
    for (const uint64_t id : ids) {
        if (!text.empty())
            text += ", ";
        text += std::to_string(id);
    }
    return text;
}

// The command that has the child call an entry point: "TARV_SetSpeed 0 100".
inline std::string callLine(const std::string& words) { return protocol::with(protocol::call, words); }

// The library's process ended, or hung, and the report says so: the script
// stops there.
struct Stopped {};
// Asked to stop by a signal: the report so far is written.
struct Interrupted {};

struct CallDone {
    int64_t beginNs = 0;
    int64_t endNs = 0;
    double heldMs = 0;  // the library's own time
    int32_t result = 0;
};

class Probe;

// What a check reports at its worst.
enum class Strictness { fails, warns, informs };

// One check of the probe: every list of them (--list, --only, --skip, the
// README's, the tests') reads this table, in the order they run.
struct Check {
    const char* id;     // its row's id; a family's ends in ".*"
    const char* check;  // the row's name, for a row that says it was skipped
    const char* about;  // what it checks, in a line
    const char* needs;  // an entry point or a sound server; "" for nothing
    Strictness strictness;
    const char* after;  // the check whose outcome it needs, run first; "" for none
    bool always;        // the library's life and what it left: runs whatever is chosen
    void (*run)(Probe&, const Check&); // nullptr: run with the check before it
};

// Whether a check id (or a family's, "get.*") answers to a pattern of
// --only or --skip: '*' any run of characters, '?' one.
bool globMatches(std::string_view pattern, std::string_view text);

class Probe {
public:
    Probe(const ProbeOptions& options, std::FILE* out) : options_(options), out_(out), text_(out) {}
    int run();
    static std::span<const Check> checks();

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

    // The table's choice.
    bool chosen(const char* id) const { return chosen_.contains(id); }
    void choose();
    void runChecks();
    // The listening checks from first to last, --repeat times, as rows of
    // their majority verdict and median measures.
    void repeatListening(std::span<const Check> block);

    // Listening.
    struct Utterance {
        int64_t callNs = 0;
        std::optional<double> firstMs, lengthMs, levelDb, pitchHz;
        std::optional<double> soundingMs; // what a setting's length is judged by: see SoundFigures
        std::optional<double> startLevelDb, startPitchHz; // over its first second of voice, as a partial hearing's

        double voicedShare = 0;
        int64_t lastNs = 0;
    };
    Utterance hear(int32_t chr, bool whole);
    int64_t stopAndSettle(const std::string& id, int64_t fromNs);
    void set(const Setting& setting, int32_t chr, int32_t value, const std::string& id);
    // The value the probe puts back, and why not the library's own if not.
    std::optional<int32_t> listeningValue(const Setting& setting, int32_t chr, std::string* why = nullptr) const;
    void listenSetting(const Setting& setting, const char* measure, const char* id);
    void listenLongAndStop(const char* longId, const char* stopId);
    void listenCharacters(const char* id);
    void listenVolumeZero(const char* id);
    void listenOtherCharacter(const char* id);
    // Whether a listening check can run; if not, its row says why.
    bool listenable(const Check& check, bool afterSpeaks = true);
    void listenSpeaks(const Check& check);
    void listenDelay(const Check& check);
    void listenVoiced(const Check& check);
    void listenClipping(const Check& check);
    std::optional<int64_t> firstSound(int64_t callNs);
    int64_t utteranceEnd(int64_t callNs, int64_t firstNs);
    int64_t waitQuiet(int64_t fromNs, Clock::time_point bound, std::chrono::milliseconds quiet, bool scaled);

    int finish();
    // Throws Interrupted once a signal asked the probe to stop; the waits
    // below check it as they go.
    void checkInterrupted() const;
    void pause(Clock::duration duration) const { pauseUntil(Clock::now() + duration); }
    void pauseUntil(Clock::time_point until) const;
    void interrupted();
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
    std::vector<std::string> guardNotes_; // what the library's process said of its guards, for the calls list
    std::string lastCall_;      // the call made last, for a death between calls
    // Whether the child has said anything yet (watchdog::startBound).
    bool answered_ = false;
    // How long the child has to answer on its own behalf: its start before
    // the library is loaded, then as long as a call, and at least 5 s.
    [[nodiscard]] std::chrono::milliseconds childBound() const
    {
        return answered_ ? watchdog::ownAnswerBound(options_.timeout)
                         : std::chrono::milliseconds{watchdog::startBound};
    }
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
    std::set<std::string> chosen_; // the table's ids that run
    bool loaded_ = false;
    Utterance first_;            // the sentence heard first, at the settings the library started with
    std::string notHeard_;       // why the listening checks after listen.speaks did not run
    int interruptedBy_ = 0;      // the signal that stopped the probe
    std::vector<Row>* capture_ = nullptr; // rows go here, not to the report, while the listening repeats
};

} // namespace probe
