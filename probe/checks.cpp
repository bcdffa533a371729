// SPDX-License-Identifier: GPL-3.0-or-later
// The probe's checks as one table, in the order they run, and the choice
// of them that --only and --skip make.
#include "script.h"

#include <algorithm>
#include <cstdio>

namespace probe {

// The table is built once, on the first call, and lives for the whole program, so the span
// returned and every c_str() taken from the strings above stay valid. Each row gives, in order:
// id, row name, what it checks, what it needs, strictness, the id it runs after, whether it always
// runs, and what runs it. Every non-empty "after" names a row earlier in the table; choose()
// relies on that order.
std::span<const Check> Probe::checks()
{
    using enum Strictness;
    // Entry points that every check of calls needs, and a sound server the
    // listening ones.
    static constexpr const char* server = "a sound server, TARV_Speech";
    // The listening rows say their thresholds from listening.h, where the
    // checks read them, so that a threshold changed is said changed.
    namespace L = listening;
    // Local statics are built in the order they are declared, so these strings exist before the
    // table below takes pointers into them. They are never changed afterwards, so those pointers
    // never dangle.
    static const std::string speaks = "the sentence is heard, within " + L::duration(L::firstSoundBound) + " of TARV_Speech";
    static const std::string delay = "the first sound comes within " + L::duration(L::firstSoundAllowed) + " of TARV_Speech";
    static const std::string longText =
        texts::describe("sentences") + " still sound " + L::duration(L::longTextHeard) + " in";
    static const std::string stop = "no sound more than " + L::number(L::allowedAfterStopMs) + " ms after TARV_Stop, heard for " +
                                    L::duration(L::stopListened);
    static const std::string volume = "a higher volume is louder, by at least " + L::number(L::leastLevelDb) + " dB from " +
                                      L::percent(L::lowShare) + " to " + L::percent(L::highShare);
    static const std::string speed =
        "a higher speed is shorter, by at least " + L::percent(L::leastLengthChange) + ", and keeps the pitch";
    static const std::string pitch =
        "a higher pitch is higher, by at least " + L::semitones(L::leastSemitones) + ", and keeps the length";
    static const std::string clipping = "no more than " + L::percent(L::clippedShare) + " of what was heard at full scale";
    static const Check table[] = {
        {"library", "library", "the library loads, from the path given or as the window finds it", "", fails, "",
         true, [](Probe& p, const Check&) { p.loaded_ = p.load(); }},
        {"isolation", "the library's reach", "whether the library runs out of reach of the probe's signals", "",
         informs, "", true, [](Probe& p, const Check&) { p.isolation(); }},
        {"entry.*", "entry points", "each entry point is there (TARV_GetNotifyStatus is optional)", "", fails, "",
         true, [](Probe& p, const Check&) { p.checkEntryPoints(); }},
        {"open", "TARV_Open(0)", "TARV_Open with handle 0, its result and time", "TARV_Open", fails, "", true,
         [](Probe& p, const Check&) { p.open(); }},
        {"get.*", "the start values", "the six start values, each within its range", "TARV_Get*", warns, "", false,
         [](Probe& p, const Check&) { p.gets(); }},
        {"set_get.*", "set then get", "a value set is read back, for each setting and character", "TARV_Set*, TARV_Get*",
         warns, "", false, [](Probe& p, const Check&) { p.setThenGet(); }},
        {"speech.short", "TARV_Speech, a short text", "TARV_Speech of a short text holds the caller under 16 ms",
         "TARV_Speech", warns, "", false, [](Probe& p, const Check&) { p.speech("speech.short", "short"); }},
        {"notify.short", "TARV_GetNotifyStatus after short Speech", "busy after the short text, then idle within 5 s",
         "TARV_GetNotifyStatus", warns, "speech.short", false,
         [](Probe& p, const Check&) {
             // TARV_GetNotifyStatus is optional, so without it this row does nothing here rather
             // than failing the library.
             if (p.has("TARV_GetNotifyStatus"))
                 p.statusAfter("notify.short", "short Speech", true);
         }},
        {"speech.long", "TARV_Speech, 100000 characters", "TARV_Speech of 100000 characters holds the caller under 16 ms",
         "TARV_Speech", warns, "", false, [](Probe& p, const Check&) { p.speech("speech.long", "long"); }},
        {"notify.long", "TARV_GetNotifyStatus after long Speech", "busy right after the long text", "TARV_GetNotifyStatus",
         warns, "speech.long", false,
         [](Probe& p, const Check&) {
             if (p.has("TARV_GetNotifyStatus"))
                 p.statusAfter("notify.long", "long Speech", false);
         }},
        {"stop", "TARV_Stop()", "TARV_Stop returns, and its time", "TARV_Stop", fails, "", false,
         [](Probe& p, const Check&) { p.stop(); }},
        {"notify.stop", "TARV_GetNotifyStatus after Stop", "idle within 2 s of TARV_Stop", "TARV_GetNotifyStatus, TARV_Stop",
         fails, "stop", false,
         [](Probe& p, const Check&) {
             if (p.has("TARV_GetNotifyStatus") && p.has("TARV_Stop"))
                 p.statusAfter("notify.stop", "Stop", true);
         }},
        {"restore", "settings put back", "the start values set back, or mid-range where they cannot be listened at",
         "TARV_Set*", informs, "get.*", false, [](Probe& p, const Check&) { p.restore(); }},
        {"listen.speaks", "listen: speaks", speaks.c_str(), server, fails, "restore",
         false, [](Probe& p, const Check& c) { p.listenSpeaks(c); }},
        {"listen.delay", "listen: first sound", delay.c_str(), server, fails,
         "listen.speaks", false, [](Probe& p, const Check& c) { p.listenDelay(c); }},
        {"listen.voiced", "listen: a voice", "the sound is voiced, as speech is, not noise; each measure's own noise",
         server, fails, "listen.speaks", false, [](Probe& p, const Check& c) { p.listenVoiced(c); }},
        {"listen.long", "listen: a long text", longText.c_str(), server, fails, "listen.speaks", false,
         [](Probe& p, const Check& c) {
             // One hearing serves two rows: the long text is played and listened to here, and its
             // Stop is judged in the same session under the id "listen.stop".
             if (p.listenable(c))
                 p.listenLongAndStop("listen.long", "listen.stop");
         }},
        {"listen.stop", "listen: Stop", stop.c_str(),
         "a sound server, TARV_Speech, TARV_Stop", fails, "listen.long", false,
         // Heard with the long text; only where that could not be, its row says why here.
         [](Probe& p, const Check& c) { (void)p.listenable(c); }},
        {"listen.volume", "listen: volume", volume.c_str(),
         "a sound server, TARV_Speech, TARV_SetVolume", fails, "listen.voiced", false,
         [](Probe& p, const Check& c) {
             // The measure name given here is the one this setting's row reports. The speed and
             // pitch rows below pass their own index and name in the same way.
             if (p.listenable(c))
                 p.listenSetting(settings[0], "level_db", c.id);
         }},
        {"listen.volume_zero", "listen: volume 0", "volume 0 is silent", "a sound server, TARV_Speech, TARV_SetVolume",
         fails, "listen.speaks", false,
         [](Probe& p, const Check& c) {
             if (p.listenable(c))
                 p.listenVolumeZero(c.id);
         }},
        {"listen.speed", "listen: speed", speed.c_str(),
         "a sound server, TARV_Speech, TARV_SetSpeed", fails, "listen.voiced", false,
         [](Probe& p, const Check& c) {
             if (p.listenable(c))
                 p.listenSetting(settings[1], "length_ratio", c.id);
         }},
        {"listen.pitch", "listen: pitch", pitch.c_str(),
         "a sound server, TARV_Speech, TARV_SetPitch", fails, "listen.voiced", false,
         [](Probe& p, const Check& c) {
             if (p.listenable(c))
                 p.listenSetting(settings[2], "pitch_semitones", c.id);
         }},
        {"listen.other_character", "listen: the other character's settings",
         "volume, speed and pitch work for the other character too", "a sound server, TARV_Speech, TARV_Set*", fails,
         "listen.voiced", false,
         [](Probe& p, const Check& c) {
             if (p.listenable(c))
                 p.listenOtherCharacter(c.id);
         }},
        {"listen.characters", "listen: characters", "the two characters do not speak with one voice", server, fails,
         "listen.voiced", false,
         [](Probe& p, const Check& c) {
             if (p.listenable(c))
                 p.listenCharacters(c.id);
         }},
        {"listen.clipping", "listen: clipping", clipping.c_str(), server, fails,
         "listen.speaks", false, [](Probe& p, const Check& c) { p.listenClipping(c); }},
        {"close", "TARV_Close()", "TARV_Close returns, and its time", "TARV_Close", fails, "", true,
         [](Probe& p, const Check&) { p.close(); }},
        {"threads", "threads started by the library", "the library's threads end when TARV_Close returns", "", warns,
         "", false, [](Probe& p, const Check&) { p.threadsAfterClose(); }},
        {"processes", "processes started by the library", "nothing the library started still runs after TARV_Close",
         "", warns, "", false, [](Probe& p, const Check&) { p.processesAfterClose(); }},
        // Findings rather than checks: rows only when it happened.
        {"fork", "a copy of the library's process", "no copy of the process, forked without exec, returns into the caller",
         "", fails, "", true, nullptr},
        {"channel", "the probe's channel", "no line on the probe's channel but its child's own", "", fails, "", true,
         nullptr},
    };
    // The array decays to a span over all its rows, table order included, which is also the order
    // runChecks() runs them in.
    return table;
}

// '?' matches any one character and '*' any run of characters, the empty run included. Only the
// latest star is remembered. For "get.*" against "set.x", 'g' differs from 's' before any star has
// been seen, so the match fails at once.
bool globMatches(std::string_view pattern, std::string_view text)
{
    // Iterative, with one star to fall back to: linear enough for ids.
    size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            // Remember where the star sits and how far into the text it has reached; it starts by
            // swallowing nothing.
            star = p++;
            mark = t;
        } else if (star != std::string_view::npos) {
            // On a mismatch after a star, the star swallows one more character and matching
            // resumes just past it. For "get.*" against "get.volume.0", the star at index 4 takes
            // "volume.0" one character at a time until the text runs out.
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    // Stars left at the pattern's end match the empty rest, so "get.*" matches "get.".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

namespace {

// A pattern names a check when it matches its id, or, for a family, the
// family's pattern matches it ("get.volume.0" names "get.*").
bool names(const std::string& pattern, const Check& check)
{
    // Trying both directions lets a concrete id on the command line reach a family row, and a
    // plain id match itself either way.
    return globMatches(pattern, check.id) || globMatches(check.id, pattern);
}

bool namedByAny(const std::vector<std::string>& patterns, const Check& check)
{
    return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& p) { return names(p, check); });
}

std::string joined(const std::vector<std::string>& patterns)
{
    std::string text;
    for (const std::string& pattern : patterns)
        text += (text.empty() ? "" : ",") + pattern;
    return text;
}

} // namespace

void Probe::choose()
{
    const std::span<const Check> table = checks();
    // An "always" row is chosen even when --skip names it. An empty --only chooses every row that
    // --skip leaves. A row named by both --only and --skip is left out.
    for (const Check& check : table)
        if (check.always || ((options_.only.empty() || namedByAny(options_.only, check)) &&
                             !namedByAny(options_.skip, check)))
            chosen_.insert(check.id);
    // What a chosen check needs runs too, skipped or not: its outcome is
    // that check's ground.
    for (auto check = table.rbegin(); check != table.rend(); ++check)
        if (chosen_.contains(check->id) && *check->after)
            chosen_.insert(check->after);
}

void Probe::runChecks()
{
    const std::span<const Check> table = checks();
    for (auto at = table.begin(); at != table.end(); ++at) {
        const Check& check = *at;
        // With repeats, the contiguous block of listen.* rows goes to repeatListening as one unit.
        // The block is passed whether or not any of its rows was chosen.
        if (options_.repeat > 1 && std::string_view(check.id).starts_with("listen.")) {
            auto end = at;
            while (end != table.end() && std::string_view(end->id).starts_with("listen."))
                ++end;
            repeatListening({at, end});
            // Leaving the iterator on the block's last row lets the loop's ++ land on the first
            // row after it, close.
            at = end - 1;
            continue;
        }
        // A row not chosen still gets an info row saying why. --skip is named when it matched;
        // otherwise --only is what left the row out.
        if (!chosen(check.id)) {
            const std::string why = namedByAny(options_.skip, check) ? "--skip " + joined(options_.skip)
                                                                     : "not in --only " + joined(options_.only);
            // A family's row has the family's name: "get" for get.*.
            std::string id = check.id;
            if (id.ends_with(".*"))
                id.resize(id.size() - 2);
            add({id, check.check, Status::info, "skipped: " + why, {}});
            continue;
        }
        // The two finding rows have no runner, so nothing happens for them here.
        if (check.run)
            check.run(*this, check);
        // Nothing more can be asked of a library that did not load.
        if (check.id == std::string_view("library") && !loaded_)
            return;
    }
}

namespace {

// The vector is taken by value, so sorting leaves the caller's copy as it was. It must not be
// empty. With an even count, the two middle values are averaged: {3, 1, 4, 2} sorts to 1 2 3 4,
// middle is 2, and the result is (2 + 3) / 2 = 2.5.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The worse of two statuses, for a tie.
int weight(Status status)
{
    // The weights rank the statuses from least to most severe, so comparing them picks the worse
    // one.
    switch (status) {
    case Status::info: return 0;
    case Status::ok: return 1;
    case Status::warn: return 2;
    case Status::fail: return 3;
    }
    // A value outside the four named statuses counts as the worst.
    return 3;
}

} // namespace

void Probe::repeatListening(std::span<const Check> block)
{
    // There is one list of rows per run, so the runs can be compared row by row afterwards.
    std::vector<std::vector<Row>> runs(static_cast<size_t>(options_.repeat));
    for (std::vector<Row>& rows : runs) {
        // Each run hears as if it were the first.
        notHeard_.clear();
        first_ = {};
        clipped_ = heardSamples_ = 0;
        // capture_ points at this run's list while the block's checks run. It is reset to null in
        // both the catch and after each run, before rows go on to the report.
        capture_ = &rows;
        try {
            for (const Check& check : block) {
                // Left out: once, as it stands.
                if (!chosen(check.id) && &rows == &runs.front())
                    add({check.id, check.check, Status::info, "skipped: " + std::string(namedByAny(options_.skip, check)
                                                                                     ? "--skip " + joined(options_.skip)
                                                                                     : "not in --only " + joined(options_.only)),
                         {}});
                else if (chosen(check.id) && check.run)
                    check.run(*this, check);
            }
        } catch (...) {
            // The library's end (or a signal) cut this run short: its rows
            // so far go to the report as they are, the last one saying why.
            capture_ = nullptr;
            for (Row& row : rows)
                add(std::move(row));
            // The rethrow stops any further runs: only the rows gathered so far, all from this
            // run, reach the report.
            throw;
        }
        capture_ = nullptr;
    }
    // Each row as the first run has it, its verdict the majority's (a tie
    // the worse), its measures the medians, with their spread.
    for (const Row& row : runs.front()) {
        std::vector<const Row*> same;
        for (const std::vector<Row>& rows : runs)
            for (const Row& other : rows)
                if (other.id == row.id)
                    same.push_back(&other);
        // A row seen once, such as a skipped one, needs no vote and no medians.
        if (same.size() == 1) {
            add(row);
            continue;
        }
        std::map<int, int> votes;
        for (const Row* one : same)
            ++votes[weight(one->status)];
        // The votes are visited by weight in ascending order, and ">=" lets a later, heavier
        // weight win a tie. For ok, fail: {1:1, 3:1} gives fail. For ok, ok, fail: {1:2, 3:1}
        // gives ok.
        int best = 0, most = 0;
        for (const auto& [w, count] : votes)
            if (count >= most) {
                best = w;
                most = count;
            }
        // best came from one of the rows in same, so a row with that status is always found. The
        // first such row's detail and measure names are kept.
        const auto chosenRow = std::find_if(same.begin(), same.end(), [&](const Row* one) { return weight(one->status) == best; });
        Row merged = **chosenRow;
        std::string statuses;
        for (const Row* one : same)
            statuses += (statuses.empty() ? "" : ", ") + std::string(statusName(one->status));
        // The detail gets a suffix such as " (3 runs: ok, fail, fail)", listing each run's status
        // in run order.
        merged.detail += " (" + std::to_string(same.size()) + " runs: " + statuses + ")";
        std::vector<Measure> measures;
        // Each measure of the kept row is matched by name across all runs, and only values that
        // are present count. For 10, 12 and 30, the value is 12 and its "_spread" is 20.
        for (const Measure& measure : merged.measures) {
            std::vector<double> values;
            for (const Row* one : same)
                for (const Measure& m : one->measures)
                    if (m.name == measure.name && m.value)
                        values.push_back(*m.value);
            // When no run has a value for this measure, it stays without one and gets no spread
            // row.
            if (values.empty()) {
                measures.push_back({measure.name, std::nullopt});
                continue;
            }
            measures.push_back({measure.name, median(values)});
            const auto [low, high] = std::minmax_element(values.begin(), values.end());
            measures.push_back({measure.name + "_spread", *high - *low});
        }
        merged.measures = std::move(measures);
        add(std::move(merged));
    }
}

} // namespace probe

// Produces the text --list prints: one line per check, in table order.
std::string probeCheckList()
{
    std::string text;
    for (const probe::Check& check : probe::Probe::checks()) {
        const char* strictness = check.strictness == probe::Strictness::fails   ? "fails"
                                 : check.strictness == probe::Strictness::warns ? "warns"
                                                                                 : "informs";
        // snprintf truncates a line longer than the buffer instead of overrunning it. The padded
        // columns keep shorter fields aligned.
        char line[512];
        std::snprintf(line, sizeof line, "%-24s %-8s %-44s %s%s\n", check.id, strictness,
                      *check.needs ? check.needs : "-", check.about, check.always ? " (always runs)" : "");
        text += line;
    }
    return text;
}

// Validates --only and then --skip against the table before anything runs. The first problem found
// is returned as a message; an empty string means the selection is usable.
std::string probeSelectionError(const ProbeOptions& options)
{
    const std::span<const probe::Check> table = probe::Probe::checks();
    for (const auto* patterns : {&options.only, &options.skip}) {
        const char* option = patterns == &options.only ? "--only" : "--skip";
        for (const std::string& pattern : *patterns) {
            if (pattern.empty())
                return std::string(option) + " needs check ids, not an empty one";
            const bool any = std::any_of(table.begin(), table.end(), [&](const probe::Check& c) { return probe::names(pattern, c); });
            if (!any)
                return std::string(option) + " " + pattern + ": no check has that id (see --list)";
            // Once some check is known to match, this holds when every check the pattern names
            // always runs. "--skip close" is refused, while "--only close" is allowed.
            const bool onlyAlways = std::all_of(table.begin(), table.end(), [&](const probe::Check& c) {
                return !probe::names(pattern, c) || c.always;
            });
            if (patterns == &options.skip && onlyAlways)
                return "--skip " + pattern + ": it always runs (the library's life, or what it left behind)";
        }
    }
    return {};
}
